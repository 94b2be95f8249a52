/*
 * Owns the groups and lends out raw pointers, which stay valid as the list grows because each
 * group sits behind its own pointer. Append does not check for a name already present.
 */
#include "scene/scene.h"

namespace scene {

geometry::GeometryGroup* GroupList::GroupAt(int i) const {
    if (i < 0 || i >= Count()) {
        return nullptr;
    }
    return groups_[static_cast<std::size_t>(i)].get();
}

geometry::GeometryGroup* GroupList::FindGroup(const host::CStr& name) const {
    for (const auto& group : groups_) {
        if (group->name == name) {
            return group.get();
        }
    }
    return nullptr;
}

geometry::GeometryGroup* GroupList::Append(std::unique_ptr<geometry::GeometryGroup> group) {
    groups_.push_back(std::move(group));
    return groups_.back().get();
}

}  // namespace scene
