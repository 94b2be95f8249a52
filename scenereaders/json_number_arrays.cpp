#include "scenereaders/json_number_arrays.h"
#include "scenereaders/scenereaders.h"
#include "scenereaders/json_text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

// The Windows build's thread model has no std::thread; it reads every array
// as the parser meets it.
#if !defined(_WIN32)
#include <future>
#define ORVEND_ARRAYS_AHEAD 1
#endif

namespace scenereaders::json {

namespace {

// Exact powers of ten: a significand below 2^53 times or over one of them is
// a single correctly rounded operation, the same double the full conversion
// gives. Needs double arithmetic without wider intermediates.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool kExactProducts = true;
#else
constexpr bool kExactProducts = false;
#endif

// Numbers longer than this, or with more than two exponent digits, are left
// to the document parser, which has limits of its own for them.
constexpr std::size_t kLongestNumber = 40;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Scanner {
public:
    Scanner(const char* at, const char* end) : at_(at), end_(end) {}

    const char* At() const { return at_; }

    void SkipSpace() {
        while (at_ < end_ && IsSpace(*at_)) {
            ++at_;
        }
    }

    bool Take(char c) {
        SkipSpace();
        if (at_ < end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // A JSON number as the document parser would give its double value.
    // Inlined into the loops of the arrays whatever its other callers: called,
    // it costs the big arrays a seventh of their time.
    [[gnu::always_inline]] bool Double(double& out) {
        SkipSpace();
        if (ShortDecimal(out)) {
            return true;
        }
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
    bool Whole(std::uint32_t& out) {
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
    bool ShortDecimal(double& out) {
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
        const double d = m / kPowersOfTen[fraction];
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

// [[x, y, z], …]: three numbers each, all in float range.
// Sheds the text an array's read has passed, a step at a time; a cost of one
// comparison an entry, and none without pages.
class Shedder {
public:
    static constexpr std::size_t kStep = std::size_t{1} << 18;

    Shedder(TextPages* pages, const char* from) : pages_(pages), from_(from), next_(from + kStep) {}
    void Passed(const char* at) {
        if (pages_ != nullptr && at >= next_) {
            pages_->Shed(from_, at);
            from_ = at;
            next_ = at + kStep;
        }
    }

private:
    TextPages* pages_;
    const char* from_;
    const char* next_;
};

bool ScanPoints(Scanner& s, NumberArray& out, Shedder& shed) {
    if (s.Take(']')) {
        return true;
    }
    do {
        if (!s.Take('[')) {
            return false;
        }
        float c[3];
        for (int k = 0; k < 3; ++k) {
            double d = 0.0;
            if ((k > 0 && !s.Take(',')) || !s.Double(d) || !FloatOf(d, c[k])) {
                return false;
            }
        }
        if (!s.Take(']')) {
            return false;
        }
        out.points.emplace_back(c[0], c[1], c[2]);
        shed.Passed(s.At());
    } while (s.Take(','));
    return s.Take(']');
}

// [[a, b, c], [a, b, c, smoothing], [a, b, c, smoothing, materialId], …].
bool ScanFaces(Scanner& s, NumberArray& out, Shedder& shed) {
    if (s.Take(']')) {
        return true;
    }
    std::uint32_t highest = 0;
    do {
        if (!s.Take('[')) {
            return false;
        }
        // Read in place: a face put together on the stack and copied in
        // costs more than the reading of its numbers.
        host::MeshFace& face = out.faces.emplace_back();
        for (int k = 0; k < 3; ++k) {
            if ((k > 0 && !s.Take(',')) || !s.Whole(face.v[k])) {
                return false;
            }
            highest = highest > face.v[k] ? highest : face.v[k];
        }
        if (s.Take(',')) {
            if (!s.Whole(face.smoothingGroups)) {
                return false;
            }
            if (s.Take(',')) {
                std::uint32_t id = 0;
                if (!s.Whole(id) || id > 65535) {
                    return false;
                }
                face.flags = id << 16;
            }
        }
        if (!s.Take(']')) {
            return false;
        }
        shed.Passed(s.At());
    } while (s.Take(','));
    out.indexLimit = std::uint64_t{highest} + 1;
    return s.Take(']');
}

// [[a, b, c], …].
bool ScanTextureFaces(Scanner& s, NumberArray& out, Shedder& shed) {
    if (s.Take(']')) {
        return true;
    }
    std::uint32_t highest = 0;
    do {
        host::TextureFace face;
        if (!s.Take('[')) {
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            if ((k > 0 && !s.Take(',')) || !s.Whole(face.t[k])) {
                return false;
            }
            highest = highest > face.t[k] ? highest : face.t[k];
        }
        if (!s.Take(']')) {
            return false;
        }
        out.textureFaces.push_back(face);
        shed.Passed(s.At());
    } while (s.Take(','));
    out.indexLimit = std::uint64_t{highest} + 1;
    return s.Take(']');
}

}  // namespace

bool ReadDouble(const char*& at, const char* end, double& out) {
    Scanner s(at, end);
    if (!s.Double(out)) {
        return false;
    }
    at = s.At();
    return true;
}

bool ShapeOfKey(std::string_view key, ArrayShape& shape) {
    if (key == "vertices" || key == "textureVertices") {
        shape = ArrayShape::kPoints;
    } else if (key == "faces") {
        shape = ArrayShape::kFaces;
    } else if (key == "textureFaces") {
        shape = ArrayShape::kTextureFaces;
    } else {
        return false;
    }
    return true;
}

const char* ReadNumberArray(ArrayShape shape, const char* begin, const char* at, const char* end,
                            NumberArray& out, TextPages* pages) {
    Scanner s(at, end);
    if (!s.Take(':')) {
        return nullptr;
    }
    s.SkipSpace();
    const char* const start = s.At();
    if (!s.Take('[')) {
        return nullptr;
    }
    out = NumberArray();
    out.offset = static_cast<std::size_t>(start - begin);
    out.shape = shape;
    // Room for as many entries as there are opening brackets up to the next
    // quotation mark (the next key; the arrays hold none), less the array's
    // own: the array is made once, at about its size, where doubling would
    // leave a trail of freed smaller copies behind.
    const void* quote = std::memchr(start, '"', static_cast<std::size_t>(end - start));
    const char* const reach = quote ? static_cast<const char*>(quote) : end;
    // An entry takes eight bytes at least ("[0,0,0],"), which bounds the room
    // by the text's length whatever brackets it holds.
    // A small array takes that bound as it is: counting costs more there than
    // the few entries of room it saves.
    constexpr std::size_t kCountedSpan = 1024;
    const auto span = static_cast<std::size_t>(reach - start);
    const auto room =
        span < kCountedSpan
            ? (span + 1) / 8
            : std::min(static_cast<std::size_t>(std::count(start, reach, '[') - 1), (span + 1) / 8);
    bool read = false;
    Shedder shed(span < Shedder::kStep ? nullptr : pages, start);
    switch (shape) {
        case ArrayShape::kPoints:
            out.points.reserve(room);
            read = ScanPoints(s, out, shed);
            break;
        case ArrayShape::kFaces:
            out.faces.reserve(room);
            read = ScanFaces(s, out, shed);
            break;
        case ArrayShape::kTextureFaces:
            out.textureFaces.reserve(room);
            read = ScanTextureFaces(s, out, shed);
            break;
    }
    return read ? s.At() : nullptr;
}

struct ArraysAhead::Ahead {
    const char* at = nullptr;
    const char* stop = nullptr;
    NumberArray array;
#if defined(ORVEND_ARRAYS_AHEAD)
    std::future<void> read;
#endif
};

namespace {

// The '[' of the value behind a key that ends at at, if the value is an
// array that runs on for at least ArraysAhead::kBytes before the next
// quotation mark, or null; next is then that mark, or end.
const char* BigArrayBehind(const char* at, const char* end, const char*& next) {
    Scanner s(at, end);
    if (!s.Take(':')) {
        return nullptr;
    }
    s.SkipSpace();
    const char* open = s.At();
    if (open >= end || *open != '[') {
        return nullptr;
    }
    const void* quote = std::memchr(open, '"', static_cast<std::size_t>(end - open));
    next = quote ? static_cast<const char*>(quote) : end;
    return static_cast<std::size_t>(next - open) >= ArraysAhead::kBytes ? open : nullptr;
}

}  // namespace

ArraysAhead::ArraysAhead(const char* begin, const char* end, TextPages* pages)
    : begin_(begin), end_(end), pages_(pages) {}

// Waits for every thread still reading, taken or not.
ArraysAhead::~ArraysAhead() = default;

void ArraysAhead::StartFrom(ArrayShape shape, const char* at) {
#if defined(ORVEND_ARRAYS_AHEAD)
    // A few threads at once at most; the arrays past them are read as the
    // parser meets them.
    constexpr int kThreads = 6;
    for (int started = 0; started < kThreads; ++started) {
        const char* next = nullptr;
        if (BigArrayBehind(at, end_, next) == nullptr) {
            return;
        }
        auto ahead = std::make_unique<Ahead>();
        Ahead& a = *ahead;
        a.at = at;
        try {
            a.read = std::async(std::launch::async, [&a, shape, this] {
                a.stop = ReadNumberArray(shape, begin_, a.at, end_, a.array, pages_);
            });
        } catch (const std::system_error&) {
            return;  // no thread to be had
        }
        ahead_.push_back(std::move(ahead));
        // The next quotation mark opens the next key, if the mesh goes on
        // with another big array.
        if (next >= end_) {
            return;
        }
        const char* close = next + 1;
        while (close < end_ && *close != '"') {
            close += *close == '\\' ? 2 : 1;
        }
        if (close >= end_ ||
            !ShapeOfKey(std::string_view(next + 1, static_cast<std::size_t>(close - next - 1)),
                        shape)) {
            return;
        }
        at = close + 1;
    }
#else
    (void)shape;
    (void)at;
#endif
}

const char* ArraysAhead::Read(ArrayShape shape, const char* at, NumberArray& out) {
    while (next_ < ahead_.size() && ahead_[next_]->at < at) {
        ++next_;
    }
    if (next_ == ahead_.size()) {
        const char* next = nullptr;
        if (BigArrayBehind(at, end_, next) != nullptr) {
            StartFrom(shape, at);
        }
    }
    if (next_ < ahead_.size() && ahead_[next_]->at == at) {
        Ahead& a = *ahead_[next_++];
#if defined(ORVEND_ARRAYS_AHEAD)
        a.read.get();  // passes on what the read threw (out of memory)
#endif
        out = std::move(a.array);
        return a.stop;
    }
    return ReadNumberArray(shape, begin_, at, end_, out, pages_);
}

}  // namespace scenereaders::json
