/*
 * Writes text as a quoted JSON string, byte by byte; UTF-8 sequences pass through unchanged.
 */
#include "scenereaders/scenereaders.h"

#include <string>
#include <string_view>

namespace scenereaders {

std::string JsonQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace scenereaders
