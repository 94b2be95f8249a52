// Pieces of the JSON scene format that its reader and its writer share, so
// that the two agree: how a number becomes a float, and which keys a path
// names bare. Private to the scene readers.
#pragma once

#include <cfloat>
#include <cstddef>
#include <string_view>

namespace scenereaders::json {

// Halfway between FLT_MAX and the next power of two: from here on, rounding
// to float gives infinity.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// d as a float. Values that round to the largest float are clamped by hand:
// the conversion itself is defined only inside the float range.
inline float ClampToFloat(double d) {
    if (d > static_cast<double>(FLT_MAX)) {
        return FLT_MAX;
    }
    if (d < -static_cast<double>(FLT_MAX)) {
        return -FLT_MAX;
    }
    return static_cast<float>(d);
}

// The float the reader makes of a number's double value; false where the
// value is outside the range of a 32-bit float (a fault).
inline bool FloatOf(double d, float& out) {
    if (d >= kFloatOverflow || d <= -kFloatOverflow) {
        return false;
    }
    out = ClampToFloat(d);
    return true;
}

// Whether a key goes into a path as .key rather than ["key"].
inline bool IsIdentifier(std::string_view key) {
    if (key.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace scenereaders::json
