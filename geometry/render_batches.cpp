/*
 * Divides the rendered faces of each voxel into batches by material, then joins the batches of all
 * voxels into one list grouped by material. A face enters a batch when the positions it uses are
 * either new there or already listed with the same attribute; otherwise another batch is tried or
 * started. The voxels must have their faces before batches are built, and the batches must exist
 * before they are collected. The voxels own the batches and the list merely points to them, so
 * clearing the voxels invalidates it.
 */
#include <list>
#include <unordered_map>

#include "geometry/geometry.h"

namespace geometry {

namespace {

// Looks in the per-position index, which spares a scan of the corner lists.
bool HasPair(const RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    const auto it = batch.attributesAt.find(position);
    if (it == batch.attributesAt.end()) {
        return false;
    }
    if (it->second.first == attribute) {
        return true;
    }
    for (std::int32_t other : it->second.more) {
        if (other == attribute) {
            return true;
        }
    }
    return false;
}

// False when the batch lists position with any attribute but this one.
bool AgreesWith(const RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    // Stricter than HasPair for a listed position, but true for an unknown one. If the batch has
    // position 5 with attribute 2, then (5, 2) and (6, 9) agree and (5, 3) does not. Once a
    // position has a second attribute, nothing agrees with it.
    const auto it = batch.attributesAt.find(position);
    if (it == batch.attributesAt.end()) {
        return true;
    }
    return it->second.first == attribute && it->second.more.empty();
}

// The two corner lists grow together and may hold a pair twice; the index records each attribute
// of a position once.
void AppendPair(RenderBatch& batch, std::int32_t position, std::int32_t attribute) {
    batch.cornerVertices.push_back(position);
    batch.cornerAttributes.push_back(attribute);
    const auto inserted = batch.attributesAt.emplace(position, RenderBatch::PositionAttributes());
    RenderBatch::PositionAttributes& known = inserted.first->second;
    if (inserted.second) {
        known.first = attribute;
    } else if (!HasPair(batch, position, attribute)) {
        known.more.push_back(attribute);
    }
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

// Adds to whatever batches the voxels already hold, so a second run on the same grid would enter
// each face again.
void BuildRenderBatches(GeometryGroup& group, const MaterialTraits* materials) {
    for (auto& entry : group.voxelGrid.voxels) {
        Voxel& voxel = entry.second;
        for (std::int32_t f : voxel.faces) {
            const GroupFace& face = group.faces[f];
            if (!face.rendered) {
                continue;
            }
            // Transparent faces of different meshes are kept in separate batches, while other
            // faces share key -1 and can merge across meshes.
            const std::int32_t key = face.material != -1 && IsTransparent(materials, face.material)
                                         ? face.meshNumber
                                         : -1;
            RenderBatch* target = nullptr;
            // The first batch that fits wins, so the order of the faces shapes the result.
            for (const auto& batch : voxel.batches) {
                if (batch->material == face.material &&
                    CanAddFaceToBatch(*batch, face.vertex[0], face.vertex[1], face.vertex[2],
                                      face.attribute[0], face.attribute[1], face.attribute[2],
                                      key)) {
                    target = batch.get();
                    break;
                }
            }
            if (target == nullptr) {
                voxel.batches.push_back(std::make_unique<RenderBatch>(face.material, key));
                target = voxel.batches.back().get();
            }
            AddFaceToBatch(*target, f, face.vertex[0], face.vertex[1], face.vertex[2],
                           face.attribute[0], face.attribute[1], face.attribute[2]);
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
