// The record primitives and ObjectHeader live in format/. The map record
// writers of levelmap/ still name them through modelfile::; these names
// bridge them until they take the format:: ones.
#pragma once

#include "format/byte_writer.h"
#include "format/object_header.h"
#include "format/stream_reader.h"

namespace modelfile {

using format::ObjectHeader;
using format::ReadFloat;
using format::ReadInt32;
using format::ReadUInt32;
using format::SizeField;
using format::WriteByte;
using format::WriteFloat;
using format::WriteInt16;
using format::WriteInt32;
using format::WritePoint3;
using format::WriteString;
using format::WriteUInt16;
using format::WriteUInt32;

}  // namespace modelfile
