// The JSON scene reader's walk of a document: the top-level object, then the
// node tree from "root", depth first.
#include "scenereaders/json_scene_reader.h"

#include <climits>
#include <string>
#include <vector>

namespace scenereaders::json {

// Checks the format and version, then reads the time, the materials and the node tree, in that
// order because nodes look their materials up among those already read. The tree walk gives each
// node a record of its parent and index, from which its path can be rendered later. ReadNode fills
// one node and hands its children back to the walk instead of descending itself. TookAllArrays is
// for after the walk, and only when arrays were passed to the reader, since it dereferences
// arrays_.
bool SceneReader::TookAllArrays() const {
    for (const NumberArray& array : *arrays_) {
        if (!array.taken) {
            return false;
        }
    }
    return true;
}

void SceneReader::ReadTop(const Value& top) {
    const Path path;
    RequireObject(top, path);
    // Format and version before anything else: for another kind of file,
    // nothing else we could say would help.
    const auto format = top.FindMember("format");
    if (format == top.MemberEnd()) {
        Fail(path, "missing required key \"format\"");
    }
    if (!format->value.IsString() || StringOf(format->value) != "orvend-scene") {
        Fail(Key(path, "format"),
             "expected \"orvend-scene\", found " + (format->value.IsString()
                                                        ? Quoted(StringOf(format->value))
                                                        : std::string(KindOf(format->value))));
    }
    const auto version = top.FindMember("version");
    if (version == top.MemberEnd()) {
        Fail(path, "missing required key \"version\"");
    }
    const Path versionPath = Key(path, "version");
    std::int64_t number = 0;
    // WholeValue is asked first, so number is compared only if the value was a whole number.
    if (!WholeValue(version->value, versionPath, number) || number != 1) {
        Fail(versionPath, "unsupported version " + NumberText(version->value) +
                              " (this reader reads version 1)");
    }
    Slots<kTopFieldCount> f;
    Collect(top, path, kTopNames, f);
    Require(f[kTopRoot], kTopNames[kTopRoot], path);
    if (f[kTopTime]) {
        scene_.time = static_cast<host::TimeValue>(
            ReadInteger(*f[kTopTime], Key(path, "time"), INT32_MIN, INT32_MAX));
    }
    if (f[kTopMaterials]) {
        ReadMaterials(*f[kTopMaterials], Key(path, "materials"));
    }
    ReadNodeTree(*f[kTopRoot]);
}

// Depth first in document order, with an explicit stack: a tree may be far
// deeper than the C++ stack could follow.
void SceneReader::ReadNodeTree(const Value& rootValue) {
    struct Pending {
        const Value* json;
        MemoryNode* parent;  // null for the root
        std::uint32_t parentRecord;
        std::uint32_t index;
    };
    std::vector<Pending> stack;
    stack.push_back({&rootValue, nullptr, kNoParent, 0});
    while (!stack.empty()) {
        // A copy, because the pop destroys the entry and the pushes below may move the stack's
        // storage.
        const Pending item = stack.back();
        stack.pop_back();
        // Children refer to their parent's record by number, which stays valid when nodeRecords_
        // grows.
        const auto record = static_cast<std::uint32_t>(nodeRecords_.size());
        nodeRecords_.push_back({item.parentRecord, item.index});
        const Path path = NodePath(record);
        RequireObject(*item.json, path);
        // A node is added when it is popped, not when it is pushed, so siblings join their parent
        // in document order. The root is already in the scene.
        MemoryNode* node = item.parent ? scene_.AddNode(item.parent) : scene_.Root();
        const Value* children = ReadNode(*item.json, path, *node);
        if (children == nullptr) {
            continue;
        }
        const std::size_t count = children->Size();
        node->children.reserve(count);
        // Pushed last to first, so that the first child is popped next: three children go on as 2,
        // 1, 0, and the whole subtree of 0 is read before 1. The test before the decrement keeps
        // the unsigned index from wrapping, also for an empty array.
        for (std::size_t i = count; i-- > 0;) {
            stack.push_back({&(*children)[static_cast<rapidjson::SizeType>(i)], node, record,
                             static_cast<std::uint32_t>(i)});
        }
    }
}

// Returns the "children" value, already checked to be an array, or null when the node has no such
// key.
const Value* SceneReader::ReadNode(const Value& v, const Path& path, MemoryNode& node) {
    Slots<kNodeFieldCount> f;
    Collect(v, path, kNodeNames, f);
    ReadOptional(f[kNodeName], path, "name", node.name, &SceneReader::ReadText);
    ReadOptional(f[kNodeTransform], path, "transform", node.transform, &SceneReader::ReadMatrix);
    ReadOptional(f[kNodeWireColor], path, "wireColor", node.wireColour,
                 &SceneReader::ReadWireColour);
    ReadOptional(f[kNodeUserProperties], path, "userProperties", node.userProperties,
                 &SceneReader::ReadText);
    if (f[kNodeMaterial]) {
        const std::int32_t material = LookUpMaterial(*f[kNodeMaterial], Key(path, "material"));
        // A negative index stands for no material and must not reach materials_.
        node.material = material < 0 ? nullptr : materials_[static_cast<std::size_t>(material)];
    }
    if (f[kNodeObject]) {
        node.object = ReadObject(*f[kNodeObject], Key(path, "object"));
    }
    if (f[kNodeChildren]) {
        // Called only for its check; the walk takes the size itself.
        RequireArray(*f[kNodeChildren], Key(path, "children"));
    }
    return f[kNodeChildren];
}

}  // namespace scenereaders::json
