// Scene readers: substitute hosts built from scene files, for running the
// exporter off the modelling host.
//
// A MemoryScene is a complete host (host::HostInterface) held in memory. It
// owns every node, object, material and texture map in flat lists, so neither
// building nor destroying a scene recurses, however deep its node tree is.
// Scenes are filled by the readers below or by hand through the Add...
// operations and the public fields.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace scenereaders {

class MemoryScene;

// A texture map. BitmapFileName() gives `file` only for the bitmap class.
class MemoryTextureMap final : public host::TextureMap {
public:
    host::ClassId ClassID() const override { return classId; }
    int HasTextureTransform() const override { return hasTransform ? 1 : 0; }
    void GetTextureTransform(host::Matrix3& m) const override { m = transform; }
    const char* BitmapFileName() const override;

    host::ClassId classId = host::kBitmapTextureClassId;
    std::string file;
    bool hasTransform = false;
    host::Matrix3 transform;
};

// A material. Colour and scalar properties are constant over time; indices
// outside 0..2 give zero.
class MemoryMaterial final : public host::HostMaterial {
public:
    host::ClassId ClassID() const override { return classId; }
    const host::CStr& Name() const override { return name; }
    int SubMaterialCount() const override { return static_cast<int>(subMaterials.size()); }
    // Null outside 0 ≤ i < SubMaterialCount() and for an empty slot.
    host::HostMaterial* SubMaterial(int i) const override;
    // Map 1 is `map`; every other index has none.
    host::TextureMap* SubTextureMap(int i) const override { return i == 1 ? map : nullptr; }
    host::Colour ColourProperty(int i, host::TimeValue t) const override;
    float ScalarProperty(int i, host::TimeValue t) const override;
    int IntegerProperty() const override { return integerProperty; }
    int TwoSided() const override { return twoSided ? 1 : 0; }

    host::ClassId classId = host::kStandardMaterialClassId;
    host::CStr name;
    // Null entries are empty slots. Materials of the same scene only.
    std::vector<MemoryMaterial*> subMaterials;
    MemoryTextureMap* map = nullptr;
    host::Colour ambient;
    host::Colour diffuse;
    host::Colour specular;
    float shininess = 0.0f;
    float scalar2 = 0.0f;
    float scalar3 = 0.0f;
    std::int32_t integerProperty = 0;
    bool twoSided = false;
};

// An evaluated object: the same state at every time.
class MemoryObject final : public host::EvaluatedObject {
public:
    host::ClassId ClassID() const override { return classId; }
    // True only for the triangle-object class, and only when convertsToTriMesh.
    bool CanConvertToType(host::ClassId target) const override;
    // `mesh`, which the scene keeps (needDelete false); null when the object
    // does not convert or hasRenderMesh is false.
    host::RenderMesh* GetRenderMesh(host::TimeValue t, host::SceneNode* node, host::View& view,
                                    bool& needDelete) override;
    bool EvalLightState(host::TimeValue t, host::LightState& state) const override;

    host::ClassId classId{};
    bool convertsToTriMesh = false;
    bool hasRenderMesh = true;
    host::RenderMesh mesh;
    bool isLight = false;
    host::LightState light;
};

// A scene node. Made only by MemoryScene, which keeps `parent` and `children`
// consistent; the other fields are free to set.
class MemoryNode final : public host::SceneNode {
public:
    const char* Name() const override { return name.c_str(); }
    int ChildCount() const override { return static_cast<int>(children.size()); }
    host::SceneNode* Child(int i) const override;
    host::EvaluatedObject* EvaluateWorldState(host::TimeValue t) override;
    host::Matrix3 ObjectToWorld(host::TimeValue t) const override;
    std::uint32_t WireColour() const override { return wireColour; }
    void UserPropertyText(host::CStr& text) const override { text = host::CStr(userProperties); }
    host::HostMaterial* Material() const override { return material; }

    std::string name;
    host::Matrix3 transform;
    // 0x00BBGGRR.
    std::uint32_t wireColour = 0;
    std::string userProperties;
    MemoryMaterial* material = nullptr;
    // Null: the node has no object.
    MemoryObject* object = nullptr;

    MemoryNode* parent = nullptr;
    std::vector<MemoryNode*> children;
};

// The host. It starts with a root node and nothing else.
class MemoryScene final : public host::HostInterface {
public:
    MemoryScene();
    ~MemoryScene() override;
    MemoryScene(const MemoryScene&) = delete;
    MemoryScene& operator=(const MemoryScene&) = delete;

    host::TimeValue CurrentTime() const override { return time; }
    host::SceneNode* RootNode() const override { return root_; }
    // There is no window off the host.
    host::WindowHandle MainWindow() const override { return nullptr; }

    MemoryNode* Root() const { return root_; }

    // A new node appended to parent's children. parent belongs to this scene.
    MemoryNode* AddNode(MemoryNode* parent);
    // A new object of the given class; attach it to a node through its
    // `object` field (several nodes may share one).
    MemoryObject* AddObject(host::ClassId classId, bool convertsToTriMesh);
    // An object of the triangle-object class with an empty mesh.
    MemoryObject* AddMeshObject() { return AddObject(host::kTriObjectClassId, true); }
    MemoryObject* AddHelperObject() { return AddObject(host::kPointHelperClassId, false); }
    // lightClass is one of the four light class identifiers.
    MemoryObject* AddLightObject(host::ClassId lightClass);
    MemoryMaterial* AddMaterial(host::ClassId classId);
    MemoryTextureMap* AddTextureMap(host::ClassId classId);

    // Everything the scene owns, in the order it was added; the root is node 0.
    const std::vector<std::unique_ptr<MemoryNode>>& Nodes() const { return nodes_; }
    const std::vector<std::unique_ptr<MemoryObject>>& Objects() const { return objects_; }
    const std::vector<std::unique_ptr<MemoryMaterial>>& Materials() const { return materials_; }
    const std::vector<std::unique_ptr<MemoryTextureMap>>& TextureMaps() const { return maps_; }

    host::TimeValue time = 0;

private:
    std::vector<std::unique_ptr<MemoryNode>> nodes_;
    std::vector<std::unique_ptr<MemoryObject>> objects_;
    std::vector<std::unique_ptr<MemoryMaterial>> materials_;
    std::vector<std::unique_ptr<MemoryTextureMap>> maps_;
    MemoryNode* root_ = nullptr;
};

// --- JSON scene files ----------------------------------------------------------

// Reads a JSON scene file (the "orvend-scene" format, version 1). On success
// returns the scene and leaves error empty. On failure returns null and sets
// error to one line:
//   "<path>: cannot open: <reason>"     (also "cannot read: ", "out of memory")
//   "<path>: line L, column C: <what>"  the text is not JSON
//   "<path>: <JSON path>: <what>"       the JSON is not a valid scene
// where the JSON path is like root.children[2].object.faces[17][1], or
// "(top level)" for the outermost object itself. Keys that are not plain
// identifiers appear as ["key"], e.g. materials["old wall"].
std::unique_ptr<MemoryScene> ReadJsonScene(const std::string& path, std::string& error);

// The same for a text in memory; sourceName stands first in the error.
// Columns count UTF-8 characters from 1.
std::unique_ptr<MemoryScene> ParseJsonScene(std::string_view text, const std::string& sourceName,
                                            std::string& error);

}  // namespace scenereaders
