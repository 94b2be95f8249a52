// Small model files built in code for the renderer, glTF and model-file
// tests: faces go into batches as the exporter lays them out (one pair per
// position in a batch, planes from the corners), and a ROB model gets the
// face table, face sets and collision data that the inspector expects.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "modeltools/model_file.h"
#include "test_support.h"

namespace fixtures {

using orvend::ModelBatch;
using orvend::ModelFile;
using orvend::ModelFileKind;
using orvend::ModelGroup;
using orvend::Vec3f;
using orvend::Vec4f;

inline Vec3f Cross(const Vec3f& a, const Vec3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline Vec3f Sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The normal follows the winding a, b, c by the right-hand rule: (0, 0, 0), (1, 0, 0), (1, 1, 0)
// gives (1, 0, 0) x (1, 1, 0) = (0, 0, 1). Swapping two corners flips it.
inline Vec3f FaceNormal(const Vec3f& a, const Vec3f& b, const Vec3f& c) {
    const Vec3f n = Cross(Sub(b, a), Sub(c, a));
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Corners on one line give length 0. Written as a negation, the test catches NaN as well, so
    // neither reaches the division.
    if (!(length > 0)) return {0, 0, 0};
    return {n[0] / length, n[1] / length, n[2] / length};
}

// Material(), FaceSet() and Batch() return indices that later calls take as they are, without a
// range check, so they come first. Render faces go straight into the group; their face sets and
// the collision faces are kept aside until Build() lays out the ROB tables.
class ModelBuilder {
public:
    explicit ModelBuilder(ModelFileKind kind = ModelFileKind::Qob) { model_.kind = kind; }

    int Material(const std::string& name, const Vec4f& diffuse,
                 const std::string& texture = "NULL") {
        orvend::ModelMaterial material;
        material.name = name;
        material.textureName = texture;
        material.diffuse = diffuse;
        model_.materials.push_back(material);
        return static_cast<int>(model_.materials.size() - 1);
    }

    // Face sets of a ROB model; a face without one goes to a plain set.
    int FaceSet(const std::string& name, std::uint32_t flags) {
        // The face list stays empty until Build(), which knows the final face numbers.
        sets_.push_back({name, flags, {}});
        return static_cast<int>(sets_.size() - 1);
    }

    // Keep the batches of one material together, as the exporter does.
    int Batch(int material) {
        // pairOf_ grows with the batches, so one batch number indexes both. The material may be -1
        // for none.
        group_.batches.emplace_back();
        group_.batches.back().material = material;
        pairOf_.emplace_back();
        return static_cast<int>(group_.batches.size() - 1);
    }

    // A face with the colour at every corner and the face normal as the
    // corners' normal unless one is given. A position already in the batch
    // keeps its first pair.
    void Face(int batch, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec4f& colour,
              int faceSet = -1, const Vec3f* normal = nullptr) {
        ModelBatch& out = group_.batches[static_cast<std::size_t>(batch)];
        const Vec3f n = FaceNormal(a, b, c);
        orvend::Triple16 corners{};
        orvend::Triple16 pairs{};
        const Vec3f points[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            // Positions are shared by the whole group, pairs just within one batch: a corner used
            // in two batches has one position index and a pair in each.
            corners[static_cast<std::size_t>(k)] = PositionOf(points[k]);
            auto& pairOf = pairOf_[static_cast<std::size_t>(batch)];
            auto found = pairOf.find(corners[static_cast<std::size_t>(k)]);
            // Normals, texcoords and colours grow together, so the size of one, taken before the
            // push, is the new pair's index in all three. In a fresh batch, a quad a b c d gives
            // its faces the pairs 0 1 2 and 0 2 3.
            if (found == pairOf.end()) {
                found = pairOf
                            .emplace(corners[static_cast<std::size_t>(k)],
                                     static_cast<std::uint16_t>(out.normals.size()))
                            .first;
                out.normals.push_back(normal != nullptr ? *normal : n);
                out.texcoords.push_back({0, 0});
                out.colours.push_back(colour);
            }
            pairs[static_cast<std::size_t>(k)] = found->second;
        }
        // The fourth number puts corner a on the plane, so that n . a + d = 0. A face at z = 2
        // with normal (0, 0, 1) gets d = -2.
        out.planes.push_back({n[0], n[1], n[2], -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2])});
        out.corners.push_back(corners);
        out.attributeIndices.push_back(pairs);
        // The place is read after the push, so it is this face's index in its batch. A face set of
        // -1 is resolved in Build().
        renderSets_.push_back({batch, static_cast<int>(out.corners.size() - 1), faceSet});
    }

    // Two faces: a b c and a c d.
    void Quad(int batch, const Vec3f& a, const Vec3f& b, const Vec3f& c, const Vec3f& d,
              const Vec4f& colour, int faceSet = -1) {
        // Both faces run the same way round the quad. Corners a and c keep the pair, and so the
        // normal, of the first face, which matters if the four points are not in one plane.
        Face(batch, a, b, c, colour, faceSet);
        Face(batch, a, c, d, colour, faceSet);
    }

    // A collision-only face of a ROB model, in a notrendered set.
    void CollisionFace(const Vec3f& a, const Vec3f& b, const Vec3f& c, int faceSet = -1) {
        if (faceSet < 0) {
            // The shared hull set is made at the first collision face that names no set, so its
            // index depends on the FaceSet() calls before it.
            if (hullSet_ < 0) hullSet_ = FaceSet("hull", orvend::kFaceSetNotRendered);
            faceSet = hullSet_;
        }
        collision_.push_back({{a, b, c}, faceSet});
    }

    // Works on copies, so it can be called again, also after adding more faces. Render faces take
    // the first face numbers and collision faces follow, and the sets' lists are filled from those
    // same numbers.
    ModelFile Build() const {
        ModelFile model = model_;
        ModelGroup group = group_;
        group.name = "fixture";
        if (model.kind == ModelFileKind::Rob) {
            std::vector<orvend::ModelFaceSet> sets = sets_;
            int plain = -1;
            // The plain set is added at the end, and just when a face needs it, so the indices
            // FaceSet() gave out stay valid.
            auto setFor = [&](int wanted) {
                if (wanted >= 0) return wanted;
                if (plain < 0) {
                    sets.push_back({"NONE", 0, {}});
                    plain = static_cast<int>(sets.size() - 1);
                }
                return plain;
            };
            for (const RenderFace& face : renderSets_) {
                orvend::ModelFaceEntry entry;
                // The entry repeats the batch corners and links back to them by place and batch
                // number; the inspector compares the two.
                entry.vertices = group.batches[static_cast<std::size_t>(face.batch)]
                                     .corners[static_cast<std::size_t>(face.place)];
                entry.link = static_cast<std::uint16_t>(face.place);
                // setFor() may grow the sets, so it runs before sets is indexed below.
                entry.faceSet = setFor(face.faceSet);
                entry.batchNumber = face.batch;
                sets[static_cast<std::size_t>(entry.faceSet)].faces.push_back(
                    static_cast<std::uint16_t>(group.faces.size()));
                group.faces.push_back(entry);
            }
            // Collision vertices have their own numbering, apart from the render positions, and
            // equal corners share one index.
            std::map<std::array<float, 3>, std::uint16_t> vertexOf;
            std::uint16_t link = 0;
            for (const CollisionFaceSpec& face : collision_) {
                orvend::ModelFaceEntry entry;
                for (int k = 0; k < 3; ++k) {
                    auto found = vertexOf.find(face.corners[k]);
                    if (found == vertexOf.end()) {
                        found =
                            vertexOf
                                .emplace(face.corners[k],
                                         static_cast<std::uint16_t>(group.collisionVertices.size()))
                                .first;
                        group.collisionVertices.push_back(face.corners[k]);
                    }
                    entry.vertices[static_cast<std::size_t>(k)] = found->second;
                }
                const Vec3f n = FaceNormal(face.corners[0], face.corners[1], face.corners[2]);
                group.collisionPlanes.push_back(
                    {n[0], n[1], n[2],
                     -(n[0] * face.corners[0][0] + n[1] * face.corners[0][1] +
                       n[2] * face.corners[0][2])});
                // Collision links count from 0 over the collision faces, which makes the link the
                // index of the plane just added.
                entry.link = link++;
                entry.faceSet = face.faceSet;
                // -1 marks a face that belongs to no batch.
                entry.batchNumber = -1;
                sets[static_cast<std::size_t>(entry.faceSet)].faces.push_back(
                    static_cast<std::uint16_t>(group.faces.size()));
                group.faces.push_back(entry);
            }
            group.faceSets = sets;
        }
        model.groups.push_back(group);
        return model;
    }

    std::string Bytes() const { return orvend::EncodeModelFile(Build()); }

private:
    struct RenderFace {
        int batch;
        int place;
        int faceSet;
    };
    struct CollisionFaceSpec {
        Vec3f corners[3];
        int faceSet;
    };

    // Returns the index of p, adding it when new. Indices have 16 bits, so a fixture must stay
    // within 65536 distinct positions. 0 and -0 compare equal and share the first one stored.
    std::uint16_t PositionOf(const Vec3f& p) {
        const auto found = positionOf_.find(p);
        if (found != positionOf_.end()) return found->second;
        const auto index = static_cast<std::uint16_t>(group_.positions.size());
        group_.positions.push_back(p);
        positionOf_.emplace(p, index);
        return index;
    }

    ModelFile model_;
    ModelGroup group_;
    std::map<Vec3f, std::uint16_t> positionOf_;
    // One map per batch, from position index to pair index.
    std::vector<std::map<std::uint16_t, std::uint16_t>> pairOf_;
    std::vector<RenderFace> renderSets_;
    std::vector<orvend::ModelFaceSet> sets_;
    std::vector<CollisionFaceSpec> collision_;
    int hullSet_ = -1;
};

// Exports an example scene into dir (building.json with its catalog) and
// returns the output's path; empty when the export failed.
inline std::string ExportExample(const testing_support::TempDir& dir, const std::string& example,
                                 const std::string& output) {
    std::vector<std::string> args = {"export",
                                     testing_support::SourcePath("examples/" + example),
                                     dir.File(output),
                                     "--settings",
                                     dir.File("settings.reg"),
                                     "--quiet"};
    if (example == "building.json") {
        args.push_back("--catalog");
        args.push_back(testing_support::SourcePath("examples/building.cxp"));
    }
    const testing_support::RunResult run = testing_support::RunOrvend(args, dir.Path());
    return run.exitCode == 0 ? dir.File(output) : std::string();
}

// Gathers examples/level.json into a MAP file in dir, with a fixed time
// stamp; returns its path, empty when that failed.
inline std::string ExportLevel(const testing_support::TempDir& dir, const std::string& output) {
    const std::vector<std::string> args = {"map",
                                           testing_support::SourcePath("examples/level.json"),
                                           dir.File(output),
                                           "--lists",
                                           testing_support::SourcePath("examples/level-lists"),
                                           "--settings",
                                           dir.File("settings.reg"),
                                           "--quiet"};
    // The extra environment entry holds the time stamp at 0, so a test can compare it with a
    // constant.
    const testing_support::RunResult run =
        testing_support::RunOrvend(args, dir.Path(), {"SOURCE_DATE_EPOCH=0"});
    return run.exitCode == 0 ? dir.File(output) : std::string();
}

}  // namespace fixtures
