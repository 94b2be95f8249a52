/*
 * Builds the sentence that tells a user which 16-bit limit of the model format a group has broken,
 * which meshes account for the count and what would bring it down. LimitProblemText picks the
 * wording by the kind of breach; a tally of positions or faces per mesh supplies the names, and
 * small helpers supply advice that depends on the export settings. The group is only read here,
 * but the tallies rely on face indices and rendered flags as they stand when the breach is noted,
 * in the midst of writing a record.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "geometry/geometry.h"

namespace geometry {

namespace {

using Count = LimitBreach::Count;

// How much of the count each host mesh of the group brings, by meshNumber;
// entry 0 is for faces of no known mesh.
class Contributions {
public:
    explicit Contributions(const GeometryGroup& group) : group_(group) {}

    // Shifts the mesh number up by one so that unknown meshes share entry 0: mesh -1 goes to entry
    // 0 and mesh 2 to entry 3. The table grows on demand, so meshes that were passed over sit at
    // zero and Text skips them.
    void Add(const GroupFace& face, long long amount = 1) {
        const std::size_t at =
            face.meshNumber < 0 ? 0 : static_cast<std::size_t>(face.meshNumber) + 1;
        if (counts_.size() <= at) {
            counts_.resize(at + 1, 0);
        }
        counts_[at] += amount;
        total_ += amount;
    }

    long long Total() const { return total_; }

    // `Most come from "A" (10), "B" (5) and "C" (2)`; empty when no mesh is
    // known by name.
    std::string Text(const char* noun) const {
        // Only entries with a count and a name are listed. Entry 0 and mesh numbers beyond
        // meshNames are left out, though their amounts stay in total_.
        std::vector<std::size_t> order;
        for (std::size_t at = 1; at < counts_.size(); ++at) {
            if (counts_[at] > 0 && at - 1 < group_.meshNames.size()) {
                order.push_back(at);
            }
        }
        if (order.empty()) {
            return std::string();
        }
        // The stable sort keeps meshes of equal count in mesh number order, so the same group
        // gives the same text.
        std::stable_sort(order.begin(), order.end(),
                         [this](std::size_t a, std::size_t b) { return counts_[a] > counts_[b]; });
        // A single listed mesh may still not account for everything. With 10 faces from "A" and 2
        // from no known mesh, total_ is 12 and the wording falls through to "Most".
        if (order.size() == 1 && counts_[order[0]] == total_) {
            return std::string(". All ") + noun + " come from " + Named(order[0]);
        }
        // At most the three largest are named; a fourth mesh goes unmentioned.
        const std::size_t shown = std::min<std::size_t>(order.size(), 3);
        std::string text = std::string(". Most ") + noun + " come from ";
        for (std::size_t k = 0; k < shown; ++k) {
            text += (k == 0           ? ""
                     : k + 1 == shown ? " and "
                                      : ", ") +
                    Named(order[k]) + " (" + std::to_string(counts_[order[k]]) + ")";
        }
        return text;
    }

private:
    // The entry must be at least 1 and have a name in meshNames, as the filter in Text ensures;
    // entry 0 would wrap around to a huge index.
    std::string Named(std::size_t at) const {
        const std::string& name = group_.meshNames[at - 1];
        return name.empty() ? std::string("a node without a name") : "\"" + name + "\"";
    }

    // Held by reference, so the group must outlive the tally.
    const GeometryGroup& group_;
    std::vector<long long> counts_;
    long long total_ = 0;
};

// Each position to the mesh of the first face (of the kind that refers to
// these positions) that uses it.
Contributions PositionContributions(const GeometryGroup& group, long long count, bool collision) {
    Contributions by(group);
    std::vector<std::uint8_t> claimed(static_cast<std::size_t>(std::max<long long>(count, 0)), 0);
    for (const GroupFace& face : group.faces) {
        // After SplitPositions, rendered and collision faces number their positions separately.
        // Vertex 5 of one kind is not vertex 5 of the other, so mixing them would credit the wrong
        // mesh.
        if ((face.rendered == 0) != collision) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<std::size_t>(face.vertex[c]);
            // A negative vertex turns into a huge unsigned value and fails the same bound check as
            // one past the end. The claim mark makes a shared position count once, which keeps the
            // total within count.
            if (v < claimed.size() && claimed[v] == 0) {
                claimed[v] = 1;
                by.Add(face);
            }
        }
    }
    return by;
}

// With a list, counts the faces it names, a repeated index as often as it appears, and each must
// be a valid face index; with null, counts the whole group.
Contributions FaceContributions(const GeometryGroup& group, const std::vector<std::int32_t>* only) {
    Contributions by(group);
    if (only != nullptr) {
        for (std::int32_t f : *only) {
            by.Add(group.faces[f]);
        }
        return by;
    }
    for (const GroupFace& face : group.faces) {
        by.Add(face);
    }
    return by;
}

std::string VoxelAdvice(const RecordContext& context) {
    char size[32];
    // %g drops trailing zeros, so a size of 2.50 reads as 2.5.
    std::snprintf(size, sizeof size, "%g", static_cast<double>(context.voxelSize));
    return "a smaller voxel size (\"Voxel Size:\", --voxel-size; now " + std::string(size) +
           ") cuts the group into more batches";
}

std::string WeldAdvice(const RecordContext& context) {
    return context.welded ? "weld at a larger distance (\"Weld Distance:\", --weld-distance)"
                          : "turn on \"Weld Vertices\" (--weld) to join positions that coincide";
}

const char* const kSplitAdvice = "split the scene into several model files";

}  // namespace

// Expects a count already found to be over its limit, as CheckLimit ensures. The two batch kinds
// also need breach.batch, which CheckBatch sets and CheckPool does not.
std::string LimitProblemText(const GeometryGroup& group, const LimitBreach& breach,
                             const RecordContext& context) {
    const std::string count = std::to_string(breach.count);
    const std::string limit = std::to_string(breach.limit);
    std::string text = "the group \"" + group.name.str() + "\" has ";
    switch (breach.what) {
        case Count::Positions: {
            const Contributions by = PositionContributions(group, breach.count, false);
            text += count + " positions";
            // Positions that no rendered face claimed make up the difference: 70000 positions with
            // 69000 claimed leaves 1000 used by no face.
            if (by.Total() < breach.count) {
                text +=
                    " (" + std::to_string(breach.count - by.Total()) + " of them used by no face)";
            }
            return text + "; a model file can index at most " + limit + " positions in a group" +
                   by.Text("positions") + ". To fit, " + WeldAdvice(context) +
                   ", use fewer faces, or " + kSplitAdvice;
        }
        case Count::CollisionPositions: {
            const Contributions by = PositionContributions(group, breach.count, true);
            return text + count +
                   " positions of collision faces (those of \"notrendered\" nodes); a ROB file "
                   "can index at most " +
                   limit + by.Text("positions") + ". To fit, " + WeldAdvice(context) +
                   ", use fewer collision faces, or " + kSplitAdvice;
        }
        case Count::Faces: {
            const Contributions by = FaceContributions(group, nullptr);
            long long copies = 0;
            for (const GroupFace& face : group.faces) {
                // Summing the flag gives the number of copies as long as it is 0 or 1.
                copies += face.twoSidedCopy;
            }
            const char* file = context.levelMap ? "a MAP file" : "a ROB file";
            text += count + " faces";
            if (copies > 0) {
                text += " (" + std::to_string(copies) +
                        " of them the reversed copies of faces with two-sided materials)";
            }
            text += std::string("; the face table of ") + file + " can index at most " + limit +
                    " faces" + by.Text("faces");
            // fitsAsQob is settled in WriteRobRecord before the split, since a QOB file would hold
            // the collision positions too. Both branches end in "use", which the shared ending
            // below completes.
            if (!context.levelMap && breach.fitsAsQob) {
                text +=
                    ". A QOB file has no face table and holds this group: export to a .qob file "
                    "where its collision faces and face sets are not needed; or use";
            } else {
                text += ". To fit, use";
            }
            return text + " fewer faces" + (copies > 0 ? ", fewer two-sided materials" : "") +
                   ", or " + kSplitAdvice;
        }
        case Count::BatchFaces: {
            const Contributions by = FaceContributions(group, &breach.batch->faces);
            text += "a render batch of " + count + " faces; the face table of " +
                    std::string(context.levelMap ? "a MAP file" : "a ROB file") +
                    " can place at most " + limit + " faces in a batch" + by.Text("faces") +
                    ". To fit, " + VoxelAdvice(context);
            // The 16-bit place of a face in its batch is written only to the face table, so a QOB
            // record, which has none, is not bound by this limit.
            return text + (context.levelMap ? std::string() : "; a QOB file holds it as it is");
        }
        case Count::BatchPairs: {
            // The tally is of the batch's faces, not its pairs, so its numbers need not add up to
            // count; the noun "of its faces" tells the reader so.
            const Contributions by = FaceContributions(group, &breach.batch->faces);
            return text + "a render batch of " + count +
                   " vertex attributes (pairs of a position and its attribute); a model file "
                   "can index at most " +
                   limit + " in a batch" + by.Text("of its faces") + ". To fit, " +
                   VoxelAdvice(context);
        }
    }
    // Reached only by a value outside the cases above, since each of them returns.
    return text;
}

}  // namespace geometry
