/*
 * Builds the map items that scene nodes stand for and writes their bodies. An item takes its
 * placement from a node, or from a finished matrix in the case of the effect, and keeps it until
 * it is written. Translate shifts the stored placement, so it has to run before WriteBody for the
 * move to reach the output. The halo collection differs from the rest: it gathers one entry per
 * node instead of holding a single matrix.
 */
#include <cstring>
#include <ostream>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"

namespace levelmap {

namespace {

constexpr std::int32_t kOwnVersion = 1;

}  // namespace

// --- GlassObject -------------------------------------------------------------------

GlassObject::GlassObject(const char* objectName, host::SceneNode* node,
                         const support::ExportContext& context)
    : MapItem(objectName, kKindGlass, kOwnVersion), transform(NodePlacement(node, context)) {}

void GlassObject::BuildFromNode(host::SceneNode* node, bool primary,
                                const support::ExportContext& context) {
    // Nodes that are not primary leave the placement as the constructor set it.
    if (primary) {
        transform = NodePlacement(node, context);
    }
}

// Named after the glass, the group's name holds "glass", so the node is
// always converted into it.
host::CStr GlassObject::ModelName(bool primary) const {
    return primary ? name : host::CStr("NONE");
}

void GlassObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void GlassObject::WriteBody(std::ostream& out) const {
    format::WriteString(out, ModelFileName(name).data());
    WriteMatrix(out, transform);
}

// --- TemplateObject ----------------------------------------------------------------

TemplateObject::TemplateObject(const char* objectName, host::SceneNode* node,
                               std::int32_t objectKind, const support::ExportContext& context)
    : MapItem(objectName, objectKind, kOwnVersion) {
    // Passing true for primary makes the constructor read both the placement and the model name,
    // so the item is complete without a further call.
    BuildFromNode(node, true, context);
}

void TemplateObject::BuildFromNode(host::SceneNode* node, bool primary,
                                   const support::ExportContext& context) {
    if (!primary) {
        return;
    }
    transform = NodePlacement(node, context);
    host::CStr text;
    node->UserPropertyText(text);
    // Spaces are kept because a model name may contain them; the value then runs to the end of its
    // line.
    const host::CStr found = FindKeyValue("model=", text.data(), true);
    if (found != "NONE") {
        // The found text still begins with the key, so its 6 characters are cut off: "model=crate
        // a" becomes "crate a". Without the key in the node's properties, model keeps the value it
        // had.
        model = ValueAfterKey(static_cast<int>(std::strlen("model=")), found);
    }
}

void TemplateObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void TemplateObject::WriteBody(std::ostream& out) const {
    format::WriteString(out, ModelFileName(model).data());
    WriteMatrix(out, transform);
}

// --- SpawnPoint --------------------------------------------------------------------

SpawnPoint::SpawnPoint(const char* objectName, host::SceneNode* node,
                       const support::ExportContext& context)
    : MapItem(objectName, kKindSpawn, kOwnVersion), transform(NodePlacement(node, context)) {}

void SpawnPoint::BuildFromNode(host::SceneNode* node, bool primary,
                               const support::ExportContext& context) {
    if (primary) {
        transform = NodePlacement(node, context);
    }
}

void SpawnPoint::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void SpawnPoint::WriteBody(std::ostream& out) const { WriteMatrix(out, transform); }

// --- HaloCollection ----------------------------------------------------------------

HaloCollection::HaloCollection(const char* objectName)
    : MapItem(objectName, kKindHalo, kOwnVersion) {}

void HaloCollection::BuildFromNode(host::SceneNode* node, bool /*primary*/,
                                   const support::ExportContext& context) {
    // The primary flag plays no part here: each call adds a halo, so passing the same node twice
    // lists it twice.
    Add(node, context);
}

void HaloCollection::Add(host::SceneNode* node, const support::ExportContext& context) {
    // Only row 3 of the placement, its translation, is kept; rotation and scale are dropped
    // because a halo is written as a bare point.
    halos.push_back(Halo{host::CStr(node->Name()), NodePlacement(node, context)[3]});
}

void HaloCollection::Translate(const host::Point3& offset) {
    for (Halo& halo : halos) {
        halo.position += offset;
    }
}

void HaloCollection::WriteBody(std::ostream& out) const {
    // The count goes first so that a reader knows how many pairs of name and position follow; an
    // empty collection writes just 0.
    format::WriteUInt32(out, static_cast<std::uint32_t>(halos.size()));
    for (const Halo& halo : halos) {
        format::WriteString(out, halo.name.data());
        format::WritePoint3(out, halo.position);
    }
}

// --- EffectObject ------------------------------------------------------------------

EffectObject::EffectObject(const char* objectName, const host::Matrix3& helperTransform)
    : MapItem(objectName, kKindEffect, kOwnVersion), transform(helperTransform) {}

bool EffectObject::Query() const { return false; }

void EffectObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void EffectObject::WriteBody(std::ostream& out) const { WriteMatrix(out, transform); }

}  // namespace levelmap
