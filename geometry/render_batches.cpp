#include <list>
#include <unordered_map>

#include "geometry/geometry.h"

namespace geometry {

namespace {

using Slot = RenderBatch::PositionSlot;

std::size_t SlotOf(std::int32_t position, std::size_t mask) {
    return (static_cast<std::uint32_t>(position) * 0x9E3779B1u >> 7) & mask;
}

// The slot of position, or null.
const Slot* Find(const RenderBatch& batch, std::int32_t position) {
    const std::vector<Slot>& slots = batch.attributesAt;
    if (slots.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = SlotOf(position, mask);; at = (at + 1) & mask) {
        if (slots[at].position == position) {
            return &slots[at];
        }
        if (slots[at].position == -1) {
            return nullptr;
        }
    }
}

// The slot of position, made (with first = attribute) where there is none;
// made says which.
Slot& Enter(RenderBatch& batch, std::int32_t position, std::int32_t attribute, bool& made) {
    std::vector<Slot>& slots = batch.attributesAt;
    // At most half full, so that probes stay short.
    if (2 * (batch.positionCount + 1) > slots.size()) {
        std::vector<Slot> grown(slots.empty() ? 16 : 2 * slots.size());
        const std::size_t mask = grown.size() - 1;
        for (const Slot& slot : slots) {
            if (slot.position != -1) {
                std::size_t at = SlotOf(slot.position, mask);
                while (grown[at].position != -1) {
                    at = (at + 1) & mask;
                }
                grown[at] = slot;
            }
        }
        slots.swap(grown);
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t at = SlotOf(position, mask);
    while (slots[at].position != -1 && slots[at].position != position) {
        at = (at + 1) & mask;
    }
    made = slots[at].position == -1;
    if (made) {
        slots[at].position = position;
        slots[at].first = attribute;
        ++batch.positionCount;
    }
    return slots[at];
}

bool HasPair(const RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    const Slot* slot = Find(batch, position);
    if (slot == nullptr) {
        return false;
    }
    if (slot->first == attribute) {
        return true;
    }
    if (slot->hasMore) {
        for (const auto& pair : batch.moreAttributes) {
            if (pair.first == position && pair.second == attribute) {
                return true;
            }
        }
    }
    return false;
}

// False when the batch lists position with any attribute but this one.
bool AgreesWith(const RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    const Slot* slot = Find(batch, position);
    if (slot == nullptr) {
        return true;
    }
    return slot->first == attribute && !slot->hasMore;
}

void AppendPair(RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    batch.cornerVertices.push_back(position);
    batch.cornerAttributes.push_back(attribute);
    bool made = false;
    Slot& slot = Enter(batch, position, attribute, made);
    if (!made && !HasPair(batch, position, attribute)) {
        slot.hasMore = true;
        batch.moreAttributes.emplace_back(position, attribute);
    }
}

// CanAddFaceToBatch and then AddFaceToBatch (for a batch of the face's
// material), each corner's position looked up once for both: where the face
// agrees with the batch, a position listed there carries just the corner's
// attribute, so its pair is known exactly when the position is listed.
bool AddFaceIfAgreeing(RenderBatch& batch, std::int32_t f, const GroupFace& face,
                       std::int32_t key) {
    if (key != batch.key) {
        return false;
    }
    bool known[3];
    for (int c = 0; c < 3; ++c) {
        const Slot* slot = Find(batch, face.vertex[c]);
        if (slot != nullptr && (slot->first != face.attribute[c] || slot->hasMore)) {
            return false;
        }
        known[c] = slot != nullptr;
    }
    batch.faces.push_back(f);
    for (int c = 0; c < 3; ++c) {
        if (!known[c]) {
            AppendPair(batch, face.vertex[c], face.attribute[c]);
        }
    }
    return true;
}

bool IsTransparent(const MaterialTraits* materials, std::int32_t material) {
    return materials != nullptr && materials->IsTransparent(material);
}

}  // namespace

// The corners are compared with the batch, not with each other, and the material is left to the
// caller.
bool CanAddFaceToBatch(const RenderBatch& batch, std::int32_t i0, std::int32_t i1, std::int32_t i2,
                       std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t key) {
    if (key != batch.key) {
        return false;
    }
    return AgreesWith(batch, i0, a0) && AgreesWith(batch, i1, a1) && AgreesWith(batch, i2, a2);
}

void AddFaceToBatch(RenderBatch& batch, std::int32_t face, std::int32_t i0, std::int32_t i1,
                    std::int32_t i2, std::int32_t a0, std::int32_t a1, std::int32_t a2) {
    // Looked up before any is added: a face that names one pair twice lists
    // it twice.
    const bool known0 = HasPair(batch, i0, a0);
    const bool known1 = HasPair(batch, i1, a1);
    const bool known2 = HasPair(batch, i2, a2);
    batch.faces.push_back(face);
    if (!known0) {
        AppendPair(batch, i0, a0);
    }
    if (!known1) {
        AppendPair(batch, i1, a1);
    }
    if (!known2) {
        AppendPair(batch, i2, a2);
    }
}

void BuildRenderBatches(GeometryGroup& group, const MaterialTraits* materials) {
    for (auto& entry : group.voxelGrid.voxels) {
        Voxel& voxel = entry.second;
        for (std::int32_t f : voxel.faces) {
            const GroupFace& face = group.faces[f];
            if (!face.rendered) {
                continue;
            }
            const std::int32_t key = face.material != -1 && IsTransparent(materials, face.material)
                                         ? face.meshNumber
                                         : -1;
            bool added = false;
            for (const auto& batch : voxel.batches) {
                if (batch->material == face.material && AddFaceIfAgreeing(*batch, f, face, key)) {
                    added = true;
                    break;
                }
            }
            if (!added) {
                voxel.batches.push_back(std::make_unique<RenderBatch>(face.material, key));
                AddFaceToBatch(*voxel.batches.back(), f, face.vertex[0], face.vertex[1],
                               face.vertex[2], face.attribute[0], face.attribute[1],
                               face.attribute[2]);
            }
        }
    }
}

void CollectRenderBatches(GeometryGroup& group) {
    std::list<RenderBatch*> order;
    // A material's batches stay together, so its first node is where the
    // next one goes; keeping it spares a walk of the list per batch.
    std::unordered_map<std::int32_t, std::list<RenderBatch*>::iterator> firstOfMaterial;
    for (auto& entry : group.voxelGrid.voxels) {
        for (const auto& batch : entry.second.batches) {
            const auto known = firstOfMaterial.find(batch->material);
            if (known != firstOfMaterial.end()) {
                // Each batch goes in front of its material's earlier ones, and a new material in
                // front of the whole list. Batches A1, B1, A2 end up as B1, A2, A1. Stored
                // iterators survive because list insertion does not invalidate them.
                known->second = order.insert(known->second, batch.get());
            } else {
                order.push_front(batch.get());
                firstOfMaterial.emplace(batch->material, order.begin());
            }
        }
    }
    group.batchList.assign(order.begin(), order.end());
}

}  // namespace geometry
