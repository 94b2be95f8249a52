// The registry editor text that the settings store keeps its keys in, as its
// reading (settings_parse.cpp) and its writing (settings_store.cpp) both spell
// it. Private to the settings store.
#pragma once

#include <cstdint>
#include <string>

namespace platform::posix::settings_text {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";

// Registry type numbers.
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Registry names compare without case; only ASCII letters fold.
bool SameName(const std::string& a, const std::string& b);

}  // namespace platform::posix::settings_text
