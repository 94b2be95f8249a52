// The support library: the exporter's own string and path classes, number
// text in a locale-independent form, the debug log and the stopwatch.
#pragma once

#include <cstdint>
#include <functional>
#include <fstream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace support {

// --- String ------------------------------------------------------------------

// NUL-terminated ANSI text in a heap buffer that only grows.
//
// Without a buffer the text is empty. Assigning reuses the buffer when the new
// text and its NUL fit; otherwise a buffer of exactly length + 1 bytes is taken.
// Before a copy the whole buffer is zeroed, so the bytes behind the text are
// zero; the binary form writes the whole buffer.
class String {
public:
    String() = default;
    String(const char* text);  // NOLINT: implicit, as text is used everywhere
    String(const String& other);
    virtual ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator+=(const char* text);
    String& operator+=(const String& other);

    friend String operator+(const String& a, const char* b);
    friend String operator+(const char* a, const String& b);
    friend String operator+(const String& a, const String& b);

    bool operator==(const char* text) const;
    bool operator==(const String& other) const;
    bool operator!=(const char* text) const;
    bool operator!=(const String& other) const { return !(*this == other); }

    // The text; "" without a buffer (never null).
    const char* Text() const;
    int Length() const;
    // Bytes in the buffer, NUL included; 0 without a buffer.
    int Capacity() const { return capacity_; }
    // Zeroes the buffer, keeping it.
    void Clear();

    String Left(int n) const;
    String Right(int n) const;
    // count characters from start; empty when start is negative, not below the
    // length, or count is 0. A range past the end is clamped to the end.
    String Mid(int start, int count) const;

    // ASCII letters only, in place.
    void ToUpper();
    void ToLower();

    // Index of the last c, or −1.
    int ReverseFind(char c) const;
    // Index of the first c, or −1.
    int Find(char c) const;

    // Binary form: a 32-bit little-endian count equal to the capacity, then the
    // whole buffer.
    void Write(std::ostream& out) const;
    // Reads the binary form. Returns false when the stream ends early, or the
    // count exceeds limit or the bytes the stream still holds (so a damaged
    // count never costs a buffer of its size); the String then holds the
    // empty text.
    bool Read(std::istream& in, std::uint32_t limit = 1u << 20);

private:
    void Assign(const char* text, std::size_t length);

    char* buffer_ = nullptr;
    int capacity_ = 0;
};

std::ostream& operator<<(std::ostream& out, const String& s);

// A String with the path operations of an export. Only the backslash
// separates folders.
class FilePath : public String {
public:
    using String::String;
    FilePath() = default;
    FilePath(const String& s) : String(s) {}  // NOLINT
    ~FilePath() override;
    FilePath& operator=(const char* text) {
        String::operator=(text);
        return *this;
    }

    // The text after the last dot of the whole path; empty without a dot.
    String Extension() const;
    // The text before the last dot (or all of it), then after its last
    // backslash (or all of it).
    String Title() const;
};

// --- Numbers as text ---------------------------------------------------------

// The value as "%f" prints it (six decimals), whatever the process locale.
std::string FormatFixed6(double value);
// Leading white space skipped, the longest valid decimal number at the start
// taken (sign, digits, point, digits, exponent), 0.0 when there is none; the
// process locale plays no part. Values past the double range give ±HUGE_VAL.
double ParseLeadingDouble(const char* text);
// The C library's atoi on a decimal prefix: sign and digits, the rest ignored;
// 0 when there is none. Out-of-range values saturate.
int ParseLeadingInt(const char* text);
// A double as a float, rounded as IEEE round-to-nearest does: past the float
// range it becomes ±infinity (never undefined behaviour), NaN stays NaN.
float NarrowToFloat(double value);
// The number at the start of text (ParseLeadingDouble) as a float;
// 0.0 for text without one. text may be null.
float ParseFloatText(const char* text);

// --- DebugLog ----------------------------------------------------------------

// Writes bytes to the log's open file; it owns the file, closed when the
// writer is destroyed.
using LogFileWriter = std::function<void(const char* data, std::size_t size)>;

// What the log needs of the system: where its lines go for a debugger, the
// millisecond clock its timers read, and the opening of its file, created or
// truncated and never through a link at its name (an empty writer when it
// cannot be opened). The front end passes the platform's services in; any
// may be empty (no output, a clock at 0, the file opened by the standard
// library).
struct LogServices {
    std::function<void(const char*)> debugOutput;
    std::function<std::uint32_t()> clock;
    std::function<LogFileWriter(const char* fileName)> openFile;
};

// The debug log of an export. Every line goes to the log file (a line feed is
// written as CR LF) and to the debugger output. A line is written as
//   log.Stream() << parts << '\n' << std::flush; log.EndLine();
class DebugLog {
public:
    explicit DebugLog(LogServices services = {});

    // Points the log at a file, truncating it. On failure the line
    // "Unable to open the file [name]" reaches the debugger output only.
    void Open(const char* fileName);
    // The stream into the line buffer (4096 bytes; a longer line is cut).
    std::ostream& Stream() { return stream_; }
    // Hands the buffered line on and empties the buffer.
    void EndLine();
    bool IsFileOpen() const { return static_cast<bool>(file_); }
    // Closes the file (the library's unload does this too).
    void Close();

    // The clock's milliseconds (wrapping at 2^32), 0 without a clock.
    std::uint32_t Milliseconds() const { return services_.clock ? services_.clock() : 0; }

    ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

private:
    LogServices services_;

    // A fixed line buffer that never allocates.
    class LineBuffer : public std::streambuf {
    public:
        LineBuffer();
        void Rewind();
        // The text written since the last Rewind, NUL-terminated. A line cut
        // at the buffer's end keeps its final line feed.
        const char* Terminate();

    protected:
        int_type overflow(int_type c) override;

    private:
        static constexpr int kSize = 4096;
        char data_[kSize];
        bool cut_ = false;
    };

    LineBuffer lineBuffer_;
    std::ostream stream_;
    // Line feeds are written as CR LF by hand so that the file is the same
    // on every platform. Empty while no file is open.
    LogFileWriter file_;
};

// Writes one whole line to the log: text, a line feed, EndLine.
void LogLine(DebugLog& log, const std::string& text);

// --- Timer -------------------------------------------------------------------

// A millisecond stopwatch on the log's clock (wraps at 2^32 ms) that reports
// into the log.
class Timer {
public:
    explicit Timer(DebugLog& log) : log_(&log) {}
    void Start();
    void Stop();
    // label " took " (stop − start mod 2^32) " msec." as a log line.
    void Report(const char* label) const;

    std::uint32_t Elapsed() const { return stop_ - start_; }

private:
    DebugLog* log_;
    std::uint32_t start_ = 0;
    std::uint32_t stop_ = 0;
};

// --- RandomSource --------------------------------------------------------------

// A small generator of our own (PCG32): one seed gives the same sequence on
// every platform and compiler, which no library distribution promises.
class RandomSource {
public:
    static constexpr std::uint32_t kDefaultSeed = 1;

    explicit RandomSource(std::uint32_t seed = kDefaultSeed);

    // Restarts the sequence; any value is a valid seed.
    void Seed(std::uint32_t seed);
    std::uint32_t NextUInt32();
    // Uniform in [0, 1): the top 24 bits of NextUInt32() × 2^-24.
    float NextFloat();

private:
    std::uint64_t state_ = 0;
};

// --- Text files ----------------------------------------------------------------

// How ReadTextFile ended: read; not opened (missing, unreadable); refused, with
// the reason ("is a folder", "is a device", "is a FIFO", "is too large").
enum class TextFileRead { Read, Unopened, Refused };

// The bytes of the regular file at path, never more than its size when
// checked (nor past 256 MiB), so that a device or a growing file cannot make
// the read go on for ever.
TextFileRead ReadTextFile(const std::string& path, std::string& text, std::string& reason);

}  // namespace support
