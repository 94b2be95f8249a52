// The format description against hand-written bytes: a record frame with its
// header written by the format's writers and read back by both readers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "format/byte_reader.h"
#include "format/byte_writer.h"
#include "format/model_format.h"
#include "format/object_header.h"

namespace {

// An empty QOB group record named "box": body size 8, kind 3, "Version",
// version 2, the name, then no positions and no batches.
const std::string kGolden = std::string(
    "\x08\0\0\0"
    "\x03\0\0\0"
    "\x08\0\0\0"
    "Version\0"
    "\x02\0\0\0"
    "\x04\0\0\0"
    "box\0"
    "\0\0\0\0"
    "\0\0\0\0",
    40);

TEST(Format, EmptyGroupRecordEncodesAndDecodesToTheGoldenBytes) {
    ASSERT_EQ(kGolden.size(), format::kU32Bytes + format::HeaderBytes(3) + 2 * format::kU32Bytes);

    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    format::SizeField bodySize(out);
    format::ObjectHeader{format::kGroupKind, format::kGroupVersion, "box"}.Write(out);
    bodySize.StartCounting();
    format::WriteUInt32(out, 0);
    format::WriteUInt32(out, 0);
    bodySize.Patch();
    EXPECT_EQ(out.str(), kGolden);

    std::istringstream in(kGolden.substr(4));
    format::ObjectHeader header;
    ASSERT_TRUE(header.Read(in));
    EXPECT_EQ(header.kind, format::kGroupKind);
    EXPECT_EQ(header.version, format::kGroupVersion);
    EXPECT_EQ(header.name, "box");

    format::ByteReader reader(kGolden);
    std::uint32_t size = 0;
    std::int32_t kind = 0;
    format::StringField marker;
    ASSERT_TRUE(reader.U32(size) && reader.I32(kind));
    ASSERT_EQ(reader.String(marker), format::StringRead::Read);
    EXPECT_EQ(size, kGolden.size() - format::kU32Bytes - format::HeaderBytes(3));
    EXPECT_EQ(marker.Text(), format::kVersionMarker);
    // The reader ends where the bytes do.
    std::uint8_t past = 0;
    EXPECT_TRUE(reader.Skip(reader.Left()));
    EXPECT_FALSE(reader.U8(past));
}

}  // namespace
