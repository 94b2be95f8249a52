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
    // does not convert or hasRenderMesh is false. Once the scene hands its
    // meshes over (MemoryScene::HandMeshesOver), the request of the object's
    // last node moves `mesh` out into one the caller deletes (needDelete
    // true), and a request after that throws std::logic_error.
    host::RenderMesh* GetRenderMesh(host::TimeValue t, host::SceneNode* node, host::View& view,
                                    bool& needDelete) override;
    bool EvalLightState(host::TimeValue t, host::LightState& state) const override;

    host::ClassId classId{};
    bool convertsToTriMesh = false;
    bool hasRenderMesh = true;
    host::RenderMesh mesh;
    bool isLight = false;
    host::LightState light;

private:
    friend class MemoryScene;
    // The requests still to come before the one that takes the mesh; 0 when
    // the scene keeps it.
    int requestsBeforeHandOver_ = 0;
    bool handedOver_ = false;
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

    // From now on each mesh object hands its mesh over to the caller on the
    // request of the last of the nodes that hold it, counted now: for a run
    // that asks for every node's mesh at most once (one walk of the scene),
    // which then holds no second copy of a mesh while converting it. Nodes
    // never asked leave their object's mesh in place. Call it on the complete
    // scene.
    void HandMeshesOver();

    // Everything the scene owns, in the order it was added; the root is node 0.
    const std::vector<std::unique_ptr<MemoryNode>>& Nodes() const { return nodes_; }
    const std::vector<std::unique_ptr<MemoryObject>>& Objects() const { return objects_; }
    const std::vector<std::unique_ptr<MemoryMaterial>>& Materials() const { return materials_; }
    const std::vector<std::unique_ptr<MemoryTextureMap>>& TextureMaps() const { return maps_; }

    host::TimeValue time = 0;
    // What a reader left out of the file, one line each, for the user to read
    // (imported files: points and lines). Not part of the host.
    std::vector<std::string> notes;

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

// The pages of a text in memory that a reader may give back once it has
// read past them (a scene's text is the largest block a run holds, and its
// mesh arrays grow while it is read), and have back as they were when it
// must read the text again. Shed may be called from several threads at once.
class TextPages {
public:
    virtual ~TextPages() = default;
    // The whole pages within [from, to) may go.
    virtual void Shed(const char* from, const char* to) = 0;
    // Every page shed is back as it was; false when the text cannot be had
    // again as it was read (its file changed since).
    virtual bool Restore() = 0;
};

// The same for a text in memory; sourceName stands first in the error.
// Columns count UTF-8 characters from 1. With pages, the text of the mesh
// arrays is shed as they are read; a text read again (to say what is wrong
// with it) is first restored, or refused with "<path>: changed while it was
// read" when it cannot be.
std::unique_ptr<MemoryScene> ParseJsonScene(std::string_view text, const std::string& sourceName,
                                            std::string& error, TextPages* pages = nullptr);

// --- Imported scene files ------------------------------------------------------

// Import settings that users choose (`--unit-scale`, `--up-axis`,
// `--no-join-vertices`).
struct ImportSettings {
    // World units per file unit: multiplies every object-to-world transform.
    // Finite and > 0.
    float unitScale = 1.0f;
    // The up axis of files whose format does not say one (OBJ, STL, PLY and
    // the formats not named in docs/imported-scenes.md).
    enum class UpAxis { kY, kZ };
    UpAxis upAxis = UpAxis::kY;
    // Joins the positions of a node's meshes that lie at the same place, as
    // the file modelled them, and equal texture vertices; smoothing groups
    // then keep the file's hard and smooth edges. Off: one host vertex and one
    // texture vertex per importer vertex.
    bool joinIdenticalVertices = true;
    // Seconds the importer is given for a file (it runs in a child process);
    // finite and > 0.
    double timeLimitSeconds = 60.0;
    // OBJ files are read here (ReadObjScene) unless the import route is
    // asked for; the environment can ask too: ORVEND_OBJ_READER=importer.
    bool objThroughImporter = false;

    // The settings that shape the scene are the defaults. The time limit is
    // left out: it does not change what a file gives.
    bool IsDefault() const {
        return unitScale == 1.0f && upAxis == UpAxis::kY && joinIdenticalVertices;
    }
};

// Sets the faces' smoothing groups so that the exporter reproduces which
// corners share a normal (three per face, in face order; a zero normal is
// none): at every position, faces whose corners agree there share a bit, and
// faces whose corners differ share none. Faces of flat surfaces get 0; bit 1
// (mask 1, which the exporter reads as flat) is never used. Where masks
// cannot part two faces at a position (they share a normal at the other end
// of an edge), copies of it are appended to positions and the faces of those
// classes use a copy.
void SmoothingFromNormals(std::vector<host::Point3>& positions, std::vector<host::MeshFace>& faces,
                          const std::vector<host::Point3>& cornerNormals);
// The smoothing groups of a 3DS file's triangle meshes, as the file holds
// them (the importer keeps only the normals made from them).
constexpr std::uint32_t kThreeDsNoMaterial = 0xFFFFFFFFu;
struct ThreeDsMesh {
    std::string name;                  // the named object's
    std::vector<std::uint32_t> masks;  // per face, in file order
    std::vector<std::uint32_t>
        materials;  // per face: index in materialNames, or kThreeDsNoMaterial
};
struct ThreeDsSmoothing {
    std::vector<std::string> materialNames;  // in file order
    std::vector<ThreeDsMesh> meshes;         // in file order
};
// Reads data as a 3DS file; false (and out empty) on any doubt: a chunk
// past its parent, an unterminated name, a list longer than its chunk.
bool ParseThreeDsSmoothing(const unsigned char* data, std::size_t size, ThreeDsSmoothing& out);
// The file at path with ParseThreeDsSmoothing; empty when unreadable.
ThreeDsSmoothing ReadThreeDsSmoothing(const std::string& path);
// One importer mesh of a node: its face count and its material's name.
struct ThreeDsImportedPart {
    std::size_t faceCount = 0;
    std::string materialName;
};
// The importer splits a 3DS mesh by material, in material order, each part
// in file order. Gives, per importer face of parts (in their order), the file
// face of mesh; false when parts are not that split for certain.
bool ThreeDsImportedOrder(const ThreeDsSmoothing& file, const ThreeDsMesh& mesh,
                          const std::vector<ThreeDsImportedPart>& parts,
                          std::vector<std::uint32_t>& order);
// Class identifiers of imported objects that are neither meshes, helpers nor
// the four light classes.
constexpr host::ClassId kImportedCameraClassId{0x4F52, 0x0001};
constexpr host::ClassId kImportedOtherClassId{0x4F52, 0x0002};

// True when path's file name ends in ".json", in any letter case.
bool IsJsonScenePath(const std::string& path);

// Reads a scene file by its extension: ".json" with ReadJsonScene (settings
// must be the defaults there; a JSON scene is the host as written), anything
// else with ReadImportedScene.
std::unique_ptr<MemoryScene> ReadScene(const std::string& path, const ImportSettings& settings,
                                       std::string& error);

// Imports a file through the Open Asset Import Library (FBX, 3DS, OBJ, glTF,
// Collada and the other formats it reads). The importer runs in a child
// process that sends the scene back as a JSON scene, so an importer that
// aborts or never returns costs only the child. On failure returns null and
// sets error to "<path>: <importer's message>", "<path>: <place>: <what>" or
// "<path>: the importer failed on this file (it aborted)" (also "(no answer
// after 60 s)", ...).
std::unique_ptr<MemoryScene> ReadImportedScene(const std::string& path,
                                               const ImportSettings& settings, std::string& error);

// Reads an OBJ file (and its material libraries) in this process, into the
// scene the import route makes of it. On a file the importer would refuse,
// returns null with error "<path>: line L: <what>" (or "<path>: out of
// memory"). On a file that holds what this reader does not read as the
// importer does (polygons of more than four corners, homogeneous vertices,
// continued lines, ...), returns null with error empty and handOver saying
// what: the file is for ReadImportedScene's import route.
std::unique_ptr<MemoryScene> ReadObjScene(const std::string& path, const ImportSettings& settings,
                                          std::string& error, std::string& handOver);

// The same in this process, without a time limit (for the child, and for
// measuring what the child costs).
std::unique_ptr<MemoryScene> ReadImportedSceneHere(const std::string& path,
                                                   const ImportSettings& settings,
                                                   std::string& error);

// For a file that starts as a PLY file does ("ply" in any case): false, with
// error set, when its header never ends ("<path>: the PLY header never ends:
// ...") or promises more than the bytes after it can hold ("<path>: the PLY
// header promises 9 vertices, more than the 84 bytes after it can hold").
// True for every other file, and for one that is not a regular file or cannot
// be read (the importer reports those).
bool CheckPlyHeader(const std::string& path, std::string& error);

}  // namespace scenereaders

// The importer's scene type; only ConvertImportedScene names it.
struct aiScene;

namespace scenereaders {

// How an imported file's format shapes what the importer hands over.
enum class ImportedFormat {
    kFbx,      // axis settings; user properties, null nodes, texture rotation in degrees
    kCollada,  // up axis and unit turned into the root's transform by the importer
    kThreeDs,  // Z up, turned into the root's transform by the importer
    kGltf,     // Y up
    kOther,    // no axes of its own: ImportSettings::upAxis
};

// The format by the file's extension (any letter case).
ImportedFormat ImportedFormatOf(const std::string& path);

// The root's object-to-world transform in the host's frame (before the unit
// scale): the importer's root transform with the importer's own axis turn and
// unit undone where it makes them, turned from the file's axes to Z up.
host::Matrix3 ImportedRootFrame(const aiScene& scene, const host::Matrix3& root,
                                ImportedFormat format, ImportSettings::UpAxis upAxis);

// The MemoryScene of a scene the importer has made: triangles only (other
// faces are skipped). Every index in it is checked, so a hand-made scene is
// safe too. sourceName stands first in the error, as in ReadImportedScene.
std::unique_ptr<MemoryScene> ConvertImportedScene(const aiScene& imported,
                                                  const ImportSettings& settings,
                                                  ImportedFormat format,
                                                  const std::string& sourceName,
                                                  std::string& error);

// What a file of points and lines only is told: "holds no triangles, only 3
// points and 2 lines in 1 mesh: only triangle faces are exported; ...".
std::string NoTrianglesMessage(std::size_t points, std::size_t lines, std::size_t meshes);

// The note of an imported scene that holds triangles and some points and
// lines too: "left out 1 point and 2 lines: only triangle faces are exported".
std::string LeftOutNote(std::size_t points, std::size_t lines);

// A multi material of these sub-materials (of scene), named after them
// ("Stone + Wood"), added to scene.
MemoryMaterial* AddMultiMaterial(MemoryScene& scene, std::vector<MemoryMaterial*> subs);

// The FBX importer's user-property text with "&cr;" and "&lf;" turned into CR
// and LF, cut at a NUL as host texts are. Any other '&' stays as it is.
std::string DecodeUserProperties(std::string_view text);

// --- Writing JSON scenes -------------------------------------------------------

// The scene in the JSON scene format, such that ParseJsonScene gives back a
// scene that the exporter cannot tell apart: every float reads back as the
// same 32-bit float, texts byte for byte (up to their first NUL, where the
// host ends them). Expects a scene as the readers make it (materials of this
// scene, texture faces one per face, no cycles of multi materials). Fails
// only on what the format cannot hold (a number that is not finite); then
// returns false with error "<JSON path>: <what>", e.g.
// "root.children[1].object.vertices[4][2]: not a finite number".
bool WriteJsonScene(const MemoryScene& scene, std::string& text, std::string& error);

// text as a JSON string, quotes included: '"' and '\\' escaped, control
// characters (and DEL) as \u00XX; bytes from 0x80 kept as they are. For the
// texts of messages and reports.
std::string JsonQuoted(std::string_view text);

}  // namespace scenereaders
