/*
 * Reads unsigned decimal numbers out of node names: blanks in front are skipped, digits are taken
 * up to the first other character, and null or text that does not start with a number gives 0.
 */
#include "levelmap/levelmap.h"

namespace levelmap {

namespace {

bool IsPrintable(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte <= 0x7E;
}

}  // namespace

bool IsSpace(const char* text) { return text != nullptr && text[0] == ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpaces(const char* text) {
    if (text == nullptr || !IsPrintable(text[0]) || !IsSpace(text)) {
        return text;
    }
    while (IsSpace(text)) {
        ++text;
    }
    return text;
}

std::int32_t ParseUnsignedInt(const char* text) {
    if (text == nullptr || !IsPrintable(text[0])) {
        return 0;
    }
    text = SkipSpaces(text);
    // Unsigned arithmetic, so that a number past 32 bits wraps instead of
    // overflowing.
    std::uint32_t value = 0;
    // For "12_7" the value goes 1, then 1 * 10 + 2 = 12, and the underscore ends the loop.
    for (; IsDigit(*text); ++text) {
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace levelmap
