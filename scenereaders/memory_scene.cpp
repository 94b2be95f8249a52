/*
 * Keeps a scene in memory and answers the host's interface calls from it. The scene owns its
 * nodes, objects, materials and texture maps in flat lists, and the Add methods return raw
 * pointers that stay valid as long as the scene lives. Readers fill in the public fields through
 * these pointers, and the host side then walks nodes, objects and materials. Meshes are lent out
 * by default; after HandMeshesOver, the last expected request for a mesh takes its arrays away.
 */
#include "scenereaders/scenereaders.h"

#include <cassert>
#include <memory>
#include <stdexcept>

namespace scenereaders {

// For any other class the name is empty, even if file is set.
const char* MemoryTextureMap::BitmapFileName() const {
    return classId == host::kBitmapTextureClassId ? file.c_str() : "";
}

host::HostMaterial* MemoryMaterial::SubMaterial(int i) const {
    if (i < 0 || i >= SubMaterialCount()) {
        return nullptr;
    }
    return subMaterials[static_cast<std::size_t>(i)];
}

// Indices outside 0 to 2 give a default colour instead of failing. The time is ignored, as values
// here do not change over time.
host::Colour MemoryMaterial::ColourProperty(int i, host::TimeValue) const {
    switch (i) {
        case 0: return ambient;
        case 1: return diffuse;
        case 2: return specular;
        default: return {};
    }
}

float MemoryMaterial::ScalarProperty(int i, host::TimeValue) const {
    switch (i) {
        case 0: return shininess;
        case 1: return scalar2;
        case 2: return scalar3;
        default: return 0.0f;
    }
}

bool MemoryObject::CanConvertToType(host::ClassId target) const {
    return convertsToTriMesh && target == host::kTriObjectClassId;
}

host::RenderMesh* MemoryObject::GetRenderMesh(host::TimeValue, host::SceneNode*, host::View&,
                                              bool& needDelete) {
    needDelete = false;
    if (!convertsToTriMesh || !hasRenderMesh) {
        return nullptr;
    }
    // An emptied mesh handed out would drop the node's faces without a word.
    if (handedOver_) {
        throw std::logic_error("the mesh of a scene object was asked for after it was handed over");
    }
    // A count of 0 means hand-over is off and the mesh is only lent. With a count of 2, the first
    // request lowers it to 1 and lends, the second reaches 0 and falls through to give the arrays
    // away.
    if (requestsBeforeHandOver_ == 0 || --requestsBeforeHandOver_ > 0) {
        return &mesh;
    }
    // The arrays are swapped, not copied: RenderMesh has no move constructor.
    auto out = std::make_unique<host::RenderMesh>();
    out->vertices.swap(mesh.vertices);
    out->faces.swap(mesh.faces);
    out->textureVertices.swap(mesh.textureVertices);
    out->textureFaces.swap(mesh.textureFaces);
    handedOver_ = true;
    needDelete = true;
    // The caller now owns this mesh and must delete it, as needDelete tells it.
    return out.release();
}

bool MemoryObject::EvalLightState(host::TimeValue, host::LightState& state) const {
    if (!isLight) {
        return false;
    }
    state = light;
    return true;
}

// The range is checked by assert alone, so callers must stay below ChildCount in release builds
// too.
host::SceneNode* MemoryNode::Child(int i) const {
    assert(i >= 0 && i < ChildCount());
    return children[static_cast<std::size_t>(i)];
}

host::EvaluatedObject* MemoryNode::EvaluateWorldState(host::TimeValue) { return object; }

host::Matrix3 MemoryNode::ObjectToWorld(host::TimeValue) const { return transform; }

MemoryScene::MemoryScene() {
    // The root exists from the start, so AddNode always has a parent to hang the first node on.
    nodes_.push_back(std::make_unique<MemoryNode>());
    root_ = nodes_.back().get();
}

// The nodes point at each other only through raw pointers, so the flat lists
// free them one by one.
MemoryScene::~MemoryScene() = default;

MemoryNode* MemoryScene::AddNode(MemoryNode* parent) {
    assert(parent != nullptr);
    nodes_.push_back(std::make_unique<MemoryNode>());
    MemoryNode* node = nodes_.back().get();
    node->parent = parent;
    // Children keep the order in which they were added.
    parent->children.push_back(node);
    return node;
}

MemoryObject* MemoryScene::AddObject(host::ClassId classId, bool convertsToTriMesh) {
    objects_.push_back(std::make_unique<MemoryObject>());
    MemoryObject* object = objects_.back().get();
    object->classId = classId;
    object->convertsToTriMesh = convertsToTriMesh;
    return object;
}

MemoryObject* MemoryScene::AddLightObject(host::ClassId lightClass) {
    MemoryObject* object = AddObject(lightClass, false);
    object->isLight = true;
    return object;
}

MemoryMaterial* MemoryScene::AddMaterial(host::ClassId classId) {
    materials_.push_back(std::make_unique<MemoryMaterial>());
    materials_.back()->classId = classId;
    return materials_.back().get();
}

// Call this once the node tree is complete: it counts the nodes that share each object, expecting
// one mesh request per node. A node linked later is not counted, and its request would come after
// the arrays are gone and throw.
void MemoryScene::HandMeshesOver() {
    for (const std::unique_ptr<MemoryObject>& object : objects_) {
        // Clearing first lets a repeated call count afresh instead of adding to the old numbers.
        object->requestsBeforeHandOver_ = 0;
    }
    for (const std::unique_ptr<MemoryNode>& node : nodes_) {
        if (node->object != nullptr && !node->object->handedOver_) {
            ++node->object->requestsBeforeHandOver_;
        }
    }
}

MemoryTextureMap* MemoryScene::AddTextureMap(host::ClassId classId) {
    maps_.push_back(std::make_unique<MemoryTextureMap>());
    maps_.back()->classId = classId;
    return maps_.back().get();
}

}  // namespace scenereaders
