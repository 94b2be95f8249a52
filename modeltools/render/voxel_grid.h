// The exporter's voxel grid over a group, rebuilt from a model file: the
// renderer colours faces by it and the viewer outlines it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include "modeltools/model_file.h"

namespace orvend::render {

// The exporter's voxel grid over a group, rebuilt from what the file keeps:
// the bounds of all positions (collision ones too: the grid is laid before
// the split) and the voxel size, sized and addressed as the exporter does.
class VoxelGrid {
public:
    VoxelGrid(const ModelGroup& group, float voxelSize) {
        bool any = false;
        auto add = [&](const Vec3f& p) {
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(p[k])) return;
            }
            for (int k = 0; k < 3; ++k) {
                min_[k] = any ? std::min(min_[k], p[k]) : p[k];
                max_[k] = any ? std::max(max_[k], p[k]) : p[k];
            }
            any = true;
        };
        for (const Vec3f& p : group.positions) add(p);
        for (const Vec3f& p : group.collisionVertices) add(p);
        for (int k = 0; k < 3; ++k) {
            const float extent = any ? max_[k] - min_[k] : 0.0f;
            const double n =
                std::ceil(static_cast<double>(extent) / static_cast<double>(voxelSize));
            // A tiny voxel size gives more cells than an integer holds; so
            // many tell the faces apart as well.
            // Not at least 1, infinities included, gives 1, as in the exporter.
            count_[k] = !(n >= 1) || !std::isfinite(n) ? 1
                        : n < 4.0e18                   ? static_cast<std::int64_t>(n)
                                                       : std::int64_t{4000000000000000000};
            cell_[k] = extent / static_cast<float>(count_[k]);
        }
    }

    std::array<std::int64_t, 3> CellOf(const Vec3f& p) const {
        std::array<std::int64_t, 3> cell{};
        for (int k = 0; k < 3; ++k) {
            if (cell_[k] == 0) continue;
            const double c = std::trunc(static_cast<double>((p[k] - min_[k]) / cell_[k]));
            cell[k] = !(c > 0)                                  ? 0
                      : c >= static_cast<double>(count_[k] - 1) ? count_[k] - 1
                                                                : static_cast<std::int64_t>(c);
        }
        return cell;
    }

    // The voxel the exporter put the batch in: every face lying in one voxel
    // names it; a batch of border-crossing faces only goes by where its first
    // face's centre lies.
    std::array<std::int64_t, 3> VoxelOf(const ModelGroup& group, const ModelBatch& batch) const {
        std::map<std::array<std::int64_t, 3>, std::size_t> votes;
        std::array<std::int64_t, 3> best{};
        std::size_t bestVotes = 0;
        for (const Triple16& corners : batch.corners) {
            if (!Inside(group, corners)) continue;
            const auto a = CellOf(group.positions[corners[0]]);
            if (a != CellOf(group.positions[corners[1]]) ||
                a != CellOf(group.positions[corners[2]]))
                continue;
            const std::size_t v = ++votes[a];
            if (v > bestVotes) {
                bestVotes = v;
                best = a;
            }
        }
        if (bestVotes == 0 && !batch.corners.empty() && Inside(group, batch.corners[0])) {
            Vec3f centre{};
            for (int k = 0; k < 3; ++k) {
                float sum = 0;
                for (const auto c : batch.corners[0]) sum += group.positions[c][k];
                centre[k] = sum / 3.0f;
            }
            best = CellOf(centre);
        }
        return best;
    }

    static bool Inside(const ModelGroup& group, const Triple16& corners) {
        return corners[0] < group.positions.size() && corners[1] < group.positions.size() &&
               corners[2] < group.positions.size();
    }

    // The grid itself: its lowest corner, the edge of a cell on each axis
    // and the number of cells along it.
    const Vec3f& Min() const { return min_; }
    const Vec3f& Cell() const { return cell_; }
    const std::array<std::int64_t, 3>& Count() const { return count_; }

private:
    Vec3f min_{};
    Vec3f max_{};
    std::array<std::int64_t, 3> count_{1, 1, 1};
    Vec3f cell_{};
};

}  // namespace orvend::render
