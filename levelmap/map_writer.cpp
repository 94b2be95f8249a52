#include <ctime>
#include <ostream>

#include "levelmap/levelmap.h"
#include "modelfile/object_header.h"

namespace levelmap {

namespace {

constexpr std::uint32_t kMaterialChunk = 8;
constexpr std::uint32_t kGeometryChunk = 7;
constexpr std::uint32_t kPortalChunk = 9;
constexpr std::uint32_t kLightChunk = 13;
constexpr std::uint32_t kObjectChunk = 10;
constexpr std::uint32_t kRoomChunk = 11;
constexpr std::uint32_t kTransitionLineChunk = 34;
constexpr std::uint32_t kPlanningLevelChunk = 24;

// A chunk: size, code, name, payload. The size counts the payload only.
template <typename WritePayload>
void WriteChunk(std::ostream& out, std::uint32_t code, const char* name, WritePayload payload) {
    modelfile::SizeField size(out);
    modelfile::WriteUInt32(out, code);
    modelfile::WriteString(out, name);
    size.StartCounting();
    payload();
    size.Patch();
}

}  // namespace

void MapModel::WriteObjectList(std::ostream& out) const {
    modelfile::WriteUInt32(out, static_cast<std::uint32_t>(objects.size()));
    for (const auto& object : objects) {
        modelfile::SizeField body(out);
        object->WriteHeader(out);
        body.StartCounting();
        object->WriteBody(out);
        body.Patch();
    }
}

void MapModel::WriteMap(std::ostream& out) {
    CheckPortals();

    const MapOffset placement = ComputeOffset();
    if (!placement.inBounds) {
        Context().Feedback().ShowMessage("The scene is not in bounds", "Problem",
                                         host::ExportFeedback::Owner::MainWindow);
    }
    const host::Point3& offset = placement.offset;
    // Groups built for objects (kind 3) stay around their own origin.
    for (int i = 0; i < groups.Count(); ++i) {
        geometry::GeometryGroup* group = groups.GroupAt(i);
        if (group->kind == geometry::GeometryGroup::kKindLevel) {
            group->Translate(offset);
        }
    }
    for (const auto& portal : portals) {
        for (host::Point3& p : portal->points) {
            p += offset;
        }
    }
    for (const auto& light : lights) {
        TranslateMatrix(light->transform, offset);
    }
    for (const auto& object : objects) {
        object->Translate(offset);
    }
    roomSet.Move(offset);

    modelfile::WriteString(out, "BeginMapv2.1");
    const std::uint32_t stamp =
        hasTimeStamp_ ? timeStamp_ : static_cast<std::uint32_t>(std::time(nullptr));
    modelfile::WriteUInt32(out, stamp);

    // The material chunk alone counts its code and name too.
    {
        modelfile::SizeField size(out);
        modelfile::WriteUInt32(out, kMaterialChunk);
        modelfile::WriteString(out, "MaterialList");
        materialTable.WriteMaterialList(out);
        size.Patch();
    }

    WriteChunk(out, kGeometryChunk, "GeometryList", [&] {
        writeProblem.clear();
        geometry::RecordContext context;
        context.materials = &materialTable;
        context.voxelSize = Context().options.voxelSize;
        context.random = Context().random;
        context.problem = &writeProblem;
        modelfile::WriteGroupList(groups, out, geometry::RecordForm::Rob, context);
    });
    WriteChunk(out, kPortalChunk, "PortalList", [&] { WritePortalList(out); });
    WriteChunk(out, kLightChunk, "LightList", [&] { WriteLightList(out); });
    WriteChunk(out, kObjectChunk, "ObjectList", [&] { WriteObjectList(out); });
    WriteChunk(out, kRoomChunk, "RoomList", [&] { roomSet.WriteRoomList(out); });
    WriteChunk(out, kTransitionLineChunk, "TransitionLineList",
               [&] { roomSet.WriteTransitionLines(out); });
    WriteChunk(out, kPlanningLevelChunk, "PlanningLevelList",
               [&] { roomSet.WritePlanningLevels(out); });

    modelfile::WriteString(out, "EndMap");
}

}  // namespace levelmap
