/*
 * Keeps options as values under a registry key, reached through the platform layer. A public call
 * opens the key, queries or stores one named value, and lets the OpenedKey guard close it on
 * return, so no handle outlives the call. A read that finds nothing stores the default in its
 * place and hands that default back. Strings, floats and booleans are all kept as text and share
 * the same text helpers, while DWORD values are packed into four bytes. A false result means that
 * the key could not be opened or a value could not be stored.
 */
#include <cstring>
#include <string>

#include "options/options.h"

namespace options {

namespace {

constexpr std::uint32_t kTextBufferSize = 256;
constexpr std::uint32_t kDwordSize = 4;

// The query buffer need not hold a NUL (REG_SZ data may lack one, or fill the
// buffer exactly), so the text is taken from the bytes received only.
std::string TextFromData(const char* data, std::uint32_t size) {
    // The search stops at size, so "TRUE" with its NUL (5 bytes) and without it (4 bytes) both
    // give a length of 4.
    const void* nul = std::memchr(data, '\0', size);
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : size;
    return std::string(data, length);
}

std::int32_t DwordFromData(const unsigned char (&data)[kDwordSize]) {
    // The lowest byte comes first whatever the host's byte order: 01 02 00 00 gives 0x0201, or
    // 513. Widening before the shift keeps a high top byte from overflowing a signed int.
    const std::uint32_t value =
        static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
        (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return static_cast<std::int32_t>(value);
}

void DataFromDword(std::int32_t value, unsigned char (&data)[kDwordSize]) {
    // Shifting the unsigned form makes negative values well defined: -1 becomes four 0xFF bytes,
    // which DwordFromData turns back into -1.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    data[0] = static_cast<unsigned char>(bits & 0xFFu);
    data[1] = static_cast<unsigned char>((bits >> 8) & 0xFFu);
    data[2] = static_cast<unsigned char>((bits >> 16) & 0xFFu);
    data[3] = static_cast<unsigned char>((bits >> 24) & 0xFFu);
}

// An open key that is closed on every path out of the access.
class OpenedKey {
public:
    OpenedKey(platform::RegistryRoot root, const char* path, unsigned access) {
        opened_ = platform::Current().CreateKey(root, path, kOptionsKeyClass, access, &key_);
    }
    ~OpenedKey() {
        if (opened_) {
            platform::Current().CloseKey(key_);
        }
    }
    // A copy would close the same handle a second time.
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;

    // Must be checked before Query or a store, because those pass key_ on without testing it.
    bool IsOpen() const { return opened_; }

    bool Query(const char* name, void* buffer, std::uint32_t* size) {
        // The type is received but not compared, so the callers decide how the bytes are read. On
        // entry size is the buffer's capacity; afterwards it is taken as the count of bytes
        // received.
        platform::RegistryType type = platform::RegistryType::String;
        return platform::Current().QueryValue(key_, name, &type, buffer, size);
    }
    // Text is stored with its NUL counted in the size.
    bool StoreText(const char* name, const char* text) {
        const std::size_t size = std::strlen(text) + 1;
        return platform::Current().SetValue(key_, name, platform::RegistryType::String, text,
                                            static_cast<std::uint32_t>(size));
    }
    bool StoreDword(const char* name, std::int32_t value) {
        unsigned char data[kDwordSize];
        DataFromDword(value, data);
        return platform::Current().SetValue(key_, name, platform::RegistryType::Dword, data,
                                            kDwordSize);
    }

private:
    platform::RegistryKey key_ = nullptr;
    bool opened_ = false;
};

// Reads also need the right to set a value, since a missing one is stored during the read.
constexpr unsigned kReadAccess = platform::kQueryValue | platform::kSetValue;
constexpr unsigned kWriteAccess = platform::kSetValue;

// The text stored under name (found), or storedDefault stored in its place
// (not found). False when the key cannot be opened or the default cannot be
// stored.
bool ReadTextOrStoreDefault(platform::RegistryRoot root, const char* key, const char* name,
                            const char* storedDefault, std::string& text, bool& found) {
    OpenedKey opened(root, key, kReadAccess);
    if (!opened.IsOpen()) {
        return false;
    }
    char buffer[kTextBufferSize] = {};
    std::uint32_t size = sizeof buffer;
    found = opened.Query(name, buffer, &size);
    // A query that fails for whatever reason counts as not found and leads to storing the default.
    if (found) {
        text = TextFromData(buffer, size);
        return true;
    }
    return opened.StoreText(name, storedDefault);
}

}  // namespace

bool RegistryStore::ReadString(const char* key, const char* name, support::String& out,
                               const char* def) {
    std::string text;
    bool found = false;
    // On failure out keeps its previous content, which ReadBool relies on.
    if (!ReadTextOrStoreDefault(root_, key, name, def, text, found)) {
        return false;
    }
    out = found ? text.c_str() : def;
    return true;
}

bool RegistryStore::WriteString(const char* key, const char* name, const char* value) {
    OpenedKey opened(root_, key, kWriteAccess);
    return opened.IsOpen() && opened.StoreText(name, value);
}

bool RegistryStore::ReadDword(const char* key, const char* name, std::int32_t& out,
                              std::int32_t def) {
    OpenedKey opened(root_, key, kReadAccess);
    if (!opened.IsOpen()) {
        return false;
    }
    // Zeroed, so a shorter value of another type reads as its bytes and zeros.
    unsigned char buffer[kDwordSize] = {};
    std::uint32_t size = sizeof buffer;
    if (opened.Query(name, buffer, &size)) {
        out = DwordFromData(buffer);
        return true;
    }
    if (!opened.StoreDword(name, def)) {
        return false;
    }
    // Assigned only once the default has been stored, so a failed call leaves out alone.
    out = def;
    return true;
}

bool RegistryStore::WriteDword(const char* key, const char* name, std::int32_t value) {
    OpenedKey opened(root_, key, kWriteAccess);
    return opened.IsOpen() && opened.StoreDword(name, value);
}

bool RegistryStore::ReadFloat(const char* key, const char* name, float& out, float def) {
    std::string text;
    bool found = false;
    if (!ReadTextOrStoreDefault(root_, key, name, support::FormatFixed6(def).c_str(), text,
                                found)) {
        return false;
    }
    // The default is returned as given, not as its six-decimal text, so the first read can differ
    // slightly from later ones.
    out = found ? ParseFloatText(text.c_str()) : def;
    return true;
}

bool RegistryStore::WriteFloat(const char* key, const char* name, float value) {
    OpenedKey opened(root_, key, kWriteAccess);
    return opened.IsOpen() && opened.StoreText(name, support::FormatFixed6(value).c_str());
}

bool RegistryStore::ReadBool(const char* key, const char* name, bool& out, bool def) {
    // Starting from the current value keeps the option when the key cannot be
    // opened.
    support::String text(out ? "TRUE" : "FALSE");
    // If the key cannot be opened, text still holds the current value, and the comparisons below
    // write that same value back.
    const bool result = ReadString(key, name, text, def ? "TRUE" : "FALSE");
    text.ToUpper();
    // Upper-casing lets a stored "true" count as well. A text that is neither word leaves out
    // unchanged, yet the result is still true.
    if (text == "TRUE") {
        out = true;
    } else if (text == "FALSE") {
        out = false;
    }
    return result;
}

bool RegistryStore::WriteBool(const char* key, const char* name, bool value) {
    return WriteString(key, name, value ? "TRUE" : "FALSE");
}

}  // namespace options
