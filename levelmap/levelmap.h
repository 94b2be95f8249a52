// The level-map writer: operations of a scene object that gather a game level
// from the scene by node names and keywords (level geometry, portals, lights,
// game objects with their property keys) and write it as a MAP file.
//
// The export command never uses these; `orvend map` does. Every host query is
// made at the context's time, and every conversion uses its coordinate
// option. Nodes passed in are never null unless said otherwise.
// Every walk over a node tree keeps its own stack, so the depth of the tree is
// bounded by memory only.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format/map_format.h"
#include "geometry/geometry.h"
#include "host/host.h"
#include "host/export_feedback.h"
#include "modelfile/modelfile.h"
#include "support/export_context.h"

namespace levelmap {

// --- Node-name numbers ---------------------------------------------------------

// True when the text's first character is a space (0x20); tabs do not count.
// False for a null text.
bool IsSpace(const char* text);
bool IsDigit(char c);
// The first character that is not a space. The text itself when it is null,
// starts with a character outside 0x20..0x7E, or does not start with a space.
const char* SkipSpaces(const char* text);
// The decimal number at the start of text after leading spaces; 0 for a null
// text, a first character outside 0x20..0x7E, or no digit (a sign gives 0).
// The digits are not checked for overflow: a value past 32 bits wraps.
std::int32_t ParseUnsignedInt(const char* text);

// --- Property text lookups -------------------------------------------------------
//
// The text is a node's user-property text. Matching is case-sensitive and a
// key matches anywhere, also inside a longer word.

// The key followed by its value: the characters after the key up to a line
// feed or the end (also up to a space when keepSpaces is false). "NONE" when
// the key does not occur or is empty. Texts may be null.
host::CStr FindKeyValue(const char* key, const char* text, bool keepSpaces);
// The same for the (n + 1)-th occurrence; n ≥ 0.
host::CStr FindNthKeyValue(const char* key, const char* text, int n, bool keepSpaces);
// found without its first keyLength characters, cut at its first CR.
host::CStr ValueAfterKey(int keyLength, const host::CStr& found);
// The text after the key read like atof; 0 for text that holds no number.
float FloatAfterKey(int keyLength, const host::CStr& found);

// --- Name tables ---------------------------------------------------------------

// Key → value pairs read from a list file: a count, then that many pairs of
// tokens (the catalog's token rules: blanks separate, // and /* */ comments,
// double quotes). CR LF is a line end.
class NameTable {
public:
    enum class LoadStatus {
        Loaded,
        // Not opened: the "Couldn't find " box was shown, the table is as before.
        Missing,
        // Fewer tokens than the count announces: problem says where; the
        // table is as before.
        Damaged,
    };

    // Reads the list file at path. Memory is bounded by what the file holds,
    // whatever its count says.
    // A file that was read is appended to readFiles when given.
    LoadStatus Load(const std::string& path, host::ExportFeedback& feedback,
                    std::string* problem = nullptr, std::vector<std::string>* readFiles = nullptr);
    // The value of the first entry whose key equals value exactly, or "NONE".
    host::CStr Lookup(const char* value) const;

    int Count() const { return static_cast<int>(entries_.size()); }
    void Add(const char* key, const char* value) { entries_.emplace_back(key, value); }

private:
    std::vector<std::pair<host::CStr, host::CStr>> entries_;
};

// The files of the four name tables.
struct ListPaths {
    std::string sounds;
    std::string debris;
    std::string destroyActions;
    std::string penetrationTypes;

    // The paths on the map editor's machine.
    static ListPaths BuiltIn();
    // The same file names in folder (a path in the platform's own form).
    static ListPaths InFolder(const std::string& folder);
};

struct NameTables {
    NameTable sounds;
    NameTable debris;
    NameTable destroyActions;
    NameTable penetrationTypes;

    // Loads all four; a missing file leaves its table empty. Returns false at
    // the first damaged file, with problem naming it and the place.
    bool Load(const ListPaths& paths, host::ExportFeedback& feedback, std::string* problem,
              std::vector<std::string>* readFiles = nullptr);
};

// --- Record helpers ----------------------------------------------------------------

// The four rows of m (axes, then translation), three floats each.
void WriteMatrix(std::ostream& out, const host::Matrix3& m);
// A model name as records hold it: "NONE" stays, anything else becomes its
// file name (after the last backslash), lowered.
host::CStr ModelFileName(const host::CStr& model);
// m with offset added to its translation row.
void TranslateMatrix(host::Matrix3& m, const host::Point3& offset);

// --- Map objects ---------------------------------------------------------------

// Object kinds of the object list.
enum ObjectKind : std::int32_t {
    kKindDyn = 14,
    kKindAnim = 15,
    kKindDoor = 16,
    kKindStaticTarget = 17,
    kKindMovingTarget = 18,
    kKindSwitch = 19,
    kKindGlass = format::kGlassKind,
    kKindTemplate = 21,
    kKindAdTemplate = 25,
    kKindSpawn = 29,
    kKindHalo = 31,
    kKindRtTemplate = 33,
    kKindEffect = 36,
};

// objectFlags bits.
constexpr std::uint32_t kObjectClimbable = 0x1;
constexpr std::uint32_t kObjectAutoDoor = 0x4;
constexpr std::uint32_t kObjectRepeatSwitch = 0x10;

// Where a node places its object, in export coordinates: the node's origin
// helper (a point helper named "O...") if its subtree holds one, else the
// node's own transform with its scale taken from its geometry.
host::Matrix3 NodePlacement(host::SceneNode* node, const support::ExportContext& context);

// Replaces transform's axis lengths by those of the node's geometry: the
// node's own object transform when its object is a mesh, else that of the
// first mesh met going down through first children. Without one the
// transform keeps its scale. The translation stays.
void NormaliseScale(host::SceneNode* node, host::Matrix3& transform, host::TimeValue time);

// An entry of the object list: a record with a frame, built from scene nodes.
class MapItem : public geometry::NamedRecord {
public:
    MapItem(const char* itemName, std::int32_t itemKind, std::int32_t itemVersion);
    ~MapItem() override;

    // Whether the gather builds the item from further nodes of its name.
    bool Query() const override;
    // Takes what the item needs from one more node.
    virtual void BuildFromNode(host::SceneNode* node, bool primary,
                               const support::ExportContext& context);
    // The group that holds the geometry of the item's primary or secondary
    // node; "NONE" for none.
    virtual host::CStr ModelName(bool primary) const;
    // Moves everything the item places in the scene.
    virtual void Translate(const host::Point3& offset) = 0;
    // The record body, after the frame's size field and header.
    virtual void WriteBody(std::ostream& out) const = 0;
};

// A point helper named "spark..." or "smoke..." below an object's node.
struct Emitter {
    host::CStr name;  // lower case
    host::Point3 position;
    host::Point3 direction;
};

// A game object built from a primary node and optionally a secondary node
// (its second state), with its property keys. Kind 14, version 5.
class MapObject : public MapItem {
public:
    static constexpr std::int32_t kVersion = 5;

    // tables translate the sound, debris, destroy-action and penetration-type
    // values; null translates every one of them to "NONE". They must outlive
    // the object.
    MapObject(const char* objectName, const NameTables* tables, std::int32_t objectKind = kKindDyn);
    ~MapObject() override;

    // Sets the transform of the primary (or secondary) node, collects the
    // emitters below it and reads the properties of the node and then of
    // each child, so that a child's single values override the node's.
    void BuildFromNode(host::SceneNode* node, bool primary,
                       const support::ExportContext& context) override;
    host::CStr ModelName(bool primary) const override;
    // The keys of one node's property text; a secondary node gives only
    // model=, destroyCatagory= and operatingSound=.
    virtual void ReadProperties(host::SceneNode* node, bool primary);
    // The point helpers named "spark" or "smoke" in node's subtree, in
    // depth-first order.
    void CollectEmitters(host::SceneNode* node, const support::ExportContext& context);
    void ResetDefaults();

    // Both transforms (those that a node set) and the emitters.
    void Translate(const host::Point3& offset) override;
    void WriteBody(std::ostream& out) const override;

    host::CStr model;
    host::CStr secondaryModel;
    host::CStr hitSound;
    host::CStr destroySound;
    host::CStr halfDamagedSound;
    host::CStr operatingSound;
    host::CStr secondaryOperatingSound;
    host::CStr collisionType;
    host::CStr collisionType3D;
    host::CStr destroyAction;
    host::CStr destroyCatagory;
    host::CStr secondaryDestroyCatagory;
    host::CStr penetrationType;
    std::uint32_t objectFlags = 0;
    // The identity until a node sets them.
    host::Matrix3 transform;
    host::Matrix3 secondaryTransform;
    bool hasTransform = false;
    bool hasSecondaryTransform = false;
    std::vector<Emitter> emitters;
    float minDebrisScaler = 1.0f;
    float maxDebrisScaler = 25.0f;
    std::vector<host::CStr> debris;
    std::vector<host::CStr> lights;
    std::vector<host::CStr> objects;

protected:
    const NameTables* tables_;
};

// An object that turns about one of its axes: "anim" (kind 15), and with
// their kinds changed "starget" (17) and "mtarget" (18). Version 5.
class AnimObject : public MapObject {
public:
    AnimObject(const char* objectName, const NameTables* tables,
               std::int32_t objectKind = kKindAnim);

    // Adds rotationAxis= (x, y or z: a row of the transform), rotationAngle=
    // (degrees) and rotationTime= (seconds) of the primary node.
    void ReadProperties(host::SceneNode* node, bool primary) override;
    // The MapObject body, then the axis (u32), angle and time (floats).
    void WriteBody(std::ostream& out) const override;

    std::uint32_t rotationAxis = 2;
    float rotationAngle = 90.0f;
    float rotationTime = 1.0f;
};

// A door (kind 16): an AnimObject with the names of its glass panes.
class DoorObject : public AnimObject {
public:
    DoorObject(const char* objectName, const NameTables* tables);
    // The AnimObject body, then the pane count and names.
    void WriteBody(std::ostream& out) const override;

    std::vector<host::CStr> panes;
};

// A switch (kind 19): an AnimObject; bit 0x10 of objectFlags marks one that
// can be used again.
class SwitchObject : public AnimObject {
public:
    SwitchObject(const char* objectName, const NameTables* tables);
};

// A breakable glass (kind 20, version 1). Its geometry is the group named
// after the glass itself.
class GlassObject : public MapItem {
public:
    GlassObject(const char* objectName, host::SceneNode* node,
                const support::ExportContext& context);
    void BuildFromNode(host::SceneNode* node, bool primary,
                       const support::ExportContext& context) override;
    host::CStr ModelName(bool primary) const override;
    void Translate(const host::Point3& offset) override;
    // The model (its name) and the transform.
    void WriteBody(std::ostream& out) const override;

    host::Matrix3 transform;
};

// A placed template (kind 21; 25 for "adtplate", 33 for "rtplate"; version
// 1): the template's file from model= and the node's placement.
class TemplateObject : public MapItem {
public:
    TemplateObject(const char* objectName, host::SceneNode* node, std::int32_t objectKind,
                   const support::ExportContext& context);
    void BuildFromNode(host::SceneNode* node, bool primary,
                       const support::ExportContext& context) override;
    void Translate(const host::Point3& offset) override;
    // The model (file name, lowered) and the transform.
    void WriteBody(std::ostream& out) const override;

    host::CStr model = "NONE";
    host::Matrix3 transform;
};

// A spawn point (kind 29, version 1): the node's placement.
class SpawnPoint : public MapItem {
public:
    SpawnPoint(const char* objectName, host::SceneNode* node,
               const support::ExportContext& context);
    void BuildFromNode(host::SceneNode* node, bool primary,
                       const support::ExportContext& context) override;
    void Translate(const host::Point3& offset) override;
    // The transform.
    void WriteBody(std::ostream& out) const override;

    host::Matrix3 transform;
};

// The one collection of the map's halos (kind 31, version 1).
class HaloCollection : public MapItem {
public:
    struct Halo {
        host::CStr name;  // the node's name as written
        host::Point3 position;
    };

    explicit HaloCollection(const char* objectName);
    // Adds the node as a halo.
    void BuildFromNode(host::SceneNode* node, bool primary,
                       const support::ExportContext& context) override;
    void Add(host::SceneNode* node, const support::ExportContext& context);
    void Translate(const host::Point3& offset) override;
    // The halo count, then each name and position.
    void WriteBody(std::ostream& out) const override;

    std::vector<Halo> halos;
};

// An effect marker of level geometry (kind 36, version 1): a point helper
// named "fx..." with its transform. It is not built from further nodes.
class EffectObject : public MapItem {
public:
    EffectObject(const char* objectName, const host::Matrix3& helperTransform);
    bool Query() const override;
    void Translate(const host::Point3& offset) override;
    // The transform.
    void WriteBody(std::ostream& out) const override;

    host::Matrix3 transform;
};

// --- Rooms and level entries -------------------------------------------------------

struct LevelBox {
    host::Point3 min;
    host::Point3 max;
    host::Matrix3 matrix;
    std::uint32_t matrixFlags = 0;
};

struct LevelEntry {
    host::CStr name;
    host::CStr groupName;
    std::vector<float> heights;
    std::vector<LevelBox> boxes;
    // Never set by the gather; written as the group's header when it is.
    const geometry::GeometryGroup* group = nullptr;
};

// A room of the level: one per level-geometry group, kind 12, version 2.
class Room : public geometry::NamedRecord {
public:
    static constexpr std::int32_t kKind = format::kRoomRecord.kind;
    static constexpr std::int32_t kVersion = format::kRoomRecord.version;

    explicit Room(const char* roomName);

    // The header, the flags, the referenced entries with their boxes, the
    // height pairs sorted by key and the values.
    void Write(std::ostream& out) const;

    std::uint8_t flagA = 0;
    std::uint8_t flagB = 1;
    std::uint8_t flagC = 0;
    host::CStr label;
    std::uint8_t hasBox = 0;
    host::Point3 boxMin;
    host::Point3 boxMax;
    std::vector<std::int32_t> values;
    // (key, height)
    std::vector<std::pair<float, float>> heightPairs;
    // Not owned; entries of the same room set.
    std::vector<LevelEntry*> levelRefs;
};

struct TransitionLine {
    host::CStr name;
    host::Point3 from;
    host::Point3 to;
};

struct PlanningLevel {
    std::int32_t value = 0;
    float height = 0.0f;
    std::vector<host::CStr> names;
};

// The rooms, level entries, transition lines and planning levels of a map.
class RoomSet {
public:
    // Registers a level-geometry group: its room gets a reference to the
    // entry of the group, made on the first registration with the box
    // (min, max). Returns the room's reference count (or, for a name whose
    // entry exists, the number of entries it matched).
    int AddGroup(const host::CStr& name, const host::Point3& min, const host::Point3& max);
    Room& FindOrCreateRoom(const host::CStr& name);
    LevelEntry& FindOrCreateLevelEntry(const host::CStr& name);
    // Sets the box of the group's entry to new bounds (the group grew).
    void UpdateGroupBounds(const host::CStr& name, const host::Point3& min,
                           const host::Point3& max);
    // Moves every level entry's box matrices once (not the corners), room
    // boxes, heights, transition lines and planning levels.
    void Move(const host::Point3& offset);

    // Payloads of the "RoomList", "TransitionLineList" and
    // "PlanningLevelList" chunks.
    void WriteRoomList(std::ostream& out) const;
    void WriteTransitionLines(std::ostream& out) const;
    void WritePlanningLevels(std::ostream& out) const;

    std::vector<std::unique_ptr<LevelEntry>> levelEntries;
    std::vector<std::unique_ptr<Room>> rooms;
    std::vector<PlanningLevel> planningLevels;
    std::vector<TransitionLine> transitionLines;
};

// --- Portals ---------------------------------------------------------------------

// An opening between two numbered rooms: a convex polygon in export
// coordinates. Kind 0, version 1.
class Portal : public geometry::NamedRecord {
public:
    Portal(const char* portalName, std::uint32_t a, std::uint32_t b);

    // The points in winding order.
    std::vector<host::Point3> Polygon() const;
    // The point count, the polygon and the two rooms.
    void WriteBody(std::ostream& out) const;

    std::int32_t pointCount = 0;
    std::vector<host::Point3> points;
    std::vector<std::int32_t> pointOrder;
    std::uint32_t roomA = 0;
    std::uint32_t roomB = 0;
};

// Orders the node's mesh vertices into portal's convex polygon. The winding
// faces like the node's faces in the geometry list: its normal by the
// right-hand rule is the normal its first face gets there. False when the
// node has no mesh with a face, or its vertices are not a convex polygon.
bool BuildPortalPolygon(Portal& portal, host::SceneNode* node,
                        const support::ExportContext& context);

// True when the points, in this order, are a convex polygon whose turns all
// agree with normal (collinear and repeated points allowed): no point lies
// outside any edge.
bool IsConvexWinding(const std::vector<host::Point3>& points,
                     const std::vector<std::int32_t>& order, const host::Point3& normal);

// --- Lights ------------------------------------------------------------------------

// A light of the map, kind 1, version 1. A node whose object is none of the
// four light classes gives zeros.
class MapLight : public geometry::NamedRecord {
public:
    explicit MapLight(const char* lightName);

    // lightType, the transform rows, the colour, the five values and the flag:
    // always 89 bytes.
    void WriteBody(std::ostream& out) const;

    std::uint32_t lightType = 0;
    host::Matrix3 transform;
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Intensity (all types).
    float stateValue1 = 0.0f;
    // Hotspot and falloff (spots).
    float stateValue2 = 0.0f;
    float stateValue3 = 0.0f;
    // Attenuation start and end (omni and spots).
    float stateValue4 = 0.0f;
    float stateValue5 = 0.0f;
    // Omni only: attenuation off.
    bool stateFlag = false;
};

// c × 255 rounded half up, at most 255.
float LightColourChannel(float c);
// "light" and the name from its sixth character on, when the option
// varnockLightFormat asks for the map editor's light names; names shorter
// than five characters stay.
host::CStr VarnockLightName(const char* nodeName);

// --- The map scene object --------------------------------------------------------

// Where WriteMap moves the scene.
struct MapOffset {
    host::Point3 offset;
    // Whether the moved extent lies in 0..65535 on every axis.
    bool inBounds = true;
};

class MapModel : public modelfile::Model {
public:
    // With loadLists set the four name tables are loaded from paths; a
    // damaged list is kept in listProblem.
    MapModel(const support::ExportContext& context, bool loadLists,
             const ListPaths& paths = ListPaths::BuiltIn());
    ~MapModel() override;

    // Sorts node and, where its name does not decide otherwise, its
    // descendants into the map by their names. node may be null.
    virtual void GatherMap(host::SceneNode* node);
    // Checks the portals, moves the scene into the file's range and writes
    // the MAP file. out must be a seekable binary stream at its start. Call
    // once, after GatherMap: the scene keeps the moved coordinates.
    virtual void WriteMap(std::ostream& out);

    // The time stamp written instead of the current time (for reproducible
    // files).
    void SetTimeStamp(std::uint32_t secondsSince1970);

    // Gather steps, also used on their own.
    void AddPortal(host::SceneNode* node);
    void AddLight(host::SceneNode* node);
    // Empties portalErrors and fills it, showing the "Portal Errors" dialog
    // when there is any.
    void CheckPortals();
    MapItem* FindObject(const host::CStr& objectName) const;

    // The union of the bounds of every group built from the scene; false
    // when no group holds a position.
    bool SceneExtent(host::Point3& min, host::Point3& max) const;
    MapOffset ComputeOffset() const;

    void WritePortalList(std::ostream& out) const;
    void WriteLightList(std::ostream& out) const;
    void WriteObjectList(std::ostream& out) const;

    bool loadLists;
    NameTables nameTables;
    // The first damaged list file, or empty.
    std::string listProblem;

    std::vector<std::unique_ptr<MapLight>> lights;
    std::vector<std::unique_ptr<Portal>> portals;
    bool fixedCentre = false;
    host::Point3 sceneCentre;
    std::vector<std::unique_ptr<MapItem>> objects;
    RoomSet roomSet;
    HaloCollection* halo = nullptr;
    std::vector<std::string> portalErrors;

private:
    void GatherNode(host::SceneNode* node, std::vector<host::SceneNode*>& pending);
    // The nodes whose name marks them as level geometry, a portal, a light
    // or the scene centre; false for any other node.
    bool GatherMarkedNode(host::SceneNode* node, const std::string& lowered);
    void AddLevelGeometry(host::SceneNode* node);
    void AddEffectMarkers(host::SceneNode* node, const host::CStr& groupName);
    void GatherDoorPanes(DoorObject& door, host::SceneNode* node);
    void AdvanceCursor();

    bool cursorFlip_ = false;
    bool hasTimeStamp_ = false;
    std::uint32_t timeStamp_ = 0;
};

}  // namespace levelmap
