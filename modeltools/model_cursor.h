// The typed reader's reads: the format's bounded byte reader made sticky. The
// inspector has vouched for the layout already; the checks stay so that a
// disagreement between the two readers ends in a refusal, never in a read
// past the end. After the first read that does not fit, every read gives 0
// or empty and Failed() holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/byte_reader.h"
#include "modeltools/model_file.h"

namespace orvend {
namespace model_reading {

class Cursor {
public:
    // bytes must outlive the cursor.
    explicit Cursor(const std::string& bytes) : bytes_(bytes) {}

    bool Failed() const { return failed_; }
    std::uint64_t Offset() const { return bytes_.Offset(); }
    std::uint64_t FailedAt() const { return failedAt_; }
    // Moves to a place inside the bytes; one past them is a failure.
    void Seek(std::uint64_t at) {
        if (!failed_ && !bytes_.Seek(at)) Fail();
    }

    std::uint32_t U32() { return Read<std::uint32_t>(&format::ByteReader::U32); }
    std::int32_t I32() { return Read<std::int32_t>(&format::ByteReader::I32); }
    std::uint16_t U16() { return Read<std::uint16_t>(&format::ByteReader::U16); }
    std::uint8_t U8() { return Read<std::uint8_t>(&format::ByteReader::U8); }
    float F32() { return Read<float>(&format::ByteReader::F32); }
    // The text of a string; a count of 0 is a failure.
    std::string String();

    // Whether count entries of each bytes fit; a count that cannot is a
    // failure, so that nothing is allocated from it.
    bool Fits(std::uint64_t count, std::uint64_t each) {
        if (!failed_ && bytes_.Fits(count, each)) return true;
        Fail();
        return false;
    }

    template <std::size_t N>
    std::array<float, N> Floats() {
        std::array<float, N> values{};
        for (float& v : values) v = F32();
        return values;
    }

    Triple16 Triple() {
        Triple16 t{};
        for (auto& v : t) v = U16();
        return t;
    }

    // kind and name of a record header, in either header form.
    void Header(std::int32_t& kind, std::string& name);

    // Sizes list by a count read here, whose entries take at least each
    // bytes; false for a count that cannot fit.
    template <typename T>
    bool List(std::vector<T>& list, std::uint64_t each) {
        const std::uint32_t count = U32();
        if (!Fits(count, each)) return false;
        list.resize(count);
        return true;
    }

    template <typename T, typename ReadOne>
    bool Rows(std::vector<T>& out, std::uint64_t count, std::uint64_t each, ReadOne read) {
        if (!Fits(count, each)) return false;
        out.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count && !failed_; ++i) out.push_back(read());
        return !failed_;
    }

private:
    template <typename T>
    T Read(bool (format::ByteReader::*read)(T&)) {
        T value{};
        if (failed_ || !(bytes_.*read)(value)) {
            Fail();
            return T{};
        }
        return value;
    }
    void Fail() {
        if (!failed_) failedAt_ = bytes_.Offset();
        failed_ = true;
    }

    format::ByteReader bytes_;
    bool failed_ = false;
    std::uint64_t failedAt_ = 0;
};

// The records model and map files share, read by both readers.
bool ReadMaterial(Cursor& in, ModelMaterial& material);
// A material list: its count and records.
bool ReadMaterialList(Cursor& in, std::vector<ModelMaterial>& materials);
bool ReadQobBody(Cursor& in, ModelGroup& group);
bool ReadRobBody(Cursor& in, ModelGroup& group);
// A group list: its count and records, ROB records when rob.
bool ReadGroupList(Cursor& in, bool rob, std::vector<ModelGroup>& groups);
// A MAP file, after the inspector passed it.
bool ReadMap(Cursor& in, ModelFile& model);

}  // namespace model_reading
}  // namespace orvend
