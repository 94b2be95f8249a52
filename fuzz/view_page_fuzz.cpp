// The page of `orvend view` on every model the typed reader accepts: the face
// table names each drawn face once, the glTF binary holds its own length and
// the structure is JSON, whatever numbers the file holds.
#include <rapidjson/document.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "modeltools/model_file.h"
#include "modeltools/viewer/view_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const orvend::ModelFileReading reading = orvend::ReadModelFile(bytes);
    if (!reading.ok) return 0;
    orvend::viewer::ViewSource source;
    source.title = "fuzz";
    // A small voxel size as well, so that a few units already cut many cells.
    source.voxelSize = size % 2 == 0 ? 1000.0f : 0.5f;
    orvend::viewer::ViewModel view;
    std::string error;
    if (!orvend::viewer::BuildViewModel(reading.model, source, view, error)) {
        fuzzing::Fail("a model the reader accepts has no view: " + error);
    }
    std::size_t batchFaces = 0, collisionFaces = 0;
    for (const orvend::ModelGroup& group : reading.model.groups) {
        for (const orvend::ModelBatch& batch : group.batches) batchFaces += batch.FaceCount();
        for (const orvend::ModelFaceEntry& face : group.faces) collisionFaces += face.IsCollision();
    }
    // A MAP file's object models may stand several times, or not at all.
    if (reading.model.kind != orvend::ModelFileKind::Map &&
        view.faces.size() > batchFaces + collisionFaces) {
        fuzzing::Fail("more rows than faces");
    }
    std::uint32_t length = 0;
    if (view.glb.size() < 12 || view.glb.compare(0, 4, "glTF") != 0) fuzzing::Fail("no GLB header");
    std::memcpy(&length, view.glb.data() + 8, 4);
    if (length != view.glb.size()) fuzzing::Fail("the GLB length is not its size");
    rapidjson::Document structure;
    structure.Parse(view.structure.c_str(), view.structure.size());
    if (structure.HasParseError()) fuzzing::Fail("the structure is not JSON");
    return 0;
}
