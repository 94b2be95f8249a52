/*
 * Turns a gathered model into the map file, written to a stream. WriteMap first finds one offset
 * for the whole scene and shifts the model in place by it, then writes a start tag, a time stamp,
 * the chunks in a fixed order and an end tag. The shift has to be finished before the first chunk,
 * because the payload writers read the same groups, portals, lights, objects and rooms.
 */
#include <ctime>
#include <ostream>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"
#include "format/map_format.h"

namespace levelmap {

namespace {

// A chunk: size, code, name, payload. The size counts the payload only.
template <typename WritePayload>
void WriteChunk(std::ostream& out, const format::ChunkId& chunk, WritePayload payload) {
    format::ChunkFrame frame(out, chunk);
    // The size is known only once the payload is out, so Patch must follow it.
    payload();
    frame.Patch();
}

}  // namespace

void MapModel::WriteObjectList(std::ostream& out) const {
    // The count leads the records; an empty list is just a 0.
    format::WriteUInt32(out, static_cast<std::uint32_t>(objects.size()));
    for (const auto& object : objects) {
        format::WriteFramedRecord(out, *object);
    }
}

void MapModel::WriteMap(std::ostream& out) {
    CheckPortals();

    // Taken before anything moves. Without a fixed centre, an axis running from 100 to 300 has
    // half 100 and offset 32767 - 100 - 100 = 32567, so it lands on 32667 to 32867.
    const MapOffset placement = ComputeOffset();
    if (!placement.inBounds) {
        // This only informs the user; the map is still written.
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
    // Objects take the shift themselves, since their groups were skipped above.
    for (const auto& object : objects) {
        object->Translate(offset);
    }
    roomSet.Move(offset);

    format::WriteString(out, format::kMapStartTag);
    // Without a set stamp the current time is used, so repeated exports of one scene differ here.
    const std::uint32_t stamp =
        hasTimeStamp_ ? timeStamp_ : static_cast<std::uint32_t>(std::time(nullptr));
    format::WriteUInt32(out, stamp);

    // The material chunk alone counts its code and name too.
    {
        format::ChunkFrame frame(out, format::kMaterialChunk, true);
        materialTable.WriteMaterialList(out);
        frame.Patch();
    }

    WriteChunk(out, format::kGeometryChunk, [&] {
        modelfile::WriteGroupList(groups, out, geometry::RecordForm::Rob, GroupRecordContext(true));
    });
    // A recorded write problem silences only this advice; the remaining chunks are written
    // regardless.
    if (writeProblem.empty()) {
        modelfile::WarnOfManyBatches(Context(), groups);
    }
    WriteChunk(out, format::kPortalChunk, [&] { WritePortalList(out); });
    WriteChunk(out, format::kLightChunk, [&] { WriteLightList(out); });
    WriteChunk(out, format::kObjectChunk, [&] { WriteObjectList(out); });
    WriteChunk(out, format::kRoomChunk, [&] { roomSet.WriteRoomList(out); });
    WriteChunk(out, format::kTransitionLineChunk, [&] { roomSet.WriteTransitionLines(out); });
    WriteChunk(out, format::kPlanningLevelChunk, [&] { roomSet.WritePlanningLevels(out); });

    format::WriteString(out, format::kMapEndTag);
}

}  // namespace levelmap
