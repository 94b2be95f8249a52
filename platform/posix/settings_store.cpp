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

namespace platform::posix {

namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";
constexpr const char* kLocalMachine = "HKEY_LOCAL_MACHINE";
constexpr const char* kNoUse = "; options will not be loaded or stored";
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Whether path is the key below or the key itself.
bool IsWithin(const std::string& path, const std::string& below) {
    return SameName(path, below) ||
           (path.size() > below.size() && path[below.size()] == '\\' &&
            SameName(path.substr(0, below.size()), below));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// 1 to 8 hex digits and nothing else.
bool ParseHex32(const std::string& text, std::uint32_t* value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    std::uint32_t result = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    *value = result;
    return true;
}

bool StartsWithNoCase(const std::string& text, std::size_t at, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return text.size() - at >= length && SameName(text.substr(at, length), prefix);
}

// A quoted text starting at text[at] == '"', with the \\ and \" escapes.
// On success at is just past the closing quote.
bool ParseQuoted(const std::string& text, std::size_t* at, std::string* out, std::string* problem) {
    out->clear();
    std::size_t i = *at + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                out->push_back(text[i + 1]);
                i += 2;
                continue;
            }
            *problem = "a backslash in a quoted text must be \\\\ or \\\"";
            return false;
        }
        out->push_back(c);
        ++i;
    }
    *problem = "quoted text not closed";
    return false;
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

// Turns a UTF-16LE file (after its byte-order mark) into 8-bit text; only
// characters up to 0xFF can be kept.
bool DecodeUtf16(const std::string& bytes, std::string* text, int* line, std::string* problem) {
    *line = 1;
    if ((bytes.size() - 2) % 2 != 0) {
        *line = 0;
        *problem = "UTF-16 text ends in the middle of a character";
        return false;
    }
    text->clear();
    text->reserve((bytes.size() - 2) / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(bytes[i]) |
                              (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
        if (unit > 0xFF) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", unit);
            *problem = std::string("character ") + hex + " cannot be kept in 8-bit text";
            return false;
        }
        if (unit == '\n') {
            ++*line;
        }
        text->push_back(static_cast<char>(unit));
    }
    return true;
}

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
        if (digits && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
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

bool SettingsStore::Parse(const std::string& bytes, int* line, std::string* problem) {
    keys_.clear();
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (!DecodeUtf16(bytes, &text, line, problem)) {
            return false;
        }
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text = bytes.substr(3);
    } else {
        text = bytes;
    }

    // Split into lines; a LF ends a line and a CR before it goes with the
    // trimming.
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos
                                                                         : end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\0') != std::string::npos) {
            *line = static_cast<int>(i + 1);
            *problem = "NUL byte in the text";
            return false;
        }
    }

    std::size_t n = 0;
    while (n < lines.size() && Trim(lines[n]).empty()) {
        ++n;
    }
    // Nothing but white space: nothing to lose, so it is an empty store.
    if (n == lines.size()) {
        return true;
    }
    const std::string header = Trim(lines[n]);
    if (header == kHeader) {
        regedit4_ = false;
    } else if (header == kOldHeader) {
        regedit4_ = true;
    } else {
        *line = static_cast<int>(n + 1);
        *problem = std::string("not a registry editor file (the first line must be \"") + kHeader +
                   "\")";
        return false;
    }

    const auto fail = [&](std::size_t at, const std::string& what) {
        *line = static_cast<int>(at + 1);
        *problem = what;
        return false;
    };

    Key* current = nullptr;
    for (++n; n < lines.size(); ++n) {
        const std::string entry = Trim(lines[n]);
        if (entry.empty() || entry[0] == ';') {
            continue;
        }
        if (entry[0] == '[') {
            if (entry.back() != ']') {
                return fail(n, "key line not closed with ]");
            }
            const std::string path = entry.substr(1, entry.size() - 2);
            if (!path.empty() && path[0] == '-') {
                return fail(n, "key deletion ([-...]) is not supported");
            }
            if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
                path.find("\\\\") != std::string::npos) {
                return fail(n, "key path with an empty name");
            }
            current = FindKey(path);
            if (current == nullptr) {
                keys_.push_back(Key{path, std::string(), {}});
                current = &keys_.back();
            }
            continue;
        }
        if (entry[0] != '"' && entry[0] != '@') {
            return fail(n, "neither a key, a value nor a comment");
        }
        if (current == nullptr) {
            return fail(n, "value before the first key");
        }

        std::size_t at = 0;
        std::string name;
        std::string what;
        if (entry[0] == '@') {
            at = 1;
        } else if (!ParseQuoted(entry, &at, &name, &what)) {
            return fail(n, "value name: " + what);
        }
        while (at < entry.size() && IsSpace(entry[at])) {
            ++at;
        }
        if (at >= entry.size() || entry[at] != '=') {
            return fail(n, "= expected after the value name");
        }
        ++at;
        while (at < entry.size() && IsSpace(entry[at])) {
            ++at;
        }

        Value value;
        value.name = name;
        if (at < entry.size() && entry[at] == '"') {
            std::string data;
            if (!ParseQuoted(entry, &at, &data, &what)) {
                return fail(n, what);
            }
            if (at != entry.size()) {
                return fail(n, "text after the closing quote");
            }
            value.type = kTypeString;
            value.data.assign(data.begin(), data.end());
            value.data.push_back(0);
        } else if (StartsWithNoCase(entry, at, "dword:")) {
            std::uint32_t number = 0;
            if (!ParseHex32(entry.substr(at + 6), &number)) {
                return fail(n, "dword value must be 1 to 8 hex digits");
            }
            value.type = kTypeDword;
            for (int b = 0; b < 4; ++b) {
                value.data.push_back(static_cast<unsigned char>((number >> (8 * b)) & 0xFFu));
            }
        } else if (StartsWithNoCase(entry, at, "hex")) {
            at += 3;
            value.type = kTypeBinary;
            if (at < entry.size() && entry[at] == '(') {
                const std::size_t close = entry.find(')', at);
                if (close == std::string::npos ||
                    !ParseHex32(entry.substr(at + 1, close - at - 1), &value.type)) {
                    return fail(n, "hex(type) must name the type in 1 to 8 hex digits");
                }
                at = close + 1;
            }
            if (at >= entry.size() || entry[at] != ':') {
                return fail(n, ": expected after hex");
            }
            // The bytes may go on over lines that end with a backslash.
            std::string list = Trim(entry.substr(at + 1));
            const std::size_t first = n;
            while (!list.empty() && list.back() == '\\') {
                list.pop_back();
                if (++n >= lines.size() || Trim(lines[n]).empty()) {
                    return fail(first,
                                "hex value continued past the end of the file or onto a blank line");
                }
                list += Trim(lines[n]);
            }
            if (!list.empty()) {
                std::size_t start = 0;
                for (;;) {
                    const std::size_t comma = list.find(',', start);
                    const std::string token = Trim(list.substr(
                        start, comma == std::string::npos ? std::string::npos : comma - start));
                    std::uint32_t byte = 0;
                    if (token.size() > 2 || !ParseHex32(token, &byte)) {
                        return fail(n, "hex bytes must be two hex digits each, separated by commas");
                    }
                    value.data.push_back(static_cast<unsigned char>(byte));
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
            }
        } else if (at < entry.size() && entry[at] == '-') {
            return fail(n, "value deletion (=-) is not supported");
        } else {
            return fail(n, "unknown value form (expected \"text\", dword: or hex:)");
        }

        // A repeated name replaces the earlier value, as an import would.
        if (Value* existing = FindValue(*current, value.name)) {
            existing->type = value.type;
            existing->data = std::move(value.data);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return true;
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
