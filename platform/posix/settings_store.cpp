#include <fcntl.h>
#include <signal.h>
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

// Registry names compare without case; only ASCII letters fold.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace settings_text

using namespace settings_text;

namespace {

constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kNoUse = "; options will not be loaded or stored";

// Whether path is the key below or the key itself.
bool IsWithin(const std::string& path, const std::string& below) {
    return SameName(path, below) || (path.size() > below.size() && path[below.size()] == '\\' &&
                                     SameName(path.substr(0, below.size()), below));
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

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

unsigned temporaryCounter = 0;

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

}  // namespace

SettingsStore::SettingsStore(std::string path, std::ostream& diagnostics)
    : path_(std::move(path)), diagnostics_(diagnostics) {}

bool SettingsStore::Usable() {
    Load();
    return usable_;
}

void SettingsStore::Refuse(int line, const std::string& problem) {
    usable_ = false;
    keys_.clear();
    diagnostics_ << path_;
    if (line > 0) {
        diagnostics_ << ':' << line;
    }
    diagnostics_ << ": " << problem << kNoUse << '\n';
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
        Refuse(0, std::string("cannot be read (") + std::strerror(errno) + ")");
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Refuse(0, "is not a regular file");
        return;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            Refuse(0, std::string("cannot be read (") + std::strerror(error) + ")");
            return;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);

    int line = 0;
    std::string problem;
    if (!Parse(bytes, &line, &problem)) {
        Refuse(line, problem);
    }
}

std::string SettingsStore::Serialize() const {
    std::string out = regedit4_ ? kOldHeader : kHeader;
    out += "\r\n\r\n";
    for (const Key& key : keys_) {
        out += "[" + key.path + "]\r\n";
        for (const Value& value : key.values) {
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
            out += line + "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

bool SettingsStore::Save() {
    namespace fs = std::filesystem;
    const fs::path target(path_);
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::error_code error;
    fs::create_directories(folder, error);
    RemoveStaleTemporaries(folder, target.filename().string());
    // The caller keeps the store as it was; the user learns once that the
    // options are not being kept.
    const auto fail = [this](int code) {
        if (!writeFailureShown_) {
            writeFailureShown_ = true;
            diagnostics_ << path_ << ": cannot be written (" << std::strerror(code)
                         << "); options will not be stored\n";
        }
        return false;
    };

    // A new file beside the store, then a rename: the store is never seen
    // half-written.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) +
                               "-" + std::to_string(++temporaryCounter) + ".tmp"))
                        .string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return fail(errno);
        }
    }
    if (fd < 0) {
        return fail(EEXIST);
    }
    struct stat existing {};
    if (::stat(path_.c_str(), &existing) == 0) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    bool done = WriteAll(fd, Serialize()) && ::fsync(fd) == 0;
    int code = done ? 0 : errno;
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
        return fail(code);
    }
    return true;
}

SettingsStore::Key* SettingsStore::FindKey(const std::string& fullPath) {
    for (Key& key : keys_) {
        if (SameName(key.path, fullPath)) {
            return &key;
        }
    }
    return nullptr;
}

SettingsStore::Value* SettingsStore::FindValue(Key& key, const std::string& name) {
    for (Value& value : key.values) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

std::size_t SettingsStore::EnsureKey(const std::string& fullPath, const std::string& className) {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (SameName(keys_[i].path, fullPath)) {
            return i;
        }
    }
    const std::size_t cut = fullPath.rfind('\\');
    std::string parentPath = fullPath.substr(0, cut);
    const std::string name = fullPath.substr(cut + 1);
    const bool parentIsRoot = parentPath.find('\\') == std::string::npos;
    if (!parentIsRoot) {
        // The parent's spelling wins, as the registry keeps the first one.
        parentPath = keys_[EnsureKey(parentPath, className)].path;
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
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(insertAt),
                 Key{parentPath + "\\" + name, className, {}});
    return insertAt;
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

    Key* found = FindKey(fullPath);
    if (found == nullptr) {
        // A created key is kept at once, as in the registry; if it cannot be,
        // the open fails as it does there without the right to write.
        std::vector<Key> before = keys_;
        EnsureKey(fullPath, className != nullptr ? className : "");
        if (!Save()) {
            keys_ = std::move(before);
            return false;
        }
        found = FindKey(fullPath);
    }
    const std::uintptr_t handle = nextHandle_++;
    open_[handle] = OpenKey{found->path, access};
    *key = reinterpret_cast<RegistryKey>(handle);
    return true;
}

SettingsStore::Key* SettingsStore::KeyOf(RegistryKey handle, unsigned access) {
    const auto open = open_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (open == open_.end() || (open->second.access & access) != access) {
        return nullptr;
    }
    return FindKey(open->second.path);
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
    const Value* value = FindValue(*key, name != nullptr ? name : "");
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

    Value* value = FindValue(*key, valueName);
    if (value != nullptr && value->type == newType && value->data == newData) {
        return true;  // the file already holds it
    }
    std::vector<Key> before = keys_;
    if (value != nullptr) {
        value->type = newType;
        value->data = std::move(newData);
    } else {
        key->values.push_back(Value{valueName, newType, std::move(newData)});
    }
    if (!Save()) {
        keys_ = std::move(before);
        return false;
    }
    return true;
}

void SettingsStore::CloseKey(RegistryKey handle) {
    open_.erase(reinterpret_cast<std::uintptr_t>(handle));
}

}  // namespace platform::posix
