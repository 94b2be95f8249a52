#include "modeltools/inspect_fields.h"

namespace orvend {
namespace inspection {

// Puts failed reads and doubtful counts into words for the inspector. A FieldReader asks bytes_
// for the data and, where too little is left, adds a problem to problems_ and returns false, so a
// caller can stop on one test. A text that was read but ends badly still returns true, since just
// its content is in doubt. Quote cuts at 64 bytes: a text of 65 shows its first 64 and three dots.
std::string Quote(const std::string& text) {
    constexpr std::size_t kLongest = 64;
    if (text.size() <= kLongest) {
        return "\"" + text + "\"";
    }
    return "\"" + text.substr(0, kLongest) + "...\"";
}

bool FieldReader::CutShort(std::uint64_t count, const std::string& what) {
    problems_.Add(Offset(), "file cut short: " + what + " needs " + Str(count) + " bytes, " +
                                Str(Left()) + " remain");
    return false;
}

bool FieldReader::String(std::string& text, const std::string& what) {
    const std::uint64_t countAt = Offset();
    format::StringField field;
    switch (bytes_.String(field)) {
        case format::StringRead::CountCutShort: return CutShort(4, what + " count");
        case format::StringRead::BytesCutShort:
            problems_.Add(countAt, what + " count " + Str(field.count) +
                                       " runs past the end of the file (" + Str(Left()) +
                                       " bytes left)");
            return false;
        case format::StringRead::Read: break;
    }
    text.clear();
    if (field.count == 0) {
        problems_.Add(countAt, what + " count is 0, leaving no room for its NUL");
        return true;
    }
    // With count 5 and the bytes a, b, NUL, c, NUL the early one has index 2, so the problem lands
    // at bytesOffset + 2.
    const std::int64_t nul = field.EarlyNul();
    if (nul >= 0) {
        problems_.Add(field.bytesOffset + static_cast<std::uint64_t>(nul),
                      what + " has a NUL before the end of its count");
    }
    if (!field.EndsOnNul()) {
        problems_.Add(field.bytesOffset + field.count - 1, what + " does not end on a NUL");
    }
    text = field.Text();
    return true;
}

// countAt is passed in because the reader has already moved past the count. Ten entries of 12
// bytes with 100 left are reported there as needing 120.
bool FieldReader::Fits(std::uint64_t count, std::uint64_t each, std::uint64_t countAt,
                       const std::string& what) {
    if (bytes_.Fits(count, each)) return true;
    problems_.Add(countAt, what + " " + Str(count) + " needs " + Str(count * each) +
                               " bytes, only " + Str(Left()) + " remain");
    return false;
}

bool FieldReader::FitsAtLeast(std::uint64_t count, std::uint64_t each, std::uint64_t countAt,
                              const std::string& what) {
    if (bytes_.Fits(count, each)) return true;
    problems_.Add(countAt, what + " " + Str(count) + " needs at least " + Str(count * each) +
                               " bytes, only " + Str(Left()) + " remain");
    return false;
}

}  // namespace inspection
}  // namespace orvend
