#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/posix/posix.h"
#include "platform/posix/settings_text.h"

namespace platform::posix {

namespace settings_text {

namespace {

// Whether the first prefix.size() characters of text are prefix, without case.
bool StartsWithName(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

// Whether path is the key below or the key itself.
bool IsWithin(const std::string& path, const std::string& below) {
    return StartsWithName(path, below) &&
           (path.size() == below.size() || path[below.size()] == '\\');
}

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Texts that the "..." form holds exactly: one NUL, at the end, and no line
// breaks. Anything else is written as hex(1) so that it reads back as given.
bool FitsQuotedForm(const std::vector<unsigned char>& data) {
    if (data.empty() || data.back() != 0) {
        return false;
    }
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n') {
            return false;
        }
    }
    return true;
}

}  // namespace

// Registry names compare without case; only ASCII letters fold.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && StartsWithName(a, b);
}

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        c = LowerAscii(c);
    }
    return folded;
}

Value* Key::Find(const std::string& name) {
    if (index_.empty()) {
        for (Value& value : values_) {
            if (SameName(value.name, name)) {
                return &value;
            }
        }
        return nullptr;
    }
    const auto found = index_.find(Folded(name));
    return found != index_.end() ? &values_[found->second] : nullptr;
}

void Key::Set(const std::string& name, std::uint32_t type, std::vector<unsigned char> data) {
    if (Value* value = Find(name)) {
        value->type = type;
        value->data = std::move(data);
        return;
    }
    values_.push_back(Value{name, type, std::move(data)});
    if (values_.size() <= kSearchedInOrder) {
        return;
    }
    if (index_.empty()) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            index_.emplace(Folded(values_[i].name), i);
        }
    } else {
        index_.emplace(Folded(name), values_.size() - 1);
    }
}

namespace {

// FNV-1a over the folded name: the same for names that are the same.
std::uint32_t FoldedHash(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (char c : name) {
        hash = (hash ^ static_cast<unsigned char>(LowerAscii(c))) * 16777619u;
    }
    return hash;
}

}  // namespace

std::size_t Table::SlotOf(const std::string& path, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.key == 0 || (slot.hash == hash && SameName(keys_[slot.key - 1].path, path))) {
            return i;
        }
    }
}

void Table::Reindex(std::size_t keys) {
    std::size_t size = 16;
    while (size < 2 * keys) {
        size *= 2;
    }
    slots_.assign(size, Slot{});
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        Index(i, FoldedHash(keys_[i].path));
    }
}

void Table::Index(std::size_t key, std::uint32_t hash) {
    Slot& slot = slots_[SlotOf(keys_[key].path, hash)];
    slot.hash = hash;
    slot.key = static_cast<std::uint32_t>(key + 1);
}

Key* Table::Find(const std::string& path) {
    if (slots_.empty()) {
        return nullptr;
    }
    const Slot& slot = slots_[SlotOf(path, FoldedHash(path))];
    return slot.key != 0 ? &keys_[slot.key - 1] : nullptr;
}

Key& Table::Section(const std::string& path) {
    if (Key* key = Find(path)) {
        return *key;
    }
    keys_.emplace_back(path, std::string());
    if (2 * keys_.size() > slots_.size()) {
        Reindex(2 * keys_.size());
    } else {
        Index(keys_.size() - 1, FoldedHash(path));
    }
    return keys_.back();
}

Key& Table::Ensure(const std::string& path, const std::string& className) {
    if (Key* key = Find(path)) {
        return *key;
    }
    const std::size_t cut = path.rfind('\\');
    std::string parentPath = path.substr(0, cut);
    const std::string name = path.substr(cut + 1);
    const bool parentIsRoot = parentPath.find('\\') == std::string::npos;
    if (!parentIsRoot) {
        // The parent's spelling wins, as the registry keeps the first one.
        parentPath = Ensure(parentPath, className).path;
    }
    // After the parent and everything below it, so the file stays in tree
    // order as an export lists it.
    std::size_t insertAt = keys_.size();
    for (std::size_t i = keys_.size(); i-- > 0;) {
        if (IsWithin(keys_[i].path, parentPath)) {
            insertAt = i + 1;
            break;
        }
    }
    keys_.emplace(keys_.begin() + static_cast<std::ptrdiff_t>(insertAt), parentPath + "\\" + name,
                  className);
    // Keys after it moved: a run adds a few keys at most.
    Reindex(keys_.size());
    return keys_[insertAt];
}

void Table::Reserve(std::size_t keys) {
    keys_.reserve(keys);
    Reindex(keys);
}

void Table::Clear() {
    keys_.clear();
    slots_.clear();
    regedit4 = false;
}

std::string Table::Serialize() const {
    std::string out = regedit4 ? kOldHeader : kHeader;
    out += "\r\n\r\n";
    for (const Key& key : keys_) {
        out += '[';
        out += key.path;
        out += "]\r\n";
        for (const Value& value : key.Values()) {
            std::string line = value.name.empty() ? "@" : Quote(value.name);
            line += '=';
            if (value.type == kTypeString && FitsQuotedForm(value.data)) {
                line += Quote(std::string(value.data.begin(), value.data.end() - 1));
            } else if (value.type == kTypeDword && value.data.size() == 4) {
                const std::uint32_t number = static_cast<std::uint32_t>(value.data[0]) |
                                             (static_cast<std::uint32_t>(value.data[1]) << 8) |
                                             (static_cast<std::uint32_t>(value.data[2]) << 16) |
                                             (static_cast<std::uint32_t>(value.data[3]) << 24);
                char hex[16];
                std::snprintf(hex, sizeof hex, "dword:%08x", number);
                line += hex;
            } else {
                char prefix[24];
                if (value.type == kTypeBinary) {
                    std::snprintf(prefix, sizeof prefix, "hex:");
                } else {
                    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
                }
                line += prefix;
                // Wrapped as the registry editor does, lines kept under 80.
                std::size_t column = line.size();
                for (std::size_t i = 0; i < value.data.size(); ++i) {
                    char byte[4];
                    std::snprintf(byte, sizeof byte, "%02x", value.data[i]);
                    line += byte;
                    column += 2;
                    if (i + 1 < value.data.size()) {
                        line += ',';
                        ++column;
                        if (column >= 76) {
                            line += "\\\r\n  ";
                            column = 2;
                        }
                    }
                }
            }
            out += line;
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace settings_text

using namespace settings_text;

namespace {

constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kNoUse = "; options will not be loaded or stored";
constexpr const char* kNotStored = "; options will not be stored";

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The rest of the file behind fd; false, with errno, on a read error.
bool ReadAll(int fd, std::string* bytes) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes->reserve(static_cast<std::size_t>(info.st_size));
    }
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return true;
        }
        bytes->append(chunk, static_cast<std::size_t>(n));
    }
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

unsigned temporaryCounter = 0;

// A new file beside the store, ".<name>.<pid>-<n>.tmp"; 0, or the errno that
// kept it from being made.
int MakeTemporary(const std::filesystem::path& folder, const std::string& name,
                  std::string* temporary, int* fd) {
    *fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temporary = (folder / ("." + name + "." + std::to_string(::getpid()) + "-" +
                                std::to_string(++temporaryCounter) + ".tmp"))
                         .string();
        *fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (*fd >= 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

// Removes the new files that writers of this store left when they were
// killed before their rename: ".<name>.<pid>-<n>.tmp" of a process that is
// gone. A live writer's file is never touched.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const std::string& name) {
    const std::string prefix = "." + name + ".";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (file.size() <= prefix.size() + 4 || file.compare(0, prefix.size(), prefix) != 0 ||
            file.compare(file.size() - 4, 4, ".tmp") != 0) {
            continue;
        }
        const std::size_t dash = file.find('-', prefix.size());
        if (dash == std::string::npos || dash == prefix.size()) {
            continue;
        }
        long long pid = 0;
        bool digits = true;
        for (std::size_t i = prefix.size(); i < dash && digits; ++i) {
            digits = file[i] >= '0' && file[i] <= '9' && pid < 100000000;
            pid = pid * 10 + (file[i] - '0');
        }
        if (digits && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
            errno == ESRCH) {
            ::unlink(entry.path().c_str());
        }
    }
}

// The store file, open and locked for this writer alone.
struct LockedStore {
    int fd = -1;           // -1: a dangling symbolic link, nothing to lock or read
    bool created = false;  // made empty here to have something to lock
};

// Opens the store and takes its lock. The lock is on the file itself: a
// writer replaces the file by a rename only while it holds the lock on the
// one the name leads to, so a lock taken on a file that has been replaced
// meanwhile is dropped and taken again on the new one. A missing store is
// made empty (an empty store) to be locked. 0, or the errno that stopped it.
int LockStore(const std::string& path, LockedStore* locked) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        locked->created = false;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
            if (fd < 0 && errno == EEXIST) {
                struct stat link {};
                if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
                    ::access(path.c_str(), F_OK) != 0) {
                    // The rename replaces the link itself, as a missing store.
                    locked->fd = -1;
                    return 0;
                }
                continue;  // made by another writer meanwhile
            }
            locked->created = fd >= 0;
        }
        if (fd < 0) {
            return errno;
        }
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
                break;  // a file system without locks: written as before, unlocked
            }
            const int code = errno;
            ::close(fd);
            return code;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            locked->fd = fd;
            return 0;
        }
        ::close(fd);
    }
    return EBUSY;
}

// A change applied to a table: the key made, or the value set.
void Apply(Table& table, const std::string& keyPath, bool createsKey, const std::string& className,
           const std::string& valueName, std::uint32_t type,
           const std::vector<unsigned char>& data) {
    Key* key = table.Find(keyPath);
    if (key == nullptr) {
        key = &table.Ensure(keyPath, createsKey ? className : std::string());
    }
    if (!createsKey) {
        key->Set(valueName, type, data);
    }
}

}  // namespace

SettingsStore::SettingsStore(std::string path, std::ostream& diagnostics, Saving saving)
    : path_(std::move(path)),
      diagnostics_(diagnostics),
      saving_(saving),
      table_(std::make_unique<Table>()) {}

// What is still collected goes to the file when the store ends.
SettingsStore::~SettingsStore() { Flush(); }

bool SettingsStore::Usable() {
    Load();
    return usable_;
}

void SettingsStore::Refuse(int line, const std::string& problem, const char* consequence) {
    usable_ = false;
    table_->Clear();
    changes_.clear();
    changed_.clear();
    diagnostics_ << path_;
    if (line > 0) {
        diagnostics_ << ':' << line;
    }
    diagnostics_ << ": " << problem << consequence << '\n';
}

// The caller keeps the store as it was; the user learns once that the
// options are not being kept.
bool SettingsStore::WriteFailed(int code) {
    if (!writeFailureShown_) {
        writeFailureShown_ = true;
        diagnostics_ << path_ << ": cannot be written (" << std::strerror(code)
                     << "); options will not be stored\n";
    }
    return false;
}

void SettingsStore::Load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;

    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Missing: an empty store, as a registry without the key.
        if (errno == ENOENT || errno == ENOTDIR) {
            return;
        }
        Refuse(0, std::string("cannot be read (") + std::strerror(errno) + ")", kNoUse);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Refuse(0, "is not a regular file", kNoUse);
        return;
    }
    std::string bytes;
    if (!ReadAll(fd, &bytes)) {
        const int error = errno;
        ::close(fd);
        Refuse(0, std::string("cannot be read (") + std::strerror(error) + ")", kNoUse);
        return;
    }
    ::close(fd);

    int line = 0;
    std::string problem;
    if (!table_->Parse(bytes, &line, &problem)) {
        Refuse(line, problem, kNoUse);
    }
}

bool SettingsStore::CanWrite() {
    if (saving_ == Saving::EachChange || writable_) {
        return true;  // each change's own write tells
    }
    const std::filesystem::path target(path_);
    const std::filesystem::path folder = FolderOf(target);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string temporary;
    int fd = -1;
    const int code = MakeTemporary(folder, target.filename().string(), &temporary, &fd);
    if (fd < 0) {
        return WriteFailed(code);
    }
    ::close(fd);
    ::unlink(temporary.c_str());
    writable_ = true;
    return true;
}

bool SettingsStore::Record(Change change) {
    if (!CanWrite()) {
        return false;
    }
    if (saving_ == Saving::AtFlush) {
        Apply(*table_, change.keyPath, change.createsKey, change.className, change.valueName,
              change.type, change.data);
        // A value changed again keeps the place of its first change: that is
        // where it was added.
        if (!change.createsKey) {
            const std::string id = Folded(change.keyPath) + '\0' + Folded(change.valueName);
            const auto earlier = changed_.find(id);
            if (earlier != changed_.end()) {
                changes_[earlier->second] = std::move(change);
                return true;
            }
            changed_.emplace(id, changes_.size());
        }
        changes_.push_back(std::move(change));
        return true;
    }
    changes_.push_back(std::move(change));
    const bool written = WriteChanges();
    changes_.clear();
    changed_.clear();
    return written;
}

bool SettingsStore::Flush() {
    if (changes_.empty()) {
        return true;
    }
    const bool written = WriteChanges();
    // Written or refused: either way they are not tried again.
    changes_.clear();
    changed_.clear();
    return written;
}

bool SettingsStore::WriteChanges() {
    const std::filesystem::path target(path_);
    const std::filesystem::path folder = FolderOf(target);
    const std::string name = target.filename().string();
    std::error_code error;
    std::filesystem::create_directories(folder, error);

    LockedStore locked;
    if (const int code = LockStore(path_, &locked); code != 0) {
        return WriteFailed(code);
    }
    // The file as it is now: other runs may have written it since it was
    // loaded. What cannot be read is not written.
    Table current;
    struct stat info {};
    if (locked.fd >= 0) {
        std::string bytes;
        const char* problem = nullptr;
        int code = 0;
        if (::fstat(locked.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            problem = "is not a regular file";
        } else if (!ReadAll(locked.fd, &bytes)) {
            code = errno;
        }
        int line = 0;
        std::string parseProblem;
        if (problem != nullptr || code != 0 || !current.Parse(bytes, &line, &parseProblem)) {
            ::close(locked.fd);
            Refuse(line,
                   problem != nullptr ? std::string(problem)
                   : code != 0        ? std::string("cannot be read (") + std::strerror(code) + ")"
                                      : parseProblem,
                   kNotStored);
            return false;
        }
    }
    for (const Change& change : changes_) {
        Apply(current, change.keyPath, change.createsKey, change.className, change.valueName,
              change.type, change.data);
    }

    // A new file beside the store, then a rename: the store is never seen
    // half-written.
    RemoveStaleTemporaries(folder, name);
    std::string temporary;
    int fd = -1;
    int slot = -1;
    int code = 0;
    {
        // A signal during the write takes the new file with it.
        const HeldSignals held;
        code = MakeTemporary(folder, name, &temporary, &fd);
        if (fd >= 0) {
            slot = RegisterTemporary(temporary.c_str());
        }
    }
    bool done = fd >= 0;
    if (done) {
        if (locked.fd >= 0) {
            (void)::fchmod(fd, info.st_mode & 07777);
        }
        const std::string text = current.Serialize();
        done = WriteAllTo(fd, text.data(), text.size(), nullptr) && ::fsync(fd) == 0;
        code = done ? 0 : errno;
        if (::close(fd) != 0 && done) {
            done = false;
            code = errno;
        }
        if (done && std::rename(temporary.c_str(), path_.c_str()) != 0) {
            done = false;
            code = errno;
        }
        if (!done) {
            ::unlink(temporary.c_str());
        }
        UnregisterTemporary(slot);
    }
    if (!done && locked.created) {
        // The empty file made to be locked: the store stays missing. Writers
        // waiting for its lock find the name gone and start again.
        ::unlink(path_.c_str());
    }
    if (locked.fd >= 0) {
        ::close(locked.fd);
    }
    if (!done) {
        return WriteFailed(code);
    }
    *table_ = std::move(current);
    return true;
}

bool SettingsStore::CreateKey(RegistryRoot root, const char* keyPath, const char* className,
                              unsigned access, RegistryKey* key) {
    Load();
    if (!usable_ || keyPath == nullptr || key == nullptr || root != RegistryRoot::LocalMachine) {
        return false;
    }
    // Every key lives below the root, on its own section line.
    const std::string below = keyPath;
    if (below.empty() || HasLineBreak(keyPath) || below.front() == '\\' || below.back() == '\\' ||
        below.find("\\\\") != std::string::npos) {
        return false;
    }
    const std::string fullPath = std::string(kLocalMachine) + "\\" + below;

    Key* found = table_->Find(fullPath);
    if (found == nullptr) {
        // A created key is kept, as in the registry; if it cannot be, the open
        // fails as it does there without the right to write.
        Change change;
        change.createsKey = true;
        change.keyPath = fullPath;
        change.className = className != nullptr ? className : "";
        if (!Record(std::move(change))) {
            return false;
        }
        found = table_->Find(fullPath);
        if (found == nullptr) {
            return false;
        }
    }
    const std::uintptr_t handle = nextHandle_++;
    open_[handle] = OpenKey{found->path, access};
    *key = reinterpret_cast<RegistryKey>(handle);
    return true;
}

Key* SettingsStore::KeyOf(RegistryKey handle, unsigned access) {
    const auto open = open_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (open == open_.end() || (open->second.access & access) != access) {
        return nullptr;
    }
    return table_->Find(open->second.path);
}

bool SettingsStore::QueryValue(RegistryKey handle, const char* name, RegistryType* type,
                               void* buffer, std::uint32_t* size) {
    if (!usable_ || size == nullptr) {
        return false;
    }
    Key* key = KeyOf(handle, kQueryValue);
    if (key == nullptr) {
        return false;
    }
    const Value* value = key->Find(name != nullptr ? name : "");
    if (value == nullptr) {
        return false;
    }
    const std::uint32_t needed = static_cast<std::uint32_t>(value->data.size());
    if (type != nullptr) {
        *type = static_cast<RegistryType>(value->type);
    }
    if (buffer == nullptr) {
        *size = needed;
        return true;
    }
    if (needed > *size) {
        *size = needed;
        return false;
    }
    if (needed > 0) {
        std::memcpy(buffer, value->data.data(), needed);
    }
    *size = needed;
    return true;
}

bool SettingsStore::SetValue(RegistryKey handle, const char* name, RegistryType type,
                             const void* data, std::uint32_t size) {
    if (!usable_ || (data == nullptr && size > 0)) {
        return false;
    }
    const std::string valueName = name != nullptr ? name : "";
    if (HasLineBreak(valueName.c_str())) {
        return false;
    }
    Key* key = KeyOf(handle, kSetValue);
    if (key == nullptr) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> newData(bytes, bytes + size);
    const auto newType = static_cast<std::uint32_t>(type);

    const Value* value = key->Find(valueName);
    if (value != nullptr && value->type == newType && value->data == newData) {
        return true;  // the file already holds it
    }
    Change change;
    change.keyPath = key->path;
    change.valueName = valueName;
    change.type = newType;
    change.data = std::move(newData);
    return Record(std::move(change));
}

void SettingsStore::CloseKey(RegistryKey handle) {
    open_.erase(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace platform::posix
