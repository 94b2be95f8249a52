/*
 * Looks up keys in a node's property text. A search returns the key together with its value, or
 * "NONE" if there is no match, and the caller then passes the key's length to have the value cut
 * out.
 */
#include <cstring>
#include <string>

#include "levelmap/levelmap.h"

namespace levelmap {

host::CStr FindKeyValue(const char* key, const char* text, bool keepSpaces) {
    return FindNthKeyValue(key, text, 0, keepSpaces);
}

host::CStr FindNthKeyValue(const char* key, const char* text, int n, bool keepSpaces) {
    if (key == nullptr || key[0] == '\0' || text == nullptr || n < 0) {
        return "NONE";
    }
    // Each match, wanted or not, moves the search on by one character only,
    // so occurrences may overlap.
    const std::size_t keyLength = std::strlen(key);
    // n counts from 0: key "aa" in "aaa" with n = 1 matches at offset 1.
    const char* at = std::strstr(text, key);
    for (int seen = 0; at != nullptr && seen < n; ++seen) {
        at = std::strstr(at + 1, key);
    }
    if (at == nullptr) {
        return "NONE";
    }
    const char* valueEnd = at + keyLength;
    while (*valueEnd != '\0' && *valueEnd != '\n' && (keepSpaces || *valueEnd != ' ')) {
        ++valueEnd;
    }
    return host::CStr(std::string(at, static_cast<std::size_t>(valueEnd - at)));
}

host::CStr ValueAfterKey(int keyLength, const host::CStr& found) {
    const std::string& text = found.str();
    // Text no longer than the key yields an empty value, so "NONE" with a key of 6 characters does
    // too.
    if (keyLength < 0 || static_cast<std::size_t>(keyLength) >= text.size()) {
        return "";
    }
    std::string value = text.substr(static_cast<std::size_t>(keyLength));
    const std::size_t cr = value.find('\r');
    if (cr != std::string::npos) {
        value.erase(cr);
    }
    return host::CStr(value);
}

float FloatAfterKey(int keyLength, const host::CStr& found) {
    return support::ParseFloatText(ValueAfterKey(keyLength, found).data());
}

}  // namespace levelmap
