// The host's frame for an imported scene: Z up, right-handed, in the file's
// own unit. What the importer hands over differs by format; this is the one
// place that knows how (docs/imported-scenes.md has the table).
#include "scenereaders/scenereaders.h"

#include <assimp/scene.h>

#include <cmath>
#include <cstdint>

namespace scenereaders {

namespace {

host::Matrix3 Rows(const host::Point3& x, const host::Point3& y, const host::Point3& z) {
    host::Matrix3 m;
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
    m.SetRow(3, {0.0f, 0.0f, 0.0f});
    return m;
}

// Y up (front +Z) to Z up (front -Y): a quarter turn about x.
host::Matrix3 YUpToZUp() { return Rows({1, 0, 0}, {0, 0, 1}, {0, -1, 0}); }

// The Collada and 3DS readers turn the file into the importer's Y-up frame and
// scale it by the file's unit, both in the root's transform: an axis
// permutation with signs, times one factor u. The factor is divided out, so
// the file's numbers stay as stored; any other root is left as it is.
host::Matrix3 WithoutUniformScale(const host::Matrix3& root) {
    float u = 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (const float e : {root[i].x, root[i].y, root[i].z}) {
            if (e == 0.0f) continue;
            if (u == 0.0f) u = std::fabs(e);
            if (std::fabs(e) != u) return root;
        }
    }
    if (!(u > 0.0f) || root[3].x != 0.0f || root[3].y != 0.0f || root[3].z != 0.0f) {
        return root;
    }
    host::Matrix3 m = root;
    for (int i = 0; i < 3; ++i) {
        m[i] = {m[i].x / u, m[i].y / u, m[i].z / u};
    }
    return m;
}

bool MetadataInt(const aiScene& scene, const char* key, int& out) {
    std::int32_t value = 0;
    if (scene.mMetaData == nullptr || !scene.mMetaData->Get(key, value)) {
        return false;
    }
    out = value;
    return true;
}

// FBX axis settings: the file's up, front and right ("coord") axes, each an
// axis index and a sign. Right goes to +x, up to +z and front to -y, which is
// how Z-up programs write them (up z, front -y, right x) and turns the common
// Y-up settings (up y, front z, right x) upright. A left-handed axis system
// comes out mirrored, as it is. Settings that are not three different axes
// are taken as the FBX default, Y up.
host::Matrix3 FbxAxes(const aiScene& scene) {
    int up = 1, upSign = 1, front = 2, frontSign = 1, coord = 0, coordSign = 1;
    MetadataInt(scene, "UpAxis", up);
    MetadataInt(scene, "UpAxisSign", upSign);
    MetadataInt(scene, "FrontAxis", front);
    MetadataInt(scene, "FrontAxisSign", frontSign);
    MetadataInt(scene, "CoordAxis", coord);
    MetadataInt(scene, "CoordAxisSign", coordSign);
    const bool axes = up >= 0 && up < 3 && front >= 0 && front < 3 && coord >= 0 && coord < 3 &&
                      up != front && up != coord && front != coord;
    if (!axes) {
        return YUpToZUp();
    }
    host::Point3 rows[3];
    const float s = upSign < 0 ? -1.0f : 1.0f;
    const float f = frontSign < 0 ? -1.0f : 1.0f;
    const float c = coordSign < 0 ? -1.0f : 1.0f;
    rows[up] = {0.0f, 0.0f, s};
    rows[front] = {0.0f, -f, 0.0f};
    rows[coord] = {c, 0.0f, 0.0f};
    return Rows(rows[0], rows[1], rows[2]);
}

}  // namespace

host::Matrix3 ImportedRootFrame(const aiScene& scene, const host::Matrix3& root,
                                ImportedFormat format, ImportSettings::UpAxis upAxis) {
    switch (format) {
        case ImportedFormat::kFbx: return root * FbxAxes(scene);
        case ImportedFormat::kCollada:
        case ImportedFormat::kThreeDs: return WithoutUniformScale(root) * YUpToZUp();
        case ImportedFormat::kGltf: return root * YUpToZUp();
        case ImportedFormat::kOther: break;
    }
    return upAxis == ImportSettings::UpAxis::kY ? root * YUpToZUp() : root;
}

}  // namespace scenereaders
