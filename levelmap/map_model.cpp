#include <cfloat>
#include <cmath>

#include "levelmap/levelmap.h"

namespace levelmap {

namespace {

// The file holds coordinates as unsigned 16-bit values, centred here.
constexpr float kFileCentre = 32767.0f;
constexpr float kFileMax = 65535.0f;

}  // namespace

MapModel::MapModel(const support::ExportContext& context, bool loadListFiles,
                   const ListPaths& paths)
    : Model(context), loadLists(loadListFiles) {
    if (loadLists && !nameTables.Load(paths, context.Feedback(), &listProblem, context.readFiles) &&
        listProblem.empty()) {
        listProblem = "a list file is damaged";
    }
}

MapModel::~MapModel() = default;

void MapModel::SetTimeStamp(std::uint32_t secondsSince1970) {
    hasTimeStamp_ = true;
    timeStamp_ = secondsSince1970;
}

MapItem* MapModel::FindObject(const host::CStr& objectName) const {
    for (const auto& object : objects) {
        if (object->name == objectName) {
            return object.get();
        }
    }
    return nullptr;
}

bool MapModel::SceneExtent(host::Point3& min, host::Point3& max) const {
    // Group bounds are kept as their positions are extracted and are left
    // alone by recentring, so together they are the extent of every vertex
    // the gather converted, in export coordinates.
    bool any = false;
    for (int i = 0; i < groups.Count(); ++i) {
        const geometry::GeometryGroup& group = *groups.GroupAt(i);
        if (group.vertices.Count() == 0 || !(group.boundsMin.x <= group.boundsMax.x)) {
            continue;
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (!any || group.boundsMin[axis] < min[axis]) {
                min[axis] = group.boundsMin[axis];
            }
            if (!any || group.boundsMax[axis] > max[axis]) {
                max[axis] = group.boundsMax[axis];
            }
        }
        any = true;
    }
    return any;
}

MapOffset MapModel::ComputeOffset() const {
    host::Point3 min;
    host::Point3 max;
    if (!SceneExtent(min, max)) {
        min = host::Point3();
        max = host::Point3();
    }
    MapOffset result;
    for (int axis = 0; axis < 3; ++axis) {
        if (fixedCentre) {
            result.offset[axis] = kFileCentre - sceneCentre[axis];
        } else {
            const float half = std::trunc((max[axis] - min[axis]) * 0.5f);
            result.offset[axis] = std::trunc((kFileCentre - half) - min[axis]);
        }
        // Tested for a centred scene too: one wider than the range cannot be
        // centred into it.
        if (!(max[axis] + result.offset[axis] <= kFileMax) ||
            !(min[axis] + result.offset[axis] >= 0.0f)) {
            result.inBounds = false;
        }
    }
    return result;
}

}  // namespace levelmap
