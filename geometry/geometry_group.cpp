#include <cassert>
#include <cstdint>
#include <vector>

#include "geometry/geometry.h"

namespace geometry {

GroupFace& GroupFace::operator=(const GroupFace& other) {
    // batchNumber and rendered stay with this slot.
    for (int k = 0; k < 3; ++k) {
        vertex[k] = other.vertex[k];
        attribute[k] = other.attribute[k];
    }
    normal = other.normal;
    smoothingGroup = other.smoothingGroup;
    faceSet = other.faceSet;
    material = other.material;
    meshNumber = other.meshNumber;
    twoSidedCopy = other.twoSidedCopy;
    return *this;
}

FaceSet::FaceSet(const char* setName, std::uint32_t setFlags)
    : NamedRecord(setName, kKind), flags(setFlags) {}

FaceSet::~FaceSet() = default;

AttributeGrid::AttributeGrid() : cells(kCells, GrowArray<std::int32_t>(10, 10)) {}

GeometryGroup::GeometryGroup(const char* groupName) : NamedRecord(groupName, kKindNode, kVersion) {}

GeometryGroup::GeometryGroup()
    : NamedRecord("NONE", kKindNode, kVersion), faces(100), attributes(100), meshCounter(-1) {}

GeometryGroup::~GeometryGroup() = default;

std::int32_t GeometryGroup::AddFaceSet(const char* setName) {
    const std::int32_t index = faceSets.Count();
    FaceSet& set = faceSets.GetAt(index);
    set.name = setName;
    set.flags = 0;
    return index;
}

std::int32_t GeometryGroup::FindOrAddFaceSet(std::uint32_t setFlags) {
    for (int i = 0; i < faceSets.Count(); ++i) {
        if (faceSets[i].flags == setFlags) {
            return i;
        }
    }
    const std::int32_t index = faceSets.Count();
    FaceSet& set = faceSets.GetAt(index);
    set.name = "NONE";
    set.flags = setFlags;
    return index;
}

void GeometryGroup::RemoveFace(std::int32_t f) {
    // Reading the face of an index that is none would grow the array.
    if (f < 0 || f >= faces.Count()) {
        return;
    }
    const std::int32_t s = faces[f].faceSet;
    if (s >= 0 && s < faceSets.Count()) {
        GrowArray<std::int32_t>& list = faceSets[s].faces;
        for (int k = 0; k < list.Count(); ++k) {
            if (list[k] == f) {
                list.RemoveAt(k);
                break;
            }
        }
    }
    for (FaceSet& set : faceSets) {
        for (std::int32_t& entry : set.faces) {
            if (entry >= f) {
                --entry;
            }
        }
    }
    faces.RemoveAt(f);
}

void GeometryGroup::RemoveFaces(const std::vector<std::uint8_t>& doomed) {
    const int count = faces.Count();
    assert(doomed.size() == static_cast<std::size_t>(count));
    // removedUpTo[e] = doomed faces below e: one by one, an entry e ends
    // lowered once for each doomed face at or below it, and the entry that
    // RemoveFace takes out of a list is the first one naming the face itself.
    std::vector<std::int32_t> removedUpTo(static_cast<std::size_t>(count) + 1, 0);
    for (int f = 0; f < count; ++f) {
        removedUpTo[static_cast<std::size_t>(f) + 1] =
            removedUpTo[static_cast<std::size_t>(f)] +
            (doomed[static_cast<std::size_t>(f)] ? 1 : 0);
    }
    const std::int32_t removed = removedUpTo[static_cast<std::size_t>(count)];
    if (removed == 0) {
        return;
    }
    std::vector<std::uint8_t> listed(static_cast<std::size_t>(count), 0);
    for (int s = 0; s < faceSets.Count(); ++s) {
        GrowArray<std::int32_t>& list = faceSets[s].faces;
        int kept = 0;
        for (int k = 0; k < list.Count(); ++k) {
            const std::int32_t e = list[k];
            if (e < 0) {
                list[kept++] = e;
                continue;
            }
            if (e < count) {
                const std::size_t at = static_cast<std::size_t>(e);
                if (doomed[at] && !listed[at] && faces[e].faceSet == s) {
                    listed[at] = 1;
                    continue;
                }
                list[kept++] = e - removedUpTo[at + 1];
            } else {
                list[kept++] = e - removed;
            }
        }
        // Entries are ints, so dropping the tail is all RemoveAt would leave.
        while (list.Count() > kept) {
            list.RemoveLast();
        }
    }
    // Copy assignment, as RemoveFace moves faces: working fields stay with
    // their slots.
    int kept = 0;
    for (int f = 0; f < count; ++f) {
        if (doomed[static_cast<std::size_t>(f)]) {
            continue;
        }
        if (kept != f) {
            faces[kept] = faces[f];
        }
        ++kept;
    }
    while (faces.Count() > kept) {
        faces.RemoveLast();
    }
}

void GeometryGroup::RemapMaterials(const std::int32_t* table, int count) {
    for (GroupFace& face : faces) {
        if (face.material == -1) {
            continue;
        }
        // The material number comes from a file; one the table does not cover
        // must not index past it.
        if (table == nullptr || face.material < 0 || face.material >= count) {
            face.material = -1;
        } else {
            face.material = table[face.material];
        }
    }
}

void GeometryGroup::RemapMaterials(const std::vector<std::int32_t>& table) {
    RemapMaterials(table.data(), static_cast<int>(table.size()));
}

void GeometryGroup::Transform(const host::Matrix3& m) {
    for (host::Point3& p : vertices) {
        p = p * m;
    }
    host::Matrix3 turn = m;
    turn.NoTrans();
    turn.NoScale();
    for (GroupFace& face : faces) {
        face.normal = host::Normalize(face.normal * turn);
    }
    for (VertexAttribute& attribute : attributes) {
        attribute.normal = host::Normalize(attribute.normal * turn);
    }
}

void GeometryGroup::Translate(const host::Point3& offset) {
    for (host::Point3& p : vertices) {
        p += offset;
    }
    boundsMin += offset;
    boundsMax += offset;
}

}  // namespace geometry
