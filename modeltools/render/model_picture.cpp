#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "modeltools/render/raster.h"
#include "modeltools/render/voxel_grid.h"

namespace orvend::render {

namespace {

std::uint32_t Mix(const std::array<std::int64_t, 3>& cell) {
    std::uint64_t h = 1469598103934665603ull;
    for (const std::int64_t c : cell) {
        h ^= static_cast<std::uint64_t>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

const Vec3d kNoMaterialColour{0.5, 0.5, 0.5};

Vec3d Clamped(const Vec4f& colour) {
    Vec3d out{};
    for (int k = 0; k < 3; ++k) {
        const double v = colour[k];
        out[k] = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN becomes 0
    }
    return out;
}

// Per batch and place, the face set of the face entry linking it; -1 where
// none does.
std::vector<std::vector<std::int32_t>> FaceSetsByPlace(const ModelGroup& group) {
    std::vector<std::vector<std::int32_t>> sets(group.batches.size());
    for (std::size_t b = 0; b < group.batches.size(); ++b)
        sets[b].assign(group.batches[b].FaceCount(), -1);
    for (const ModelFaceEntry& face : group.faces) {
        if (face.batchNumber < 0 || static_cast<std::size_t>(face.batchNumber) >= sets.size())
            continue;
        auto& places = sets[static_cast<std::size_t>(face.batchNumber)];
        if (face.link < places.size()) places[face.link] = face.faceSet;
    }
    return sets;
}

// Frames the faces that will be drawn: one corner that is not a number
// drops the face, and its other corners with it.
void FrameFace(Framer& framer, const Placement& place, const std::vector<Vec3f>& points,
               const Triple16& corners) {
    std::array<Vec3d, 3> p{};
    for (std::size_t k = 0; k < 3; ++k) {
        if (corners[k] >= points.size()) return;
        p[k] = place.Point(points[corners[k]]);
        if (!Finite(p[k])) return;
    }
    for (const Vec3d& corner : p) framer.Add(corner);
}

// Each group where it is drawn: a MAP file's by its objects, any other's
// once where it lies.
std::vector<Placement> PlacementsOf(const ModelFile& model) {
    if (model.kind == ModelFileKind::Map) return MapPlacements(model);
    std::vector<Placement> placements;
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        placements.push_back({g, false, kIdentityTransform});
    }
    return placements;
}

// The file-wide number of each group's first batch: batch colours follow
// the file's batch order, however often a group is placed.
std::vector<std::uint32_t> FirstBatchNumbers(const ModelFile& model) {
    std::vector<std::uint32_t> firstBatch(model.groups.size(), 0);
    for (std::size_t g = 1; g < model.groups.size(); ++g) {
        firstBatch[g] =
            firstBatch[g - 1] + static_cast<std::uint32_t>(model.groups[g - 1].batches.size());
    }
    return firstBatch;
}

// The camera that fits everything drawn: rendered and collision faces and
// a MAP file's marks.
Camera FrameModel(const ModelFile& model, const std::vector<Placement>& placements,
                  const RenderOptions& options) {
    Framer framer(ViewCamera(options.view, options.width, options.height));
    for (const Placement& place : placements) {
        const ModelGroup& group = model.groups[place.group];
        for (const ModelBatch& batch : group.batches) {
            for (const Triple16& corners : batch.corners)
                FrameFace(framer, place, group.positions, corners);
        }
        for (const ModelFaceEntry& face : group.faces) {
            if (face.IsCollision())
                FrameFace(framer, place, group.collisionVertices, face.vertices);
        }
    }
    if (model.kind == ModelFileKind::Map) FrameMapMarks(framer, model);
    return framer.Frame();
}

// The colour a batch gives all its faces, where flat; the others take
// their colours corner by corner.
struct BatchColour {
    Vec3d colour{};
    bool flat = true;
};

// Draws the faces of the placed groups, then their collision faces.
class ModelPainter {
public:
    ModelPainter(const ModelFile& model, const RenderOptions& options, const Camera& camera)
        : model_(model),
          options_(options),
          canvas_(camera),
          shading_(options.color == ColorMode::Normal ? Shading::Unlit : Shading::Lit),
          firstBatch_(FirstBatchNumbers(model)) {}

    Canvas& Picture() { return canvas_; }

    // The voxel grid and the face sets are per placement, as the colours
    // they give are.
    void DrawFaces(const Placement& place) {
        const ModelGroup& group = model_.groups[place.group];
        std::optional<VoxelGrid> grid;
        if (options_.color == ColorMode::Voxel) grid.emplace(group, options_.voxelSize);
        const auto faceSets = options_.color == ColorMode::FaceSet
                                  ? FaceSetsByPlace(group)
                                  : std::vector<std::vector<std::int32_t>>{};
        for (std::size_t b = 0; b < group.batches.size(); ++b) {
            const std::vector<std::int32_t>* sets = faceSets.empty() ? nullptr : &faceSets[b];
            DrawBatch(place, b, ColourOf(place, b, grid), sets);
        }
    }

    // Collision faces as a wireframe over everything, so that a hull around
    // the model or inside it shows alike.
    void DrawCollision(const Placement& place) {
        const ModelGroup& group = model_.groups[place.group];
        const Camera& camera = canvas_.View();
        for (const ModelFaceEntry& face : group.faces) {
            if (!face.IsCollision()) continue;
            const auto& v = face.vertices;
            const std::size_t count = group.collisionVertices.size();
            if (v[0] >= count || v[1] >= count || v[2] >= count) continue;
            for (std::size_t k = 0; k < 3; ++k) {
                const Vec3d from = camera.Project(place.Point(group.collisionVertices[v[k]]));
                const Vec3d to =
                    camera.Project(place.Point(group.collisionVertices[v[(k + 1) % 3]]));
                canvas_.Line(from, to, kCollisionColour);
            }
        }
    }

private:
    BatchColour ColourOf(const Placement& place, std::size_t b,
                         const std::optional<VoxelGrid>& grid) const {
        const ModelGroup& group = model_.groups[place.group];
        const ModelBatch& batch = group.batches[b];
        const auto material = static_cast<std::size_t>(batch.material);
        const bool hasMaterial = batch.material >= 0 && material < model_.materials.size();
        BatchColour out;
        // Faces without a material carry the node's wire colour, black unless
        // set: they show mid-grey, as a face with no material to show.
        const bool surface =
            options_.color == ColorMode::Material || options_.color == ColorMode::Vertex;
        if (surface && !hasMaterial) {
            out.colour = kNoMaterialColour;
            return out;
        }
        switch (options_.color) {
            case ColorMode::Material:
                out.colour = Clamped(model_.materials[material].diffuse);
                break;
            case ColorMode::Batch:
                out.colour =
                    PaletteColour(firstBatch_[place.group] + static_cast<std::uint32_t>(b));
                break;
            case ColorMode::Voxel:
                out.colour = PaletteColour(Mix(grid->VoxelOf(group, batch)));
                break;
            case ColorMode::FaceSet: break;  // flat, each face in the colour of its set
            case ColorMode::Vertex:
            case ColorMode::Normal: out.flat = false; break;
        }
        return out;
    }

    // faceSets: the face set of each place (FaceSet colours only).
    void DrawBatch(const Placement& place, std::size_t b, const BatchColour& colour,
                   const std::vector<std::int32_t>* faceSets) {
        const ModelGroup& group = model_.groups[place.group];
        const ModelBatch& batch = group.batches[b];
        const std::size_t faces =
            std::min({batch.corners.size(), batch.attributeIndices.size(), batch.planes.size()});
        for (std::size_t f = 0; f < faces; ++f) {
            if (!VoxelGrid::Inside(group, batch.corners[f])) continue;
            Vec3d faceColour = colour.colour;
            if (options_.color == ColorMode::FaceSet) {
                const std::int32_t set = (*faceSets)[f];
                faceColour = set >= 0 ? PaletteColour(static_cast<std::uint32_t>(set))
                                      : Vec3d{0.5, 0.5, 0.5};
            }
            std::array<Corner, 3> drawn{};
            if (!FaceCorners(place, batch, f, colour.flat ? &faceColour : nullptr, drawn)) continue;
            const Vec4f& plane = batch.planes[f];
            canvas_.Fill(drawn, place.Normal({plane[0], plane[1], plane[2]}), shading_);
        }
    }

    // The corners of face f as drawn; false when a corner's pair is missing.
    // flatColour: the colour of a flat face, null for one coloured by corner.
    bool FaceCorners(const Placement& place, const ModelBatch& batch, std::size_t f,
                     const Vec3d* flatColour, std::array<Corner, 3>& drawn) const {
        const ModelGroup& group = model_.groups[place.group];
        const Triple16& corners = batch.corners[f];
        const Triple16& pairs = batch.attributeIndices[f];
        for (std::size_t k = 0; k < 3; ++k) {
            Corner& corner = drawn[k];
            corner.screen = canvas_.View().Project(place.Point(group.positions[corners[k]]));
            const std::size_t pair = pairs[k];
            if (pair >= batch.PairCount() || pair >= batch.colours.size()) return false;
            corner.normal = place.Normal(batch.normals[pair]);
            if (options_.color == ColorMode::Normal) {
                const double length = std::sqrt(Dot(corner.normal, corner.normal));
                for (std::size_t c = 0; c < 3; ++c) {
                    corner.colour[c] = length > 0 ? corner.normal[c] / length * 0.5 + 0.5 : 0.5;
                }
            } else if (flatColour != nullptr) {
                corner.colour = *flatColour;
            } else {
                corner.colour = Clamped(batch.colours[pair]);
            }
        }
        return true;
    }

    const ModelFile& model_;
    const RenderOptions& options_;
    Canvas canvas_;
    const Shading shading_;
    const std::vector<std::uint32_t> firstBatch_;
};

}  // namespace

Vec3d Placement::Point(const Vec3f& p) const {
    if (!moved) return ToVec3d(p);
    Vec3d out{};
    for (std::size_t k = 0; k < 3; ++k) {
        out[k] = p[0] * static_cast<double>(transform[0][k]) +
                 p[1] * static_cast<double>(transform[1][k]) +
                 p[2] * static_cast<double>(transform[2][k]) + transform[3][k];
    }
    return out;
}

Vec3d Placement::Normal(const Vec3f& n) const {
    if (!moved) return ToVec3d(n);
    // Normals go by the cofactors, so that a scaled placement keeps them
    // at right angles to their faces.
    const Vec3d r0 = ToVec3d(transform[0]), r1 = ToVec3d(transform[1]), r2 = ToVec3d(transform[2]);
    const Vec3d c0 = Cross(r1, r2), c1 = Cross(r2, r0), c2 = Cross(r0, r1);
    return {n[0] * c0[0] + n[1] * c1[0] + n[2] * c2[0], n[0] * c0[1] + n[1] * c1[1] + n[2] * c2[1],
            n[0] * c0[2] + n[1] * c1[2] + n[2] * c2[2]};
}

bool RenderModel(const ModelFile& model, const RenderOptions& options, Image& image,
                 std::string& error) {
    if (options.color == ColorMode::FaceSet &&
        (model.kind == ModelFileKind::Qob || model.kind == ModelFileKind::Empty)) {
        error = "face sets are kept in ROB and MAP files only; this is a " +
                std::string(model.kind == ModelFileKind::Qob ? "QOB" : "model") +
                " file without them";
        return false;
    }
    const std::vector<Placement> placements = PlacementsOf(model);
    ModelPainter painter(model, options, FrameModel(model, placements, options));
    for (const Placement& place : placements) painter.DrawFaces(place);
    for (const Placement& place : placements) painter.DrawCollision(place);
    if (model.kind == ModelFileKind::Map) DrawMapMarks(painter.Picture(), model);
    image = painter.Picture().TakeImage();
    return true;
}

}  // namespace orvend::render
