#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "support/support.h"

namespace scene {

namespace {

constexpr char kStaticPrefix[] = "static";
constexpr char kExcludePrefix[] = "exclude";

// The whole prefix must be there: a shorter name never matches.
bool StartsWith(const host::CStr& text, const char* prefix) {
    return std::strncmp(text.data(), prefix, std::strlen(prefix)) == 0;
}

host::CStr Lowered(const char* text) {
    host::CStr copy(text);
    copy.toLower();
    return copy;
}

// Where the walk stands in one node: its children are taken one by one, and
// leaving a static child ends the static mode.
struct WalkFrame {
    host::SceneNode* node;
    int childCount;
    int nextChild;
    bool childIsStatic;
};

// Room in an empty group for the meshes of the whole scene: positions and
// faces as they come, an attribute a corner at most, and the attribute
// index's cells for a search a corner.
void ReserveForMeshes(geometry::GeometryGroup& group, const support::MeshTotals& meshes) {
    // Counts past the int range are the extraction's to refuse.
    const auto clamp = [](std::int64_t n) {
        return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(n, 0), INT_MAX));
    };
    group.vertices.ReserveStorage(clamp(meshes.positions));
    group.faces.ReserveStorage(clamp(meshes.faces));
    group.attributes.ReserveStorage(clamp(3 * meshes.faces));
    group.attributeIndex.ExpectCellsFor(3 * std::max<std::int64_t>(meshes.faces, 0));
}

// The group of a node, made and converted unless one of its name is there;
// meshes, where given, sizes it for the whole scene.
geometry::GeometryGroup* AddGroup(SceneModel& model, host::SceneNode* node, const host::CStr& name,
                                  bool recentre, bool force, const support::MeshTotals* meshes) {
    const host::CStr lowered = Lowered(name.data());
    if (geometry::GeometryGroup* existing = model.groups.FindGroup(name)) {
        return existing;
    }

    // The helper search runs first whatever else holds: recentring needs its
    // transform.
    host::Matrix3 helperTransform;
    const bool helperFound = FindOriginHelper(node, "O", host::kPointHelperClassId.partA,
                                              model.Context().time, helperTransform);
    const bool convert = helperFound || lowered.str().find("glass") != std::string::npos || force;
    if (!convert) {
        LoadModelReference(model, name);
        return model.groups.FindGroup(name);
    }

    auto group = std::make_unique<geometry::GeometryGroup>(name.data());
    if (meshes != nullptr) {
        ReserveForMeshes(*group, *meshes);
    }
    ConvertNodeTree(model, *group, node);

    if (recentre) {
        host::Matrix3 move;
        if (helperFound) {
            move = host::Inverse(helperTransform);
            ConvertMatrix(move, model.Context().options.coordinateSystem);
        } else {
            const host::Point3& lo = group->boundsMin;
            const host::Point3& hi = group->boundsMax;
            const host::Point3 centre(lo.x + (hi.x - lo.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.5f,
                                      lo.z + (hi.z - lo.z) * 0.5f);
            move.SetRow(3, host::Point3(-centre.x, -centre.y, -centre.z));
        }
        group->Transform(move);
    }

    return model.groups.Append(std::move(group));
}

// Whether keyword (not empty) is one of the lines of a user-property text.
bool HasKeyword(const char* text, const char* keyword) {
    // Host texts end at their first NUL.
    const char* p = text;
    const std::size_t keywordLength = std::strlen(keyword);
    while (*p != '\0') {
        const std::size_t skip = std::strspn(p, "\t\n\r");
        p += skip;
        const std::size_t length = std::strcspn(p, "\t\n\r");
        if (length == 0) {
            break;
        }
        if (length == keywordLength && std::strncmp(p, keyword, length) == 0) {
            return true;
        }
        p += length;
    }
    return false;
}

}  // namespace

void ConvertScene(SceneModel& model, host::SceneNode* root) {
    if (root == nullptr) {
        return;
    }
    host::CStr name(root->Name());
    if (name.Length() == 0) {
        name = "NONE";
    }
    // The whole scene goes into this group: the front end's totals size it.
    AddGroup(model, root, name, false, true, &model.Context().sceneMeshes);
}

geometry::GeometryGroup* AddNodeGroup(SceneModel& model, host::SceneNode* node,
                                      const host::CStr& name, bool recentre, bool force) {
    return AddGroup(model, node, name, recentre, force, nullptr);
}

void ConvertNodeTree(SceneModel& model, geometry::GeometryGroup& group, host::SceneNode* node) {
    GroupList& list = model.groups;
    std::vector<WalkFrame> stack;

    // Opens the node's static set when one is pending and extracts its mesh;
    // the node's children are walked only when extraction lets the walk on.
    auto enter = [&](host::SceneNode* entered) {
        // Must come before extraction, which asks SelectFaceSet for the set. Clearing the pending
        // flag lets the static node's descendants share this one set.
        if (list.staticMode && list.staticPending) {
            list.staticPending = false;
            list.staticSetIndex = group.AddFaceSet(Lowered(entered->Name()).data());
            group.faceSets[list.staticSetIndex].flags |= geometry::kStatic;
        }
        // A node without a convertible object still continues, so its children are reached; an
        // empty mesh stops the walk for its whole subtree.
        if (ExtractNodeMesh(model, group, entered) == ExtractResult::Stop) {
            return;
        }
        stack.push_back(WalkFrame{entered, entered->ChildCount(), 0, false});
    };

    enter(node);
    while (!stack.empty()) {
        WalkFrame& frame = stack.back();
        // Back from a static child: the mode ends, whatever it was before.
        if (frame.childIsStatic) {
            // With static nodes A and, below it, B and then C, where C is not static, leaving B
            // ends the mode, so C goes by its own surface flags.
            frame.childIsStatic = false;
            list.staticMode = false;
        }
        if (frame.nextChild >= frame.childCount) {
            stack.pop_back();
            continue;
        }
        host::SceneNode* child = frame.node->Child(frame.nextChild++);
        const host::CStr lowered = Lowered(child->Name());
        const bool isStatic = StartsWith(lowered, kStaticPrefix);
        if (isStatic) {
            list.staticMode = true;
            list.staticPending = true;
        }
        // Recorded before the child is entered, so the mode also ends when the child's extraction
        // stops and no frame is pushed for it.
        frame.childIsStatic = isStatic;
        // An excluded child is skipped with all its descendants. The node the walk starts from is
        // not tested.
        if (!StartsWith(lowered, kExcludePrefix)) {
            enter(child);  // may grow the stack: frame is not used after this
        }
    }
    // The attribute index serves extraction only, and the room kept for new
    // attributes is not needed past it; a group that takes more nodes later
    // files its pool again.
    group.attributeIndex.Clear();
    group.attributes.ShrinkStorage();
}

std::int32_t SelectFaceSet(GroupList& list, geometry::GeometryGroup& group, host::SceneNode* node) {
    // In static mode the node's own surface keywords are not read. The index belongs to the group
    // whose walk opened the set.
    if (list.staticMode && !list.staticPending) {
        return list.staticSetIndex;
    }
    return group.FindOrAddFaceSet(ReadSurfaceFlags(node));
}

std::uint32_t ReadSurfaceFlags(host::SceneNode* node) {
    struct Keyword {
        const char* text;
        std::uint32_t bit;
    };
    static const Keyword kKeywords[] = {
        {"climbable", geometry::kClimbable},
        {"notcollidable", geometry::kNotCollidable},
        {"notcollidable3d", geometry::kNotCollidable3d},
        {"notrendered", geometry::kNotRendered},
        {"floorface", geometry::kFloorFace},
        {"45plusfloor", geometry::k45PlusFloor},
        {"notshownplan", geometry::kNotShownPlan},
    };
    if (node == nullptr) {
        return 0;
    }
    // The text once for all the keywords.
    host::CStr text;
    node->UserPropertyText(text);
    std::uint32_t flags = 0;
    for (const Keyword& keyword : kKeywords) {
        if (HasKeyword(text.data(), keyword.text)) {
            flags |= keyword.bit;
        }
    }
    return flags;
}

bool HasUserPropKeyword(host::SceneNode* node, const char* keyword) {
    if (keyword == nullptr || keyword[0] == '\0' || node == nullptr) {
        return false;
    }
    host::CStr text;
    node->UserPropertyText(text);
    return HasKeyword(text.data(), keyword);
}

// Searches breadth first from the node itself, so a match nearer the top wins. The transform is
// written only when true is returned.
bool FindOriginHelper(host::SceneNode* node, const char* name, std::uint32_t classPartA,
                      host::TimeValue time, host::Matrix3& transform) {
    const char first = name != nullptr ? name[0] : '\0';
    std::deque<host::SceneNode*> queue;
    queue.push_back(node);
    while (!queue.empty()) {
        host::SceneNode* current = queue.front();
        queue.pop_front();
        host::EvaluatedObject* object = current->EvaluateWorldState(time);
        if (object != nullptr &&
            (object->ClassID() == host::ClassId{classPartA, 0} || classPartA == 0xFFFFFFFFu)) {
            const char* nodeName = current->Name();
            // Only the first character counts, with case: "Origin" matches "O", "origin" does not.
            if (nodeName != nullptr && nodeName[0] == first) {
                transform = current->ObjectToWorld(time);
                return true;
            }
            // A node of the wanted class but another name is not searched below. With class
            // 0xFFFFFFFF this holds for every node that has an object.
            continue;
        }
        const int count = current->ChildCount();
        for (int i = 0; i < count; ++i) {
            queue.push_back(current->Child(i));
        }
    }
    return false;
}

void LoadModelReference(SceneModel& model, const host::CStr& name) {
    if (name == "NONE") {
        return;
    }
    const support::FilePath path(name.data());
    const host::CStr title(path.Title().Text());
    // Groups are checked by title, while the file is opened by the full name, so a title already
    // in the list is not read again.
    if (model.groups.FindGroup(title) != nullptr) {
        return;
    }

    std::ifstream in(name.data(), std::ios::in | std::ios::binary);
    if (in.is_open()) {
        // Without a reader set, a file that opens is passed over with no message; the warning
        // below is for files that do not open.
        if (model.readModel) {
            model.readModel(in, title);
        }
        return;
    }
    const std::string text = std::string("Can't find file ") + name.data();
    model.Context().Feedback().ShowMessage(text.c_str(), "Warning Will Robinson",
                                           host::ExportFeedback::Owner::MainWindow);
}

}  // namespace scene
