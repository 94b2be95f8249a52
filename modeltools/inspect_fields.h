// The inspector's reads: the format's bounded byte reader with a problem for
// every read that does not fit, worded with the field's name and placed at
// its offset, and the checks of counts against the bytes left.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/byte_reader.h"
#include "modeltools/model_inspector.h"

namespace orvend {
namespace inspection {

inline std::string Str(std::uint64_t value) { return std::to_string(value); }
inline std::string Str(std::int64_t value) { return std::to_string(value); }
inline std::string Str(std::uint32_t value) { return std::to_string(value); }
inline std::string Str(std::int32_t value) { return std::to_string(value); }

// Messages quote texts from the file, which may be anything; keep them short.
std::string Quote(const std::string& text);

class ProblemList {
public:
    void Add(std::uint64_t offset, std::string message) {
        ++count;
        if (list.size() < kMaxListedProblems) {
            list.push_back({offset, std::move(message)});
        }
    }

    std::vector<InspectionProblem> list;
    std::uint64_t count = 0;
};

// Each read names what it reads; one that does not fit reports the file as
// cut short and returns false, and callers then stop.
class FieldReader {
public:
    // bytes must outlive the reader.
    FieldReader(const std::string& bytes, ProblemList& problems)
        : bytes_(bytes), problems_(problems) {}

    std::uint64_t Offset() const { return bytes_.Offset(); }
    std::uint64_t Left() const { return bytes_.Left(); }

    bool U8(std::uint8_t& value, const std::string& what) {
        return bytes_.U8(value) || CutShort(1, what);
    }
    bool U16(std::uint16_t& value, const std::string& what) {
        return bytes_.U16(value) || CutShort(2, what);
    }
    bool U32(std::uint32_t& value, const std::string& what) {
        return bytes_.U32(value) || CutShort(4, what);
    }
    bool I32(std::int32_t& value, const std::string& what) {
        return bytes_.I32(value) || CutShort(4, what);
    }
    bool F32(float& value, const std::string& what) {
        return bytes_.F32(value) || CutShort(4, what);
    }

    // count, the text and its NUL; text gets the bytes without a final NUL.
    // A misplaced NUL is reported and reading goes on, since the count still
    // says where the next field starts.
    bool String(std::string& text, const std::string& what);

    // Whether count entries of exactly each bytes fit in what is left.
    bool Fits(std::uint64_t count, std::uint64_t each, std::uint64_t countAt,
              const std::string& what);
    // Whether count entries of at least each bytes can fit.
    bool FitsAtLeast(std::uint64_t count, std::uint64_t each, std::uint64_t countAt,
                     const std::string& what);

    // Only after Fits has vouched for the bytes.
    void Skip(std::uint64_t count) { bytes_.Skip(count); }

    // Reads ahead without moving; false when the bytes are not there.
    bool PeekU32At(std::uint64_t ahead, std::uint32_t& value) const {
        return bytes_.PeekU32(ahead, value);
    }

private:
    // Reports that count bytes for what are not there; always false.
    bool CutShort(std::uint64_t count, const std::string& what);

    format::ByteReader bytes_;
    ProblemList& problems_;
};

}  // namespace inspection
}  // namespace orvend
