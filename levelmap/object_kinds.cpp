#include <cstring>
#include <ostream>

#include "levelmap/levelmap.h"
#include "modelfile/object_header.h"

namespace levelmap {

namespace {

constexpr std::int32_t kOwnVersion = 1;

}  // namespace

// --- GlassObject -------------------------------------------------------------------

GlassObject::GlassObject(const char* objectName, host::SceneNode* node)
    : MapItem(objectName, kKindGlass, kOwnVersion), transform(NodePlacement(node)) {}

void GlassObject::BuildFromNode(host::SceneNode* node, bool primary) {
    if (primary) {
        transform = NodePlacement(node);
    }
}

// Named after the glass, the group's name holds "glass", so the node is
// always converted into it.
host::CStr GlassObject::ModelName(bool primary) const { return primary ? name : host::CStr("NONE"); }

void GlassObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void GlassObject::WriteBody(std::ostream& out) const {
    modelfile::WriteString(out, ModelFileName(name).data());
    WriteMatrix(out, transform);
}

// --- TemplateObject ----------------------------------------------------------------

TemplateObject::TemplateObject(const char* objectName, host::SceneNode* node,
                               std::int32_t objectKind)
    : MapItem(objectName, objectKind, kOwnVersion) {
    BuildFromNode(node, true);
}

void TemplateObject::BuildFromNode(host::SceneNode* node, bool primary) {
    if (!primary) {
        return;
    }
    transform = NodePlacement(node);
    host::CStr text;
    node->UserPropertyText(text);
    const host::CStr found = FindKeyValue("model=", text.data(), true);
    if (found != "NONE") {
        model = ValueAfterKey(static_cast<int>(std::strlen("model=")), found);
    }
}

void TemplateObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void TemplateObject::WriteBody(std::ostream& out) const {
    modelfile::WriteString(out, ModelFileName(model).data());
    WriteMatrix(out, transform);
}

// --- SpawnPoint --------------------------------------------------------------------

SpawnPoint::SpawnPoint(const char* objectName, host::SceneNode* node)
    : MapItem(objectName, kKindSpawn, kOwnVersion), transform(NodePlacement(node)) {}

void SpawnPoint::BuildFromNode(host::SceneNode* node, bool primary) {
    if (primary) {
        transform = NodePlacement(node);
    }
}

void SpawnPoint::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void SpawnPoint::WriteBody(std::ostream& out) const { WriteMatrix(out, transform); }

// --- HaloCollection ----------------------------------------------------------------

HaloCollection::HaloCollection(const char* objectName)
    : MapItem(objectName, kKindHalo, kOwnVersion) {}

void HaloCollection::BuildFromNode(host::SceneNode* node, bool /*primary*/) { Add(node); }

void HaloCollection::Add(host::SceneNode* node) {
    halos.push_back(Halo{host::CStr(node->Name()), NodePlacement(node)[3]});
}

void HaloCollection::Translate(const host::Point3& offset) {
    for (Halo& halo : halos) {
        halo.position += offset;
    }
}

void HaloCollection::WriteBody(std::ostream& out) const {
    modelfile::WriteUInt32(out, static_cast<std::uint32_t>(halos.size()));
    for (const Halo& halo : halos) {
        modelfile::WriteString(out, halo.name.data());
        modelfile::WritePoint3(out, halo.position);
    }
}

// --- EffectObject ------------------------------------------------------------------

EffectObject::EffectObject(const char* objectName, const host::Matrix3& helperTransform)
    : MapItem(objectName, kKindEffect, kOwnVersion), transform(helperTransform) {}

bool EffectObject::Query() const { return false; }

void EffectObject::Translate(const host::Point3& offset) { TranslateMatrix(transform, offset); }

void EffectObject::WriteBody(std::ostream& out) const { WriteMatrix(out, transform); }

}  // namespace levelmap
