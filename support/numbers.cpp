#include <charconv>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "support/support.h"

namespace support {

namespace {

// The C locale's white space, as the C library's number readers skip it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Past the leading white space and an optional sign of text, as the C
// library's number readers take them; negative says whether the sign was '-'.
const char* SkipSpaceAndSign(const char* text, bool& negative) {
    const char* p = text;
    while (IsSpace(*p)) {
        ++p;
    }
    negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    return p;
}

}  // namespace

std::string FormatFixed6(double value) {
    // The widest "%f" text: sign, 309 integer digits, point, six decimals.
    char text[400];
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) {
        return std::string();
    }
    return std::string(text, result.ptr);
}

double ParseLeadingDouble(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    bool negative = false;
    const char* p = SkipSpaceAndSign(text, negative);
    // from_chars takes no '+', so the number proper starts after the sign.
    const char* begin = p;

    // The decimal power of the leading significant digit, to tell an overflow
    // from an underflow when the value leaves the double range.
    long long leadPower = 0;
    bool seenSignificant = false;
    int intDigits = 0;
    while (IsDigit(*p)) {
        if (*p != '0' || seenSignificant) {
            seenSignificant = true;
            ++intDigits;
        }
        ++p;
    }
    bool anyDigit = p != begin;
    if (seenSignificant) {
        leadPower = intDigits - 1;
    }
    if (*p == '.') {
        const char* fraction = p + 1;
        const char* q = fraction;
        while (IsDigit(*q)) {
            if (!seenSignificant && *q != '0') {
                seenSignificant = true;
                leadPower = -(static_cast<long long>(q - fraction) + 1);
            }
            ++q;
        }
        if (anyDigit || q != fraction) {
            anyDigit = true;
            p = q;
        }
    }
    if (!anyDigit) {
        return 0.0;
    }
    // The exponent counts only when it has digits.
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool expNegative = false;
        if (*q == '+' || *q == '-') {
            expNegative = *q == '-';
            ++q;
        }
        if (IsDigit(*q)) {
            while (IsDigit(*q)) {
                // Saturate: anything this far out is past the double range anyway.
                if (exponent < 1000000000LL) {
                    exponent = exponent * 10 + (*q - '0');
                }
                ++q;
            }
            if (expNegative) {
                exponent = -exponent;
            }
            p = q;
        }
    }

    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(begin, p, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (!seenSignificant) {
            value = 0.0;
        } else if (leadPower + exponent > 0) {
            value = HUGE_VAL;
        } else {
            value = 0.0;
        }
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int ParseLeadingInt(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    bool negative = false;
    const char* p = SkipSpaceAndSign(text, negative);
    // Accumulated as a magnitude, held at one past INT_MAX so INT_MIN fits.
    const std::int64_t cap = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    while (IsDigit(*p)) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > cap) {
            magnitude = cap;
        }
        ++p;
    }
    if (negative) {
        return static_cast<int>(-magnitude);
    }
    return static_cast<int>(magnitude > INT_MAX ? INT_MAX : magnitude);
}

float NarrowToFloat(double value) {
    // A double past the float range is undefined behaviour to convert, so the
    // rounding of IEEE round-to-nearest is done by hand: up to half an ulp
    // above the largest float still rounds down to it, the tie and beyond go
    // to infinity.
    constexpr double kLargest = static_cast<double>(std::numeric_limits<float>::max());
    constexpr double kOverflow = 0x1.ffffffp127;  // largest float + half an ulp
    if (std::isnan(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (value >= kOverflow) {
        return std::numeric_limits<float>::infinity();
    }
    if (value <= -kOverflow) {
        return -std::numeric_limits<float>::infinity();
    }
    if (value > kLargest) {
        return std::numeric_limits<float>::max();
    }
    if (value < -kLargest) {
        return -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

float ParseFloatText(const char* text) {
    return NarrowToFloat(ParseLeadingDouble(text != nullptr ? text : ""));
}

}  // namespace support
