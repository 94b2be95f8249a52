// The support library: String and FilePath, number text, the debug log and
// the stopwatch.
#include <gtest/gtest.h>

#include "fake_platform.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "exportrun/exportrun.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"
#include "support/export_context.h"
#include "support/support.h"
#include "test_support.h"

namespace {

using support::FilePath;
using support::String;

// The result is a four-byte count and then the whole buffer, unused tail included, so comparing it
// shows the capacity and each byte behind the text.
std::string Bytes(const String& s) {
    std::ostringstream out;
    s.Write(out);
    return out.str();
}

// The count goes out low byte first whatever the machine's own order: 21 gives the bytes 15 00 00
// 00 in hex.
std::string CountBytes(std::uint32_t n) {
    std::string out(4, '\0');
    for (int k = 0; k < 4; ++k) {
        out[static_cast<std::size_t>(k)] = static_cast<char>((n >> (8 * k)) & 0xFFu);
    }
    return out;
}

// --- String ------------------------------------------------------------------

TEST(String, ShorterAssignmentKeepsBufferAndWritesZeroTail) {
    // Twenty letters and the NUL make the capacity of 21.
    String s("abcdefghijklmnopqrst");
    ASSERT_EQ(s.Capacity(), 21);
    s = "xyz";
    EXPECT_EQ(s.Capacity(), 21);
    EXPECT_STREQ(s.Text(), "xyz");
    // The count written is the capacity, not the length: 3 letters and 18 zeros fill the 21 bytes,
    // so nothing of the longer old text gets into a file.
    EXPECT_EQ(Bytes(s), CountBytes(21) + "xyz" + std::string(18, '\0'));
}

TEST(String, LongerAssignmentTakesExactBuffer) {
    String s("ab");
    s = "abcdefgh";
    // The old buffer held 3 bytes; the new one is sized for 8 letters and the NUL, with no spare
    // room for growth.
    EXPECT_EQ(s.Capacity(), 9);
    EXPECT_EQ(s.Length(), 8);
}

TEST(String, NullAssignmentFreesBufferAndEmptyStringsAgree) {
    String s("abc");
    // Null drops the buffer altogether, while Clear keeps it. Text() still gives an empty C
    // string, and the binary form shrinks to a count of 0 with nothing after it.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_EQ(Bytes(s), CountBytes(0));

    const String none;
    // A string without a buffer must equal an empty literal, a null pointer and a String made from
    // an empty literal, so callers need not tell these apart.
    EXPECT_TRUE(none == "");
    EXPECT_TRUE(none == static_cast<const char*>(nullptr));
    EXPECT_TRUE(none == String(""));
    EXPECT_EQ(none.Length(), 0);
    std::ostringstream out;
    out << none << '|';
    EXPECT_EQ(out.str(), "|");
}

TEST(String, AssigningOwnTextKeepsIt) {
    String s("hello world");
    s = s;
    EXPECT_STREQ(s.Text(), "hello world");
    // The source is the very buffer being assigned to. Zeroing it before the text is copied would
    // leave an empty string.
    s = s.Text();
    EXPECT_STREQ(s.Text(), "hello world");
    // A tail of its own buffer must survive the zeroing before the copy.
    s = s.Text() + 6;
    EXPECT_STREQ(s.Text(), "world");
    // Eleven characters and the NUL gave 12 bytes. The shorter tail stays in that buffer: 5
    // letters and 7 zeros.
    EXPECT_EQ(s.Capacity(), 12);
    EXPECT_EQ(Bytes(s), CountBytes(12) + "world" + std::string(7, '\0'));
}

TEST(String, CopiesOwnTheirBuffers) {
    String a("first");
    String b(a);
    // Changing a after the copy shows whether b shares its buffer; if it did, b would read FIRST
    // here already.
    a.ToUpper();
    EXPECT_STREQ(b.Text(), "first");
    b = a;
    EXPECT_NE(b.Text(), a.Text());
    EXPECT_TRUE(b == "FIRST");
}

TEST(String, AppendReallocatesUnlessStrictlySmallerThanCapacity) {
    String s("abcdefghij");  // capacity 11
    s = "abc";

    String inPlace(s);
    // The long text brings the capacity to 11 whatever size the copy took, and the short one then
    // leaves room to append in place.
    inPlace = "abcdefghij";
    inPlace = "abc";
    const char* before = inPlace.Text();
    inPlace += "123456";  // need 10 < 11
    EXPECT_EQ(inPlace.Text(), before);
    EXPECT_EQ(inPlace.Capacity(), 11);
    EXPECT_STREQ(inPlace.Text(), "abc123456");

    before = s.Text();
    s += "1234567";  // need 11, equal to the capacity
    // The sum is 3 + 7 + 1 = 11, which would just fit, but only a need below the capacity is
    // served in place. The new buffer has to be allocated while the old one is still held, or both
    // could get the same address.
    EXPECT_NE(s.Text(), before);
    EXPECT_EQ(s.Capacity(), 11);
    EXPECT_STREQ(s.Text(), "abc1234567");

    s += "";
    s += static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.Text(), "abc1234567");
}

TEST(String, AppendingItselfDoublesText) {
    String s("ab");
    // Two letters doubled need 5 bytes and the buffer has 3, so it is replaced while it is also
    // the source. The old buffer may be released only after its text has been copied.
    s += s;
    EXPECT_STREQ(s.Text(), "abab");
    s = "abcdefghijkl";
    s = "xy";
    // Here 5 bytes fit into 13 and the text grows in place. The first copied letter overwrites the
    // NUL that ends the source, so the length has to be taken before copying; a copy that looked
    // for the NUL as it went would run on.
    s += s.Text();  // in place
    EXPECT_STREQ(s.Text(), "xyxy");
}

TEST(String, ConcatenationAndCaseSensitiveComparison) {
    const String qob("qob");
    EXPECT_TRUE(qob + ".bak" == "qob.bak");
    EXPECT_TRUE("tank." + qob == "tank.qob");
    EXPECT_TRUE(qob + qob == "qobqob");
    EXPECT_TRUE(qob != "QOB");
    EXPECT_TRUE(qob != String("QOB"));
    // A prefix is not equal: the comparison has to reach the end of both texts.
    EXPECT_FALSE(qob == "qo");
}

TEST(String, MidLeftRightRanges) {
    const String s("abcdef");
    struct Case {
        const char* what;
        String result;
        const char* expected;
    };
    // The ranges are not symmetric: Left and Mid clamp a count past the end, while Right gives an
    // empty string for one. The extreme counts guard the arithmetic: 1 + INT_MAX and 6 - INT_MIN
    // both overflow an int, so the bounds have to be checked without forming such sums.
    const Case cases[] = {
        {"Mid negative start", s.Mid(-1, 2), ""},
        {"Mid start at length", s.Mid(6, 1), ""},
        {"Mid count 0", s.Mid(2, 0), ""},
        {"Mid negative count", s.Mid(2, -1), ""},
        {"Mid inside", s.Mid(2, 2), "cd"},
        {"Mid past end clamps", s.Mid(4, 10), "ef"},
        {"Mid huge count clamps", s.Mid(1, INT_MAX), "bcdef"},
        {"Left inside", s.Left(3), "abc"},
        {"Left past end clamps", s.Left(10), "abcdef"},
        {"Right inside", s.Right(2), "ef"},
        {"Right whole", s.Right(6), "abcdef"},
        {"Right past length", s.Right(7), ""},
        {"Right 0", s.Right(0), ""},
        {"Right negative", s.Right(-1), ""},
        {"Right INT_MIN", s.Right(INT_MIN), ""},
        {"Mid without buffer", String().Mid(0, 1), ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.result.Text(), c.expected) << c.what;
    }
}

TEST(String, CaseChangeTouchesAsciiLettersOnly) {
    // The two bytes above 0x7F are a lower and an upper case letter in Latin-1, so a case change
    // that followed such a locale would alter them. The hyphen also ends the second hex escape,
    // which would otherwise take in any hex digit after it.
    String s("aZ09_\xe4\xc4-q");
    s.ToUpper();
    EXPECT_STREQ(s.Text(), "AZ09_\xe4\xc4-Q");
    s.ToLower();
    EXPECT_STREQ(s.Text(), "az09_\xe4\xc4-q");
    String none;
    // With no buffer there is nothing to change, and none may be allocated for it.
    none.ToUpper();
    EXPECT_EQ(none.Capacity(), 0);
}

TEST(String, FindAndReverseFind) {
    const String s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    EXPECT_EQ(s.Find('x'), -1);
    // A string without a buffer is searched like an empty one and gives -1.
    EXPECT_EQ(String().ReverseFind('.'), -1);
}

TEST(String, ClearKeepsBuffer) {
    String s("abc");
    s.Clear();
    EXPECT_EQ(s.Capacity(), 4);
    EXPECT_EQ(s.Length(), 0);
    // The text is wiped, not just cut at its first byte: all 4 bytes are zero in the binary form.
    EXPECT_EQ(Bytes(s), CountBytes(4) + std::string(4, '\0'));
}

// --- String binary form --------------------------------------------------------

// A stream that cannot seek, as a pipe would be.
class UnseekableBuffer : public std::streambuf {
public:
    // The get area points into bytes_, so it is set only after the bytes have been moved there. No
    // seek function is overridden, and the base class answers each seek with failure; reading past
    // the last byte gives end of file.
    explicit UnseekableBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

private:
    std::string bytes_;
};

TEST(StringBinary, ReadsTheFormsOfAFile) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        const char* text;
        int capacity;
    };
    // The count covers the stored bytes, NUL included if there is one. With "qob" and its NUL the
    // capacity is 4; "abc" without a NUL has count 3 and gets one byte more, also 4. The bytes
    // after an inner NUL are read but are not part of the text. The strings with inner NULs are
    // built with an explicit length, since a plain literal would stop at the first one.
    const Case cases[] = {
        {"writer form", CountBytes(4) + std::string("qob\0", 4), true, "qob", 4},
        {"no NUL gets one", CountBytes(3) + "abc", true, "abc", 4},
        {"text ends at first NUL", CountBytes(5) + std::string("ab\0cd", 5), true, "ab", 5},
        {"count 0", CountBytes(0), true, "", 0},
        {"cut in the count", std::string("\x04\x00", 2), false, "", 0},
        {"cut in the text", CountBytes(10) + "abc", false, "", 0},
        {"count past limit", CountBytes(2000) + std::string(2000, 'x'), false, "", 0},
        {"count past the stream", CountBytes(0xFFFFFF00u) + "abcd", false, "", 0},
    };
    for (const Case& c : cases) {
        // The same bytes must give the same result whether or not the stream can tell its size by
        // seeking.
        for (bool seekable : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (seekable ? " (seekable)" : " (unseekable)"));
            std::istringstream seekStream(c.bytes);
            UnseekableBuffer pipe(c.bytes);
            std::istream pipeStream(&pipe);
            std::istream& in = seekable ? static_cast<std::istream&>(seekStream) : pipeStream;
            String s;
            // With a limit of 1000 the count of 2000 is refused although all its bytes are there,
            // while the count of 10 passes the limit and fails only when the text runs out after 3
            // bytes.
            EXPECT_EQ(s.Read(in, 1000), c.ok);
            EXPECT_STREQ(s.Text(), c.text);
            // A refused count leaves no buffer of its size behind.
            EXPECT_EQ(s.Capacity(), c.capacity);
        }
    }
}

TEST(StringBinary, HugeCountWithinLimitIsRefusedByStreamSize) {
    // The limit allows it, but the stream cannot hold it: no 2 GB buffer.
    for (bool seekable : {true, false}) {
        const std::string bytes = CountBytes(0x7FFFFFF0u) + std::string(16, 'x');
        std::istringstream seekStream(bytes);
        UnseekableBuffer pipe(bytes);
        std::istream pipeStream(&pipe);
        std::istream& in = seekable ? static_cast<std::istream&>(seekStream) : pipeStream;
        // A string that already has a buffer shows what a refused read does to it: the text is
        // emptied, but the 5 bytes for "keep" and its NUL stay.
        String s("keep");
        EXPECT_FALSE(s.Read(in, 0xFFFFFFFFu));
        EXPECT_STREQ(s.Text(), "");
        EXPECT_EQ(s.Capacity(), 5);
    }
}

TEST(StringBinary, ReadIntoLargerBufferZeroesTheTail) {
    String s("abcdefghij");
    std::istringstream in(CountBytes(3) + std::string("xy\0", 3));
    ASSERT_TRUE(s.Read(in));
    EXPECT_STREQ(s.Text(), "xy");
    // Three bytes are read into a buffer of 11, which is kept; the old letters behind them must be
    // zeroed, or they would turn up in the next Write.
    EXPECT_EQ(Bytes(s), CountBytes(11) + "xy" + std::string(9, '\0'));
}

TEST(StringBinary, WriteThenReadRoundTrips) {
    String original("abcdefghijklmnopqrst");
    original = "hey";
    std::stringstream io;
    original.Write(io);
    // Write puts out 4 + 21 bytes, and Read has to take exactly as many; one more or fewer would
    // spoil the word that follows.
    io << "after";
    String back;
    ASSERT_TRUE(back.Read(io));
    EXPECT_STREQ(back.Text(), "hey");
    // The count of 21 already includes the NUL, so no byte is added, and repeated saving and
    // loading does not make the buffer grow.
    EXPECT_EQ(back.Capacity(), 21);
    std::string rest;
    io >> rest;
    EXPECT_EQ(rest, "after");
}

// --- FilePath ----------------------------------------------------------------

TEST(FilePath, ExtensionAndTitle) {
    struct Case {
        const char* path;
        const char* extension;
        const char* title;
    };
    // The extension is whatever follows the last dot of the whole path, even a dot in a folder
    // name. The title is what lies between the last backslash before that dot and the dot itself:
    // "c:\my.dir\tank" is cut to "c:\my", which leaves "my". A forward slash does not separate, so
    // "c:/data/wall.tga" keeps its folders in the title.
    const Case cases[] = {
        {"c:\\data\\tank.qob", "qob", "tank"},
        {"c:\\data\\tank", "", "tank"},
        {"c:\\my.dir\\tank", "dir\\tank", "my"},
        {"tank.", "", "tank"},
        {"c:\\data\\wall.tga", "tga", "wall"},
        {"wall.final.tga", "tga", "wall.final"},
        {"c:\\data\\wall", "", "wall"},
        {"c:/data/wall.tga", "tga", "c:/data/wall"},
        {"", "", ""},
        {"c:\\data\\", "", ""},
        {".qob", "qob", ""},
    };
    for (const Case& c : cases) {
        const FilePath path(c.path);
        EXPECT_STREQ(path.Extension().Text(), c.extension) << c.path;
        EXPECT_STREQ(path.Title().Text(), c.title) << c.path;
    }
}

// --- Numbers as text ---------------------------------------------------------

std::string PrintfFixed(double value) {
    // The longest text is that of -DBL_MAX: a sign, 309 digits, the point and 6 decimals, 317
    // characters in all.
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

double FromBits(std::uint64_t bits) {
    double value;
    // Copying the bytes is the defined way to reinterpret them; reading the integer through a
    // double pointer would break the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(Numbers, FormatFixed6MatchesPrintf) {
    // Values such as 0.0000015 look like ties at the sixth decimal but have no exact binary form,
    // so the stored value decides which way they round. The largest and smallest doubles test the
    // full length of the digits and the complete loss of them.
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        0.1f,
        0.01f,
        3.40282347e+38f,
        -3.40282347e+38f,
        0.0000005,
        0.0000015,
        0.0000025,
        2.5e-7,
        1.0000005,
        999999.9999995,
        123456.789,
        1e15,
        1e16,
        1e22,
        1e300,
        DBL_MAX,
        -DBL_MAX,
        DBL_MIN,
        DBL_TRUE_MIN,
        -DBL_TRUE_MIN,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
    };
    for (double v : values) {
        EXPECT_EQ(support::FormatFixed6(v), PrintfFixed(v)) << v;
    }
    // These texts are fixed here, so they hold whatever the C library prints for the special
    // values.
    EXPECT_EQ(support::FormatFixed6(-0.0), "-0.000000");
    EXPECT_EQ(support::FormatFixed6(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(support::FormatFixed6(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(support::FormatFixed6(std::numeric_limits<double>::quiet_NaN()), "nan");

    // Bit patterns over the whole range, from a fixed generator.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 20000; ++i) {
        // This xorshift step never turns a nonzero state into zero, and the fixed seed makes a
        // failing value come up again on each run.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double v = FromBits(state);
        ASSERT_EQ(support::FormatFixed6(v), PrintfFixed(v)) << std::hexfloat << v;
        const float f = static_cast<float>(v);
        ASSERT_EQ(support::FormatFixed6(f), PrintfFixed(f)) << std::hexfloat << f;
    }
}

TEST(Numbers, ParseLeadingDoubleTakesLongestDecimalPrefix) {
    struct Case {
        const char* text;
        double expected;
    };
    // An exponent without digits is left out, so "1e+" is 1, and "3e2.5" stops at the second point
    // and gives 300. Unlike strtod, hex, inf and nan are not read. Range is judged on the whole
    // number: "0.0001e310" has too large an exponent by itself but is 1e306. An exponent of twenty
    // digits does not fit 64 bits, so it must saturate instead of wrapping round.
    const Case cases[] = {
        {"1.5", 1.5},
        {" \t\n\v\f\r2.25rest", 2.25},
        {"+.5", 0.5},
        {"-.5e", -0.5},
        {"7.", 7.0},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"1E-2x", 0.01},
        {"3e2.5", 300.0},
        {"000123.4500e1", 1234.5},
        {"1,5", 1.0},
        {"", 0.0},
        {".", 0.0},
        {"-", 0.0},
        {"+-1", 0.0},
        {"abc", 0.0},
        {"0x1A", 0.0},
        {"inf", 0.0},
        {"-infinity", 0.0},
        {"nan", 0.0},
        {"1e400", HUGE_VAL},
        {"-1e400", -HUGE_VAL},
        {"1.7976931348623159e308", HUGE_VAL},
        {"1e99999999999999999999", HUGE_VAL},
        {"0.0001e310", 1e306},
        {"1e-400", 0.0},
        {"1e-99999999999999999999", 0.0},
        {"0e99999", 0.0},
        {"4.9406564584124654e-324", DBL_TRUE_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::ParseLeadingDouble(c.text), c.expected) << '"' << c.text << '"';
    }
    // Negative zero compares equal to zero, so only the sign bit shows that the minus was kept,
    // also when the value underflows.
    EXPECT_TRUE(std::signbit(support::ParseLeadingDouble("-0")));
    EXPECT_TRUE(std::signbit(support::ParseLeadingDouble("-1e-400")));
    EXPECT_EQ(support::ParseLeadingDouble(nullptr), 0.0);
}

TEST(Numbers, ParseLeadingDoubleAgreesWithCLibraryOnDecimalText) {
    // The two texts near 2.47e-324 lie on either side of half the smallest double: the first
    // rounds up to it, the second down to zero. 9007199254740993 is 2^53 + 1, a tie that goes to
    // the even neighbour ending in 992. The long runs of zeros check that digits beyond the
    // double's precision still count towards the magnitude.
    std::vector<std::string> texts = {
        "0.1",
        "123456789012345678901234567890",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "2e-320",
        "1.0000000000000002",
        "9007199254740993",
        "0.30000000000000004441",
        "-7.25e-3",
        "3.40282347e+38",
        "1" + std::string(400, '0'),
        "0." + std::string(330, '0') + "1",
        "0." + std::string(300, '0') + "17",
    };
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 5000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double v = FromBits(state);
        // Infinities and NaNs are left out: strtod reads their names, while ParseLeadingDouble
        // gives 0 for them.
        if (std::isfinite(v)) {
            char text[64];
            // Seventeen significant digits are enough to identify any double.
            std::snprintf(text, sizeof text, "%.17g", v);
            texts.emplace_back(text);
        }
    }
    for (const std::string& text : texts) {
        ASSERT_EQ(support::ParseLeadingDouble(text.c_str()), std::strtod(text.c_str(), nullptr))
            << text;
    }
}

TEST(Numbers, ParseLeadingIntIsSaturatingAtoi) {
    struct Case {
        const char* text;
        int expected;
    };
    // Values out of range stop at the nearest limit, where atoi leaves the result undefined.
    // INT_MIN itself must still be read exactly, although its magnitude does not fit an int. A
    // blank after the sign or an x after the zero ends the number.
    const Case cases[] = {
        {"42abc", 42},
        {" \t\n\v\f\r-17", -17},
        {"+5", 5},
        {"1.9", 1},
        {"", 0},
        {"x1", 0},
        {"- 1", 0},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(support::ParseLeadingInt(c.text), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(support::ParseLeadingInt(nullptr), 0);
}

TEST(Numbers, DecimalCommaLocaleChangesNothing) {
    // The name is copied because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A failed call leaves the locale as it was, so skipping needs no restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    }
    const std::string fixed = support::FormatFixed6(1234.5);
    const double parsed = support::ParseLeadingDouble("2.75");
    const double comma = support::ParseLeadingDouble("2,75");
    // The locale belongs to the whole process, so it is put back before anything is checked;
    // otherwise the tests that compare with snprintf and strtod would run with a decimal comma.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(fixed, "1234.500000");
    EXPECT_EQ(parsed, 2.75);
    EXPECT_EQ(comma, 2.0);
}

// --- DebugLog and Timer ------------------------------------------------------

// Records the debugger output and serves a settable clock; nothing else is
// used by the log.
using testing_support::FakePlatform;

class DebugLogTest : public testing::Test {
protected:
    void SetUp() override { platform::Install(&fake); }
    // The log is closed while the platform is still installed, and the platform is taken out
    // before fake is destroyed, so the global pointer never outlives it.
    void TearDown() override {
        log.Close();
        platform::Install(nullptr);
    }

    FakePlatform fake;
    testing_support::TempDir dir;
    // An export's log over the installed platform, without a file at first.
    support::DebugLog log{exportrun::PlatformLogServices()};
};

TEST_F(DebugLogTest, LineBeforeOpenReachesDebuggerOutputOnly) {
    support::LogLine(log, "no file yet");
    EXPECT_FALSE(log.IsFileOpen());
    EXPECT_EQ(fake.debugOutput, std::vector<std::string>{"no file yet\n"});
}

TEST_F(DebugLogTest, LinesReachFileAsCrLfFlushedAndDebuggerAsOneString) {
    const std::string file = dir.File("ExportDebug.txt");
    log.Open(file.c_str());
    ASSERT_TRUE(log.IsFileOpen());

    // Text gathers in the stream until EndLine, which hands it to the debugger as one string; a
    // message may therefore be put together in several steps.
    log.Stream() << "Invalid FACE in GROUP  "
                 << "Box01" << '\n'
                 << std::flush;
    log.EndLine();
    // Read while the log still holds the file: every line is flushed.
    EXPECT_EQ(testing_support::ReadFile(file), "Invalid FACE in GROUP  Box01\r\n");

    log.Stream() << "two" << '\n' << "parts " << 15 << '\n' << std::flush;
    log.EndLine();
    EXPECT_EQ(testing_support::ReadFile(file),
              "Invalid FACE in GROUP  Box01\r\ntwo\r\nparts 15\r\n");
    // The second message has two lines but is one debugger string. Its line feeds stay bare there
    // and become CR LF only in the file.
    EXPECT_EQ(fake.debugOutput,
              (std::vector<std::string>{"Invalid FACE in GROUP  Box01\n", "two\nparts 15\n"}));
}

TEST_F(DebugLogTest, ReopeningStartsAFreshFile) {
    const std::string file = dir.File("ExportDebug.txt");
    log.Open(file.c_str());
    support::LogLine(log, "first export");
    // The second Open comes without a Close: it has to let go of the first file and empty it.
    log.Open(file.c_str());
    support::LogLine(log, "second export");
    EXPECT_EQ(testing_support::ReadFile(file), "second export\r\n");
}

TEST_F(DebugLogTest, OpenFailureGoesToDebuggerAndClosesTheOldFile) {
    const std::string good = dir.File("ExportDebug.txt");
    log.Open(good.c_str());
    support::LogLine(log, "kept");

    // The folder "missing" does not exist and the log does not create it, which makes the open
    // fail.
    const std::string bad = dir.File("missing/ExportDebug.txt");
    log.Open(bad.c_str());
    EXPECT_FALSE(log.IsFileOpen());
    support::LogLine(log, "after");
    // The old file is closed although no new one took its place, so neither the error message nor
    // "after" is added to it.
    EXPECT_EQ(testing_support::ReadFile(good), "kept\r\n");
    EXPECT_EQ(
        fake.debugOutput,
        (std::vector<std::string>{"kept\n", "Unable to open the file [" + bad + "]\n", "after\n"}));
}

TEST_F(DebugLogTest, OverlongLineIsCutButKeepsItsLineFeedAndTheNextLine) {
    support::LogLine(log, std::string(5000, 'x'));
    support::LogLine(log, "next");
    ASSERT_EQ(fake.debugOutput.size(), 2u);
    // A line holds at most 4095 characters with its line feed: 4094 of the 5000 are kept, and the
    // other 906 are dropped, not carried over into the next line.
    EXPECT_EQ(fake.debugOutput[0], std::string(4094, 'x') + "\n");
    EXPECT_EQ(fake.debugOutput[1], "next\n");

    // Exactly 4095 characters with the line feed still fit whole.
    fake.debugOutput.clear();
    support::LogLine(log, std::string(4094, 'y'));
    EXPECT_EQ(fake.debugOutput.at(0), std::string(4094, 'y') + "\n");
}

TEST_F(DebugLogTest, TimerReportsClockDifferenceModulo2To32) {
    support::Timer fresh(log);
    // A timer that was never started reports 0 and not a time since some arbitrary clock value.
    fresh.Report("fresh");

    fake.clock = 100;
    support::Timer t(log);
    t.Start();
    fake.clock = 500;
    // Report shows what Stop has stored and does not read the clock itself, so the 400 msec since
    // Start do not appear.
    t.Report("started");  // no Stop yet

    // The clock wraps between Start and Stop: 16 msec up to zero and 5 after it make 21, which
    // unsigned 32-bit subtraction gives with no special case.
    fake.clock = 0xFFFFFFF0u;
    t.Start();
    fake.clock = 5;
    t.Stop();
    EXPECT_EQ(t.Elapsed(), 21u);
    t.Report("\t\tWeldVertices()");

    EXPECT_EQ(fake.debugOutput,
              (std::vector<std::string>{"fresh took 0 msec.\n", "started took 0 msec.\n",
                                        "\t\tWeldVertices() took 21 msec.\n"}));
}

}  // namespace

// A warning reaches the user, the debug log and the run's list; on POSIX it is
// printed to the error stream even when the run is quiet.
TEST(ExportWarnings, ReachTheUserTheLogAndTheList) {
    std::ostringstream out, err;
    platform::posix::PosixSettings settings;
    settings.quiet = true;
    settings.out = &out;
    settings.err = &err;
    platform::posix::PosixPlatform services(settings);
    platform::Install(&services);
    std::vector<std::string> logged;
    support::LogServices logServices;
    // This log gets its own debugger output in place of the platform's, so its lines are collected
    // apart from what the platform prints.
    logServices.debugOutput = [&logged](const char* text) { logged.emplace_back(text); };
    support::DebugLog log(logServices);
    exportrun::PlatformFeedback feedback(nullptr, nullptr);
    std::vector<support::ExportWarning> warnings;
    // The context only points to the log, the feedback and the list, so all three are declared
    // before it and outlive it.
    support::ExportContext context;
    context.log = &log;
    context.feedback = &feedback;
    context.warnings = &warnings;

    context.Warn("weld-removed-faces", "welding removed 90 of 100 faces");
    // The platform is a local object, so it is uninstalled before the test ends and leaves no
    // pointer to it behind.
    platform::Install(nullptr);

    EXPECT_EQ(err.str(), "orvend: warning: welding removed 90 of 100 faces\n");
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(warnings.size(), 1u);
    // The code is kept apart from the text: it appears in the list, but not in the line printed
    // for the user.
    EXPECT_EQ(warnings[0].code, "weld-removed-faces");
    EXPECT_EQ(warnings[0].text, "welding removed 90 of 100 faces");
}
