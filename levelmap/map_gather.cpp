/*
 * Sorts scene nodes into the map by their names. GatherMap walks the tree with its own stack and
 * hands each node to GatherNode, which first tries the marked names (level geometry, portals,
 * lights, scene centre) and then the game-object keywords. A node that becomes something ends the
 * walk there, so what lies below it is reached only by the searches its own handler makes; only a
 * node that matches nothing passes its children on. Game objects are found again by canonical
 * name, which lets several nodes build one object, and their geometry goes into named groups of
 * the model.
 */
#include <cstring>
#include <string>
#include <vector>

#include "levelmap/levelmap.h"
#include "scene/scene.h"

namespace levelmap {

namespace {

// What a keyword at the start of a name's keyword part makes.
enum class Role {
    Anim,
    Door,
    AutoDoor,
    Dyn,
    StaticTarget,
    MovingTarget,
    Switch,
    RepeatSwitch,
    Glass,
    Halo,
    AdTemplate,
    RtTemplate,
    Template,
    Spawn
};

struct Keyword {
    const char* text;  // compared over its whole length
    Role role;
};

// In this order: the first whose text the keyword part begins with wins.
const Keyword kKeywords[] = {
    {"anim", Role::Anim},
    {"door", Role::Door},
    {"adoor", Role::AutoDoor},
    {"dyn", Role::Dyn},
    {"starget", Role::StaticTarget},
    {"mtarget", Role::MovingTarget},
    {"switch", Role::Switch},
    {"rswitch", Role::RepeatSwitch},
    {"glass", Role::Glass},
    {"halo", Role::Halo},
    {"adtplate", Role::AdTemplate},
    {"rtplate", Role::RtTemplate},
    {"tplate", Role::Template},
    {"spawn", Role::Spawn},
};

bool StartsWith(const std::string& text, const char* prefix) {
    // compare clamps the length to the text, so a text shorter than the prefix is simply unequal:
    // "do" does not start with "door".
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

const Keyword* MatchKeyword(const std::string& keywordPart) {
    for (const Keyword& keyword : kKeywords) {
        if (StartsWith(keywordPart, keyword.text)) {
            return &keyword;
        }
    }
    return nullptr;
}

std::string Lowered(const char* text) {
    host::CStr copy(text);
    copy.toLower();
    return copy.str();
}

bool IsPointHelper(host::SceneNode* node, host::TimeValue time) {
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    // A node may evaluate to no object at all; it then counts as no helper.
    return object != nullptr && object->ClassID() == host::kPointHelperClassId;
}

// The objects that keep going through BuildFromNode: the MapObject family.
std::unique_ptr<MapObject> MakeMapObject(Role role, const char* name, const NameTables* tables) {
    std::unique_ptr<MapObject> object;
    // AddObject sends only the roles listed here. A new role needs a case here or there; otherwise
    // the null result would end up in the map's object list.
    switch (role) {
        case Role::Anim: object = std::make_unique<AnimObject>(name, tables); break;
        case Role::Door: object = std::make_unique<DoorObject>(name, tables); break;
        case Role::AutoDoor:
            object = std::make_unique<DoorObject>(name, tables);
            object->objectFlags |= kObjectAutoDoor;
            break;
        case Role::Dyn: object = std::make_unique<MapObject>(name, tables); break;
        case Role::StaticTarget:
            object = std::make_unique<AnimObject>(name, tables, kKindStaticTarget);
            break;
        case Role::MovingTarget:
            object = std::make_unique<AnimObject>(name, tables, kKindMovingTarget);
            break;
        case Role::Switch:
            object = std::make_unique<SwitchObject>(name, tables);
            // The bit is set or cleared explicitly for both switch keywords, so the keyword
            // decides it at creation, whatever the constructor left.
            object->objectFlags &= ~kObjectRepeatSwitch;
            break;
        case Role::RepeatSwitch:
            object = std::make_unique<SwitchObject>(name, tables);
            object->objectFlags |= kObjectRepeatSwitch;
            break;
        default: break;
    }
    return object;
}

}  // namespace

void MapModel::AdvanceCursor() {
    // The two gather cursors alternate with every node visited, which shows progress.
    Context().Feedback().SetCursor(cursorFlip_ ? host::ExportFeedback::Cursor::Gather2
                                               : host::ExportFeedback::Cursor::Gather1);
    cursorFlip_ = !cursorFlip_;
}

void MapModel::GatherMap(host::SceneNode* node) {
    // Children wait on a stack, last child lowest, so that nodes are taken in
    // the order a recursive walk would take them.
    std::vector<host::SceneNode*> pending{node};
    while (!pending.empty()) {
        host::SceneNode* current = pending.back();
        // Popped before the call because GatherNode pushes children onto the same stack; popping
        // afterwards would remove a child instead.
        pending.pop_back();
        GatherNode(current, pending);
    }
}

namespace {

// A game object's name as the node gives it: door_12 and 12_door both name
// the object 12_door; a '#' marks the secondary part of an object.
struct ObjectName {
    std::string keywordPart;
    std::string canonical;
    bool primary = true;
};

// False for a name that starts with a digit and has no '_': no object.
bool ParseObjectName(const std::string& lowered, ObjectName& parsed) {
    // Only the first '_' divides the name, so door_12_a becomes 12_a_door.
    const std::size_t underscore = lowered.find('_');
    if (!lowered.empty() && IsDigit(lowered[0])) {
        if (underscore == std::string::npos) {
            return false;
        }
        // For 12_door the keyword follows the number, and the name is already in canonical form.
        parsed.keywordPart = lowered.substr(underscore + 1);
        parsed.canonical = lowered;
    } else {
        // Here the keyword leads, so the whole name can serve for the prefix match: door_12 begins
        // with "door".
        parsed.keywordPart = lowered;
        parsed.canonical = underscore == std::string::npos ? lowered
                                                           : lowered.substr(underscore + 1) + "_" +
                                                                 lowered.substr(0, underscore);
    }
    // door#_12 is first turned into 12_door#, then loses the '#' and gives 12_door as a secondary
    // part. Both parts thus find the same object, whichever node comes first.
    const std::size_t hash = parsed.canonical.find('#');
    if (hash != std::string::npos) {
        parsed.primary = false;
        parsed.canonical.erase(hash, 1);
    }
    return true;
}

// Makes the object the keyword names. Glass, halos, templates and spawn
// points are complete once made (null); the others come back to be built
// from the node.
MapItem* AddObject(MapModel& map, const Keyword& keyword, const std::string& canonical,
                   host::SceneNode* node) {
    const support::ExportContext& context = map.Context();
    std::vector<std::unique_ptr<MapItem>>& objects = map.objects;
    const char* objectName = canonical.c_str();
    switch (keyword.role) {
        case Role::Glass: {
            auto glass = std::make_unique<GlassObject>(objectName, node, context);
            // The group takes its name from the glass, so this has to happen before the glass is
            // moved into the list.
            scene::AddNodeGroup(map, node, glass->ModelName(true), true, false);
            objects.push_back(std::move(glass));
            return nullptr;
        }
        case Role::Halo:
            // All halos share one collection, named after the first halo node met. The object list
            // owns it and map.halo only points to it, so the entry must stay in the list as long
            // as that pointer is used.
            if (map.halo == nullptr) {
                auto collection = std::make_unique<HaloCollection>(objectName);
                map.halo = collection.get();
                objects.push_back(std::move(collection));
            }
            map.halo->Add(node, context);
            return nullptr;
        case Role::AdTemplate:
            objects.push_back(
                std::make_unique<TemplateObject>(objectName, node, kKindAdTemplate, context));
            return nullptr;
        case Role::RtTemplate:
            objects.push_back(
                std::make_unique<TemplateObject>(objectName, node, kKindRtTemplate, context));
            return nullptr;
        case Role::Template:
            objects.push_back(
                std::make_unique<TemplateObject>(objectName, node, kKindTemplate, context));
            return nullptr;
        case Role::Spawn:
            objects.push_back(std::make_unique<SpawnPoint>(objectName, node, context));
            return nullptr;
        default:
            objects.push_back(MakeMapObject(keyword.role, objectName, &map.nameTables));
            // The raw pointer stays valid while the list grows, because the vector moves its
            // unique_ptrs and not the objects they own.
            return objects.back().get();
    }
}

}  // namespace

void MapModel::GatherNode(host::SceneNode* node, std::vector<host::SceneNode*>& pending) {
    AdvanceCursor();
    if (node == nullptr) {
        return;
    }
    const char* name = node->Name();
    const std::string lowered = Lowered(name);
    // "dontexport" is searched in the name as written, so only the lower-case spelling counts,
    // anywhere in the name. It drops the node together with everything below it.
    if (std::strstr(name, "dontexport") != nullptr || GatherMarkedNode(node, lowered)) {
        return;
    }
    ObjectName parsed;
    // A name such as 12 stops here, and its children are not visited either.
    if (!ParseObjectName(lowered, parsed)) {
        return;
    }
    // The lookup comes before the keyword match, so a further node of a known name adds to its
    // object instead of making a second one.
    MapItem* object = FindObject(host::CStr(parsed.canonical));
    if (object == nullptr) {
        const Keyword* keyword = MatchKeyword(parsed.keywordPart);
        if (keyword == nullptr) {
            // No object: its children may hold some.
            for (int i = node->ChildCount() - 1; i >= 0; --i) {
                pending.push_back(node->Child(i));
            }
            return;
        }
        object = AddObject(*this, *keyword, parsed.canonical, node);
        if (object == nullptr) {
            return;
        }
    }
    // Some items, such as effect markers, take nothing from further nodes; a node that shares
    // their name is ignored.
    if (!object->Query()) {
        return;
    }
    // The node is read before its group name is asked for, so that a name depending on the node's
    // properties is already settled.
    object->BuildFromNode(node, parsed.primary, Context());
    scene::AddNodeGroup(*this, node, object->ModelName(parsed.primary), true, false);
    if (parsed.primary) {
        // The cast also matches automatic doors, which are DoorObjects with a flag. Panes are
        // taken from primary nodes only.
        if (auto* door = dynamic_cast<DoorObject*>(object)) {
            GatherDoorPanes(*door, node);
        }
    }
}

// True means the node is used up and GatherNode goes no further with it or its children.
bool MapModel::GatherMarkedNode(host::SceneNode* node, const std::string& lowered) {
    const char first = node->Name()[0];
    if (first == '_') {
        AddLevelGeometry(node);
        return true;
    }
    // The first letter alone decides, so no game object's node can have a name starting with p or
    // P.
    if (first == 'p' || first == 'P') {
        AddPortal(node);
        return true;
    }
    if (StartsWith(lowered, "light")) {
        AddLight(node);
        return true;
    }
    if (StartsWith(lowered, "scenecenter")) {
        fixedCentre = true;
        // Row 3 of the node's matrix is its position. If several nodes carry this name, the last
        // one visited sets the centre.
        host::Point3 centre = node->ObjectToWorld(Context().time)[3];
        scene::ConvertPoint(centre, Context().options.coordinateSystem);
        sceneCentre = centre;
        return true;
    }
    return false;
}

void MapModel::AddLevelGeometry(host::SceneNode* node) {
    // _012 names group 12.
    const host::CStr groupName(std::to_string(ParseUnsignedInt(node->Name() + 1)));
    geometry::GeometryGroup* group = groups.FindGroup(groupName);
    if (group != nullptr) {
        // A second node of the same number (_7 and _007) adds its geometry to
        // the group rather than being dropped; the room keeps one entry,
        // whose box follows the grown bounds.
        scene::ConvertNodeTree(*this, *group, node);
        roomSet.UpdateGroupBounds(groupName, group->boundsMin, group->boundsMax);
    } else {
        group = scene::AddNodeGroup(*this, node, groupName, false, true);
        group->kind = geometry::GeometryGroup::kKindLevel;
        // The bounds are read only after AddNodeGroup has converted the node, since the room
        // entry's box is made from them.
        roomSet.AddGroup(groupName, group->boundsMin, group->boundsMax);
    }
    // Runs for both branches, so each further node of a group adds its own markers. It is also the
    // only search for objects below a level node.
    AddEffectMarkers(node, groupName);
}

void MapModel::AddEffectMarkers(host::SceneNode* node, const host::CStr& groupName) {
    std::vector<host::SceneNode*> stack{node};
    while (!stack.empty()) {
        host::SceneNode* current = stack.back();
        stack.pop_back();
        const std::string lowered = Lowered(current->Name());
        // Both tests are needed: a mesh named "fx..." is no marker, and neither is a helper with
        // another name.
        if (IsPointHelper(current, Context().time) && StartsWith(lowered, "fx")) {
            host::Matrix3 transform = current->ObjectToWorld(Context().time);
            scene::ConvertMatrix(transform, Context().options.coordinateSystem);
            // A helper FX_Fire under _012 is named 12_fx_fire.
            const host::CStr effectName = groupName + host::CStr("_" + lowered);
            objects.push_back(std::make_unique<EffectObject>(effectName.data(), transform));
        }
        // Pushing the last child first makes the first child come off the stack next, which gives
        // depth-first order from first to last.
        for (int i = current->ChildCount() - 1; i >= 0; --i) {
            stack.push_back(current->Child(i));
        }
    }
}

void MapModel::GatherDoorPanes(DoorObject& door, host::SceneNode* node) {
    std::vector<host::SceneNode*> panes;
    std::vector<host::SceneNode*> stack{node};
    while (!stack.empty()) {
        host::SceneNode* current = stack.back();
        stack.pop_back();
        // The walk goes on below a pane, so panes nested in others are collected as well.
        if (StartsWith(Lowered(current->Name()), "excludeglass")) {
            panes.push_back(current);
        }
        for (int i = current->ChildCount() - 1; i >= 0; --i) {
            stack.push_back(current->Child(i));
        }
    }
    for (host::SceneNode* pane : panes) {
        // Numbered on from the panes the door already has, so that a door
        // built from a second node never reuses a pane's name (and group).
        const std::string paneName = door.name.str() + "glass" + std::to_string(door.panes.size());
        // The pane is placed by its own node. For a door named 12_door the names run
        // 12_doorglass0, 12_doorglass1 and so on.
        auto glass = std::make_unique<GlassObject>(paneName.c_str(), pane, Context());
        scene::AddNodeGroup(*this, pane, glass->ModelName(true), true, false);
        objects.push_back(std::move(glass));
        // Adding the name also advances the number for the next pane, so it must happen once per
        // pane, after paneName is built.
        door.panes.push_back(host::CStr(paneName));
    }
}

}  // namespace levelmap
