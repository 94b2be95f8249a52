#include <chrono>

#include "exportrun/exportrun.h"

namespace exportrun {

namespace {

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Walked with a list of its own: a scene's depth is the file's to choose.
std::int64_t NodesBelow(host::SceneNode* root) {
    std::int64_t count = 0;
    std::vector<host::SceneNode*> pending;
    if (root != nullptr) {
        pending.push_back(root);
    }
    while (!pending.empty()) {
        host::SceneNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->ChildCount(); ++i) {
            if (host::SceneNode* child = node->Child(i)) {
                pending.push_back(child);
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

StepTimer::StepTimer(support::ExportStats* stats, const char* name)
    : stats_(stats), name_(name), start_(stats != nullptr ? Now() : 0) {}

void StepTimer::Stop() {
    if (stats_ != nullptr) {
        stats_->steps.push_back({name_, static_cast<double>(Now() - start_) * 1e-9});
        stats_ = nullptr;
    }
}

std::int64_t FaceCount(const modelfile::Model& model) {
    std::int64_t faces = 0;
    for (int i = 0; i < model.groups.Count(); ++i) {
        faces += model.groups.GroupAt(i)->faces.Count();
    }
    return faces;
}

void CountWrittenModel(const modelfile::Model& model, host::SceneNode* root,
                       support::ExportStats& stats) {
    stats.nodes = NodesBelow(root);
    stats.groups = model.groups.Count();
    stats.facesOut = FaceCount(model);
    stats.positions = 0;
    stats.attributes = 0;
    stats.batches = 0;
    stats.voxels = 0;
    for (int i = 0; i < model.groups.Count(); ++i) {
        const geometry::GeometryGroup& group = *model.groups.GroupAt(i);
        stats.positions += group.vertices.Count();
        stats.attributes += group.attributes.Count();
        stats.batches += static_cast<std::int64_t>(group.batchList.size());
        stats.voxels += static_cast<std::int64_t>(group.voxelGrid.voxels.size());
    }
    stats.materials = model.materialTable.Count();
}

}  // namespace exportrun
