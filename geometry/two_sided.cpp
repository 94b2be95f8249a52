/*
 * Gives each face with a two-sided material a reversed twin at the end of the face array, listed
 * in the same face set as its source.
 */
#include "geometry/geometry.h"

namespace geometry {

namespace {

bool IsTwoSided(const GroupFace& face, const MaterialTraits& table) {
    // Material -1 counts as one-sided and never reaches the table.
    return face.material != -1 && table.IsTwoSided(face.material);
}

}  // namespace

// Copies keep their source's material, so a second call on the group would duplicate them too.
void DuplicateTwoSidedFaces(GeometryGroup& group, const MaterialTraits& table) {
    const int n = group.faces.Count();
    int copies = 0;
    for (int f = 0; f < n; ++f) {
        if (IsTwoSided(group.faces[f], table)) {
            ++copies;
        }
    }
    if (copies == 0) {
        return;
    }

    // Sized once so that no slot moves while the copies are written.
    group.faces.SetSize(n + copies);
    // With 5 faces, of which 1 and 3 are two-sided, the copies become faces 5 and 6.
    int t = n;
    for (int f = 0; f < n; ++f) {
        const GroupFace& source = group.faces[f];
        if (!IsTwoSided(source, table)) {
            continue;
        }
        GroupFace& copy = group.faces[t];
        copy = source;
        copy.normal = host::Point3(-source.normal.x, -source.normal.y, -source.normal.z);
        // Swapping corners 1 and 2 reverses the winding to match the negated normal; attributes
        // swap alike to stay with their corners.
        copy.vertex[1] = source.vertex[2];
        copy.vertex[2] = source.vertex[1];
        copy.attribute[1] = source.attribute[2];
        copy.attribute[2] = source.attribute[1];
        copy.twoSidedCopy = 1;

        GrowArray<std::int32_t>& list = group.faceSets[copy.faceSet].faces;
        list.GetAt(list.Count()) = t;
        ++t;
    }
}

}  // namespace geometry
