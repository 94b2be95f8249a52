// The scanner of JSON numbers and punctuation that the readers of plain
// scene text share: the mesh arrays read ahead of the document, and the
// direct read of a whole scene. Private to the JSON scene reader.
#pragma once

#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace scenereaders::json {

// Exact powers of ten: a significand below 2^53 times or over one of them is
// a single correctly rounded operation, the same double the full conversion
// gives. Needs double arithmetic without wider intermediates.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
inline constexpr bool kExactProducts = true;
#else
inline constexpr bool kExactProducts = false;
#endif

// Numbers longer than this, or with more than two exponent digits, are left
// to the document parser, which has limits of its own for them.
inline constexpr std::size_t kLongestNumber = 40;

inline bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
    Scanner(const char* at, const char* end) : at_(at), end_(end) {}

    const char* At() const { return at_; }

    // The small steps are inlined whatever the optimiser's estimate: called,
    // they keep the position in memory, and a read of small arrays spends
    // more time on the calls than on the numbers.
    [[gnu::always_inline]] void SkipSpace() {
        // Most tokens follow the one before without space.
        while (at_ < end_ && static_cast<unsigned char>(*at_) <= ' ' && IsSpace(*at_)) {
            ++at_;
        }
    }

    [[gnu::always_inline]] bool Take(char c) {
        SkipSpace();
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // A JSON number as the document parser would give its double value.
    [[gnu::always_inline]] bool Double(double& out) {
        SkipSpace();
        return ShortDecimal(out) || AnyDouble(out);
    }

    // A JSON number in any form Double takes: the rest of it.
    [[gnu::noinline]] bool AnyDouble(double& out) {
        const char* start = at_;
        const char* p = at_;
        const bool minus = p < end_ && *p == '-';
        if (minus) {
            ++p;
        }
        std::uint64_t significand = 0;
        int digits = 0;  // significant, counted from the first non-zero
        int scale = 0;   // power of ten of the last digit read
        if (p < end_ && *p == '0') {
            ++p;
        } else if (p < end_ && IsDigit(*p)) {
            for (; p < end_ && IsDigit(*p); ++p) {
                Accumulate(*p, significand, digits, scale, false);
            }
        } else {
            return false;
        }
        if (p < end_ && *p == '.') {
            ++p;
            if (p >= end_ || !IsDigit(*p)) {
                return false;
            }
            for (; p < end_ && IsDigit(*p); ++p) {
                Accumulate(*p, significand, digits, scale, true);
            }
        }
        if (p < end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            bool negative = false;
            if (p < end_ && (*p == '+' || *p == '-')) {
                negative = *p == '-';
                ++p;
            }
            int exponent = 0;
            int count = 0;
            // Past two digits the number is left to the plain read; the
            // digits are still counted, but no longer added up.
            for (; p < end_ && IsDigit(*p); ++p, ++count) {
                if (count < 2) {
                    exponent = exponent * 10 + (*p - '0');
                }
            }
            if (count == 0 || count > 2) {
                return false;
            }
            scale += negative ? -exponent : exponent;
        }
        if (static_cast<std::size_t>(p - start) > kLongestNumber) {
            return false;
        }
        at_ = p;
        if (significand == 0) {
            out = minus ? -0.0 : 0.0;
            return true;
        }
        if (kExactProducts && digits <= 19 && significand <= (std::uint64_t{1} << 53) &&
            scale >= -22 && scale <= 22) {
            const double m = static_cast<double>(significand);
            const double d = scale < 0 ? m / kPowersOfTen[-scale] : m * kPowersOfTen[scale];
            out = minus ? -d : d;
            return true;
        }
        const auto result = std::from_chars(start, p, out);
        return result.ec == std::errc() && result.ptr == p;
    }

    // A JSON number written as a plain whole number from 0 to UINT32_MAX.
    [[gnu::always_inline]] bool Whole(std::uint32_t& out) {
        SkipSpace();
        const char* p = at_;
        if (p >= end_ || !IsDigit(*p)) {
            return false;
        }
        std::uint64_t value = 0;
        if (*p == '0') {
            ++p;
        } else {
            int count = 0;
            for (; p < end_ && IsDigit(*p); ++p) {
                if (++count > 10) {
                    return false;
                }
                value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            }
        }
        // A fraction or exponent makes it another kind of number.
        if (p < end_ && (*p == '.' || *p == 'e' || *p == 'E')) {
            return false;
        }
        if (value > UINT32_MAX) {
            return false;
        }
        at_ = p;
        out = static_cast<std::uint32_t>(value);
        return true;
    }

private:
    // The common form in one pass, as Double gives it: digits with an
    // optional point, no exponent, at most 19 significant digits and 22 after
    // the point, so that the value is one exact product. False, with nothing
    // taken, for any other text.
    [[gnu::always_inline]] bool ShortDecimal(double& out) {
        if (!kExactProducts) {
            return false;
        }
        const char* p = at_;
        const bool minus = p < end_ && *p == '-';
        p += minus ? 1 : 0;
        if (p >= end_ || !IsDigit(*p)) {
            return false;
        }
        std::uint64_t significand = 0;
        int digits = 0;
        if (*p == '0') {
            ++p;
        } else {
            for (; p < end_ && IsDigit(*p); ++p, ++digits) {
                significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
            }
        }
        int fraction = 0;
        if (p < end_ && *p == '.') {
            ++p;
            if (p >= end_ || !IsDigit(*p)) {
                return false;
            }
            for (; p < end_ && IsDigit(*p); ++p, ++fraction) {
                significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
                digits += significand != 0 ? 1 : 0;
            }
        }
        if ((p < end_ && (*p == 'e' || *p == 'E')) || digits > 19 || fraction > 22 ||
            significand > (std::uint64_t{1} << 53)) {
            return false;
        }
        at_ = p;
        const double m = static_cast<double>(significand);
        // A whole number needs no division, which takes longer than the rest.
        const double d = fraction == 0 ? m : m / kPowersOfTen[fraction];
        out = minus ? -d : d;
        return true;
    }

    // Digits past the nineteenth only move the scale; such numbers go to the
    // full conversion.
    static void Accumulate(char c, std::uint64_t& significand, int& digits, int& scale,
                           bool fraction) {
        if (digits == 0 && c == '0') {
            scale -= fraction ? 1 : 0;
            return;
        }
        if (digits < 19) {
            significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
            scale -= fraction ? 1 : 0;
        } else {
            scale += fraction ? 0 : 1;
        }
        ++digits;
    }

    const char* at_;
    const char* end_;
};

}  // namespace scenereaders::json
