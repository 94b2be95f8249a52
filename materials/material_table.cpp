#include <ostream>

#include "materials/materials.h"
#include "modelfile/object_header.h"

namespace materials {

MaterialRecord::MaterialRecord() : geometry::NamedRecord("NONE", 2, 1) {}

MaterialTable::MaterialTable() : records_(30) {}

void MaterialTable::WriteMaterialList(std::ostream& out) {
    modelfile::WriteUInt32(out, static_cast<std::uint32_t>(Count()));
}

}  // namespace materials
