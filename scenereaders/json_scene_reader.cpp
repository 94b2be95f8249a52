// The JSON scene reader: one orvend-scene file → one MemoryScene.
//
// A scene in the plain form is read straight from its text
// (json_scene_direct.cpp). Any other text, faulty ones among them, is parsed
// once into a RapidJSON document (iteratively, so nesting
// depth costs heap, not stack), the mesh arrays straight into their vectors
// on the way (json_number_arrays.h), and the document is walked with
// explicit stacks. Any fault ends the read with the JSON path of the value at
// fault; paths are built only then, from small links kept on the way down.
//
// This file holds the reading of the text; the walk of the document is in
// json_scene_nodes.cpp and the files beside it (json_scene_reader.h).
#include "scenereaders/json_scene_reader.h"
#include "scenereaders/json_scene_direct.h"

#include <rapidjson/reader.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace scenereaders {

namespace {

using json::Value;

// Numbers come as their text and are converted by NumberValue: the parser's
// own full-precision conversion reads outside its table of powers for a
// number with hundreds of zeros after the point ("0.000…01").
constexpr unsigned kParseFlags = rapidjson::kParseFullPrecisionFlag |
                                 rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

// The power of ten of the first significant digit of a number's text; only
// its sign is used, for numbers past the range of a double.
long long LeadingPowerOfTen(std::string_view text) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t integerStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    long long lead = 0;
    if (text[integerStart] != '0') {
        lead = static_cast<long long>(i - integerStart) - 1;
    } else if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] == '0') {
            ++j;
        }
        lead = -static_cast<long long>(j - i);
    }
    const std::size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        const bool negative = k < text.size() && text[k] == '-';
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
            ++k;
        }
        long long exponent = 0;
        for (; k < text.size() && exponent < 1000000000; ++k) {
            exponent = exponent * 10 + (text[k] - '0');
        }
        lead += negative ? -exponent : exponent;
    }
    return lead;
}

// The value the parser's events give for a number's text, which the parser
// has checked against the JSON grammar (and found not too big): integers as
// the narrowest of its integer events, "-0" as the double it is (the parser
// would give the integer 0), the rest correctly rounded.
Value NumberValue(std::string_view text) {
    const bool minus = text[0] == '-';
    if (text.find_first_of(".eE") == std::string_view::npos) {
        std::uint64_t magnitude = 0;
        const char* digits = text.data() + (minus ? 1 : 0);
        if (std::from_chars(digits, text.data() + text.size(), magnitude).ec == std::errc()) {
            if (!minus) {
                return magnitude <= UINT32_MAX ? Value(static_cast<unsigned>(magnitude))
                                               : Value(magnitude);
            }
            if (magnitude == 0) {
                return Value(-0.0);
            }
            if (magnitude <= 0x80000000u) {
                return Value(static_cast<int>(-static_cast<std::int64_t>(magnitude)));
            }
            if (magnitude <= 0x8000000000000000u) {
                return Value(static_cast<std::int64_t>(~magnitude + 1));
            }
        }
    }
    double d = 0.0;
    if (std::from_chars(text.data(), text.data() + text.size(), d).ec ==
        std::errc::result_out_of_range) {
        d = LeadingPowerOfTen(text) >= 0 ? HUGE_VAL : 0.0;
        d = minus ? -d : d;
    }
    return Value(d);
}

// The text as the parser reads it, without a terminating NUL (the end reads
// as one, and so does a NUL in the text, as for the parser's own streams).
// Where a mesh array was read straight from the text, the stream gives `""`
// in its place, then goes on behind it; offsets stay those of the text.
class SceneStream {
public:
    using Ch = char;

    explicit SceneStream(std::string_view text)
        : head_(text.data()), src_(head_), end_(head_ + text.size()), textEnd_(end_) {}

    // One comparison a character; the end of a part is left to Boundary.
    Ch Peek() { return src_ != end_ ? *src_ : Boundary(); }
    Ch Take() {
        if (src_ != end_ || Boundary() != '\0') {
            return *src_++;
        }
        return '\0';
    }
    std::size_t Tell() const {
        return static_cast<std::size_t>(state_ == State::kEmptyString ? gap_ + (src_ - kEmpty)
                                                                      : src_ - head_);
    }

    // Where the parser is in the text; null inside a given `""`.
    const char* Here() const { return state_ == State::kText ? src_ : nullptr; }
    const char* Head() const { return head_; }
    const char* End() const { return textEnd_; }

    // The text on up to array, then `""`, then the text from resume.
    void ReplaceArray(const char* array, const char* resume) {
        end_ = array;
        resume_ = resume;
        state_ = State::kBeforeArray;
    }

    // Parts of the stream interface that only writing parsers use.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

private:
    enum class State : std::uint8_t { kText, kBeforeArray, kEmptyString };
    static constexpr char kEmpty[] = "\"\"";

    // At the end of a part: goes on to the next one and gives its first
    // character, or '\0' at the end of the text.
    Ch Boundary() {
        while (src_ == end_ && state_ != State::kText) {
            if (state_ == State::kBeforeArray) {
                gap_ = static_cast<std::size_t>(src_ - head_);
                src_ = kEmpty;
                end_ = kEmpty + 2;
                state_ = State::kEmptyString;
            } else {
                src_ = resume_;
                end_ = textEnd_;
                state_ = State::kText;
            }
        }
        return src_ != end_ ? *src_ : '\0';
    }

    const char* head_;
    const char* src_;
    const char* end_;  // of the current part
    const char* textEnd_;
    const char* resume_ = nullptr;
    std::size_t gap_ = 0;  // offset of the replaced array
    State state_ = State::kText;
};

// Passes the parser's events on to the document, but gives "-0" as the
// double it is: the parser reports it as the integer 0 (its only call of
// Int with 0), and a float field would lose the sign. With arrays, the value
// of each mesh key is read straight from the text where it has the plain
// form, into arrays; the document gets an empty string that points at it.
class SceneHandler {
public:
    SceneHandler(rapidjson::Document& document, SceneStream& stream,
                 std::vector<json::NumberArray>* arrays, json::ArraysAhead* ahead)
        : d_(document), stream_(stream), arrays_(arrays), ahead_(ahead) {}

    bool Null() { return d_.Null(); }
    bool Bool(bool b) { return d_.Bool(b); }
    bool Int(int i) { return i == 0 ? d_.Double(-0.0) : d_.Int(i); }
    bool Uint(unsigned i) { return d_.Uint(i); }
    bool Int64(std::int64_t i) { return d_.Int64(i); }
    bool Uint64(std::uint64_t i) { return d_.Uint64(i); }
    bool Double(double x) { return d_.Double(x); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool /*copy*/) {
        Value number = NumberValue(std::string_view(text, length));
        if (number.IsDouble()) {
            return d_.Double(number.GetDouble());
        }
        if (number.IsInt()) {
            return d_.Int(number.GetInt());
        }
        if (number.IsUint()) {
            return d_.Uint(number.GetUint());
        }
        return number.IsInt64() ? d_.Int64(number.GetInt64()) : d_.Uint64(number.GetUint64());
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        if (replaced_ != nullptr) {
            const char* at = replaced_;
            replaced_ = nullptr;
            return d_.String(at, 0, false);
        }
        return d_.String(text, length, copy);
    }
    bool StartObject() { return d_.StartObject(); }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        json::ArrayShape shape;
        const char* here = stream_.Here();
        if (arrays_ != nullptr && here != nullptr &&
            json::ShapeOfKey(std::string_view(text, length), shape) &&
            WrittenPlainly(here, text, length)) {
            json::NumberArray array;
            if (const char* stop = ahead_->Read(shape, here, array)) {
                const char* open = stream_.Head() + array.offset;
                stream_.ReplaceArray(open, stop);
                replaced_ = open + 1;
                arrays_->push_back(std::move(array));
            }
        }
        return d_.Key(text, length, copy);
    }
    bool EndObject(rapidjson::SizeType count) { return d_.EndObject(count); }
    bool StartArray() { return d_.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return d_.EndArray(count); }

private:
    // Whether the key that ends at here stands in the text as it reads, with
    // no escape: a key written with one is read by the parser alone, which
    // the tests compare with.
    bool WrittenPlainly(const char* here, const char* key, std::size_t length) const {
        const std::size_t before = static_cast<std::size_t>(here - stream_.Head());
        return before >= length + 2 && here[-1] == '"' &&
               here[-2 - static_cast<std::ptrdiff_t>(length)] == '"' &&
               std::memcmp(here - 1 - length, key, length) == 0;
    }

    rapidjson::Document& d_;
    SceneStream& stream_;
    std::vector<json::NumberArray>* arrays_;
    json::ArraysAhead* ahead_;
    const char* replaced_ = nullptr;  // the next string's place, for a replaced array
};

// Parses the text into a document (Document::Populate), with the mesh
// arrays into arrays where it is given. With kParseStopWhenDoneFlag in
// flags, the text may go on behind the value; consumed says how far it went.
template <unsigned flags = kParseFlags>
struct SceneParse {
    std::string_view text;
    std::vector<json::NumberArray>* arrays;
    rapidjson::ParseResult result;
    std::size_t consumed = 0;

    bool operator()(rapidjson::Document& document) {
        SceneStream stream(text);
        json::ArraysAhead ahead(text.data(), text.data() + text.size());
        SceneHandler handler(document, stream, arrays, &ahead);
        rapidjson::Reader reader;
        result = reader.Parse<flags>(stream, handler);
        consumed = stream.Tell();
        return !result.IsError();
    }
};

// The whole of file into text; on a read error the file's error flag is set.
void ReadWhole(std::FILE* file, std::string& text) {
    char chunk[1 << 16];
    std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    text.assign(chunk, got);
    if (got < sizeof chunk) {
        return;
    }
    // A bigger file: its size, where it has one, lets the rest come in one
    // read. Only asked after a first read worked (a folder reports a size).
    const long here = std::ftell(file);
    if (here > 0 && std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (std::fseek(file, here, SEEK_SET) != 0) {
            return;
        }
        if (end > here) {
            const auto start = static_cast<std::size_t>(here);
            text.resize(static_cast<std::size_t>(end));
            got = std::fread(text.data() + start, 1, text.size() - start, file);
            text.resize(start + got);
        }
    }
    // Files that grew, or have no size (pipes), are read on to their end.
    while (!std::ferror(file) && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
}

// One read of text (without its byte order mark). readAhead says on return
// whether arrays were read straight from the text; then a null result only
// means that the text must be read again without.
std::unique_ptr<MemoryScene> ParseOnce(std::string_view text, const std::string& sourceName,
                                       std::string& error, bool& readAhead) {
    try {
        // Strings and keys are copied into the document; the text stays as
        // it is, for a second read.
        std::vector<json::NumberArray> arrays;
        rapidjson::Document document;
        SceneParse<> parse{text, readAhead ? &arrays : nullptr, {}};
        document.Populate(parse);
        readAhead = readAhead && !arrays.empty();
        const rapidjson::ParseResult& result = parse.result;
        // The parser takes a NUL byte for the end of the text; text behind
        // one must not be ignored.
        const std::size_t nul = text.find('\0');
        if (nul != std::string_view::npos && (!result.IsError() || result.Offset() >= nul)) {
            error = sourceName + ": " + json::Position(text, nul) + ": NUL character in the text";
            return nullptr;
        }
        if (result.IsError()) {
            error = sourceName + ": " + json::Position(text, result.Offset()) + ": " +
                    json::SyntaxMessage(result.Code());
            return nullptr;
        }
        auto scene = std::make_unique<MemoryScene>();
        json::SceneReader reader(*scene, text, readAhead ? &arrays : nullptr);
        reader.ReadTop(document);
        if (readAhead && !reader.TookAllArrays()) {
            return nullptr;
        }
        return scene;
    } catch (const json::SceneFault& fault) {
        error = sourceName + ": " + fault.where + ": " + fault.what;
    } catch (const std::bad_alloc&) {
        error = sourceName + ": out of memory";
    }
    return nullptr;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.remove_prefix(3);
    }
    return text;
}

}  // namespace

namespace json {

const char* ParseValue(const char* at, const char* end, rapidjson::Document& document) {
    SceneParse<kParseFlags | rapidjson::kParseStopWhenDoneFlag> parse{
        std::string_view(at, static_cast<std::size_t>(end - at)), nullptr, {}};
    document.Populate(parse);
    // A NUL reads as the end of the text, which a complete value is not.
    return parse.result.IsError() ? nullptr : at + parse.consumed;
}

std::unique_ptr<MemoryScene> ParseThroughDocument(std::string_view text,
                                                  const std::string& sourceName,
                                                  std::string& error) {
    error.clear();
    text = WithoutByteOrderMark(text);
    // Faults are reported from a plain read, which says where they are.
    bool readAhead = true;
    auto scene = ParseOnce(text, sourceName, error, readAhead);
    if (scene || !readAhead) {
        return scene;
    }
    error.clear();
    readAhead = false;
    return ParseOnce(text, sourceName, error, readAhead);
}

}  // namespace json

std::unique_ptr<MemoryScene> ParseJsonScene(std::string_view text, const std::string& sourceName,
                                            std::string& error, TextPages* pages) {
    error.clear();
    // Most scenes are read straight from the text; the document reader
    // reads the rest, and says what is wrong with a faulty one.
    if (auto scene = json::ReadSceneDirectly(WithoutByteOrderMark(text), pages)) {
        return scene;
    }
    if (pages != nullptr && !pages->Restore()) {
        error = sourceName + ": changed while it was read";
        return nullptr;
    }
    return json::ParseThroughDocument(text, sourceName, error);
}

std::unique_ptr<MemoryScene> ReadJsonScene(const std::string& path, std::string& error) {
    error.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    std::string text;
    try {
        ReadWhole(file, text);
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        error = path + ": out of memory";
        return nullptr;
    } catch (const std::length_error&) {
        std::fclose(file);
        error = path + ": too large to read";
        return nullptr;
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        error = path + ": cannot read: " + std::strerror(readErrno);
        return nullptr;
    }
    return ParseJsonScene(text, path, error);
}

}  // namespace scenereaders
