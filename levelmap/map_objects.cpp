/*
 * Turns scene nodes into object records of the map and writes their bodies. BuildFromNode takes a
 * node's placement, gathers emitters from its subtree, then reads keys from the property text of
 * the node and its direct children; the primary flag chooses which half of the record is filled.
 * Translate later shifts the stored positions into file space, and WriteBody emits the fields in
 * fixed order. AnimObject and DoorObject extend a step by calling the base version first, so their
 * fields follow the base ones. The text "NONE" marks an unset value throughout, and the lookups,
 * fallbacks and file name code test for it or return it.
 */
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"
#include "scene/scene.h"

namespace levelmap {

namespace {

// Anything that can be converted to a triangle object counts, not just nodes that already hold
// one. A node that evaluates to nothing is no mesh.
bool IsMeshNode(host::SceneNode* node, host::TimeValue time) {
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    return object != nullptr && object->CanConvertToType(host::kTriObjectClassId);
}

bool IsPointHelper(host::SceneNode* node, host::TimeValue time) {
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    return object != nullptr && object->ClassID() == host::kPointHelperClassId;
}

host::CStr PropertyText(host::SceneNode* node) {
    host::CStr text;
    node->UserPropertyText(text);
    return text;
}

// One single-valued key: a key that is absent leaves the field as it was; a
// translated value that its table does not list becomes "NONE".
void ReadKey(const char* text, const char* key, host::CStr& field, const NameTable* table,
             bool translated) {
    const host::CStr found = FindKeyValue(key, text, true);
    if (found == "NONE") {
        return;
    }
    // The key is passed with its equals sign, so for "model=" the length handed over is 6 and the
    // value begins right behind the sign.
    const host::CStr value = ValueAfterKey(static_cast<int>(std::strlen(key)), found);
    if (!translated) {
        field = value;
    } else {
        // Without a table a key that is present still overwrites the field, with "NONE"; just an
        // absent key keeps the earlier value.
        field = table != nullptr ? table->Lookup(value.data()) : host::CStr("NONE");
    }
}

// An absent key keeps the default, so minDebrisScaler stays 1 unless the text sets it.
void ReadFloatKey(const char* text, const char* key, float& field) {
    const host::CStr found = FindKeyValue(key, text, true);
    if (found != "NONE") {
        field = FloatAfterKey(static_cast<int>(std::strlen(key)), found);
    }
}

// Asks for occurrence 0, 1, 2 and so on until one is absent, and appends to what the list already
// holds. Only the search result ends the loop: a value its table does not list is appended as
// "NONE" and reading goes on, so the list keeps one entry for each occurrence, duplicates
// included.
void ReadRepeatedKey(const char* text, const char* key, std::vector<host::CStr>& list,
                     const NameTable* table, bool translated) {
    const int keyLength = static_cast<int>(std::strlen(key));
    for (int n = 0;; ++n) {
        const host::CStr found = FindNthKeyValue(key, text, n, true);
        if (found == "NONE") {
            return;
        }
        const host::CStr value = ValueAfterKey(keyLength, found);
        if (!translated) {
            list.push_back(value);
        } else {
            list.push_back(table != nullptr ? table->Lookup(value.data()) : host::CStr("NONE"));
        }
    }
}

// The count goes first so that a reader knows how many strings follow; an empty list is just a
// zero count.
void WriteStrings(std::ostream& out, const std::vector<host::CStr>& list) {
    format::WriteUInt32(out, static_cast<std::uint32_t>(list.size()));
    for (const host::CStr& text : list) {
        format::WriteString(out, text.data());
    }
}

}  // namespace

// --- Record helpers ----------------------------------------------------------------

void WriteMatrix(std::ostream& out, const host::Matrix3& m) {
    // Rows 0 to 2 are the axes and row 3 is the translation, the row that TranslateMatrix shifts.
    for (int row = 0; row < 4; ++row) {
        format::WritePoint3(out, m[row]);
    }
}

// Cuts the folder off after the last backslash and lowers the rest, so "C:\art\Crate.mdl" gives
// "crate.mdl". "NONE" returns early because lowering it would spoil the marker.
host::CStr ModelFileName(const host::CStr& model) {
    if (model == "NONE") {
        return model;
    }
    host::CStr name = model.Substr(model.last('\\') + 1, model.Length());
    name.toLower();
    return name;
}

void TranslateMatrix(host::Matrix3& m, const host::Point3& offset) { m[3] += offset; }

// --- Placement -----------------------------------------------------------------------

void NormaliseScale(host::SceneNode* node, host::Matrix3& transform, host::TimeValue time) {
    // A node that is no mesh itself (a group, a helper) takes the scale of the
    // first mesh down its first children.
    host::SceneNode* meshNode = node;
    while (meshNode != nullptr && !IsMeshNode(meshNode, time)) {
        meshNode = meshNode->ChildCount() > 0 ? meshNode->Child(0) : nullptr;
    }
    // With no mesh along the first-child chain there is no scale to take over, and the transform
    // keeps its own.
    if (meshNode == nullptr) {
        return;
    }
    const host::Matrix3 objectTransform = meshNode->ObjectToWorld(time);
    // The length of each axis row is the scale along that axis, with the scale inherited from
    // parents included, since this is the world transform.
    const host::Point3 scale(host::Length(objectTransform[0]), host::Length(objectTransform[1]),
                             host::Length(objectTransform[2]));
    // Saved because NoTrans clears the translation; it is put back once the axes are rescaled.
    const host::Point3 translation = transform[3];
    transform.NoTrans();
    transform.NoScale();
    for (int axis = 0; axis < 3; ++axis) {
        // The rows have unit length after NoScale, so multiplying sets the scale instead of adding
        // to it: an axis of length 2 under a mesh scale of 3 ends at 3, not 6.
        transform[axis] = transform[axis] * scale[axis];
    }
    transform[3] = translation;
}

// A point helper found under the name "O" supplies the placement as it is, without the scale step.
// Otherwise the node's own world transform is used, rescaled from its mesh. Both are converted to
// the export coordinate system last, so the scale is measured in scene coordinates.
host::Matrix3 NodePlacement(host::SceneNode* node, const support::ExportContext& context) {
    host::Matrix3 transform;
    if (!scene::FindOriginHelper(node, "O", host::kPointHelperClassId.partA, context.time,
                                 transform)) {
        transform = node->ObjectToWorld(context.time);
        NormaliseScale(node, transform, context.time);
    }
    scene::ConvertMatrix(transform, context.options.coordinateSystem);
    return transform;
}

// --- MapItem ---------------------------------------------------------------------------

MapItem::MapItem(const char* itemName, std::int32_t itemKind, std::int32_t itemVersion)
    : NamedRecord(itemName, itemKind, itemVersion) {}

MapItem::~MapItem() = default;

// These base versions are neutral defaults: the query succeeds, building takes nothing from the
// node, and there is no model.
bool MapItem::Query() const { return true; }

void MapItem::BuildFromNode(host::SceneNode* /*node*/, bool /*primary*/,
                            const support::ExportContext& /*context*/) {}

host::CStr MapItem::ModelName(bool /*primary*/) const { return "NONE"; }

// --- MapObject -------------------------------------------------------------------------

MapObject::MapObject(const char* objectName, const NameTables* tables, std::int32_t objectKind)
    : MapItem(objectName, objectKind, kVersion), tables_(tables) {
    ResetDefaults();
}

MapObject::~MapObject() = default;

// Both transform flags must be false here, as Translate relies on them to leave an identity alone.
// The two destroyCatagory fields start as "light", unlike the other strings.
void MapObject::ResetDefaults() {
    model = "NONE";
    secondaryModel = "NONE";
    hitSound = "NONE";
    destroySound = "NONE";
    halfDamagedSound = "NONE";
    operatingSound = "NONE";
    secondaryOperatingSound = "NONE";
    collisionType = "NONE";
    collisionType3D = "NONE";
    destroyAction = "NONE";
    destroyCatagory = "light";
    secondaryDestroyCatagory = "light";
    penetrationType = "NONE";
    objectFlags = 0;
    transform.IdentityMatrix();
    secondaryTransform.IdentityMatrix();
    hasTransform = false;
    hasSecondaryTransform = false;
    emitters.clear();
    minDebrisScaler = 1.0f;
    maxDebrisScaler = 25.0f;
    debris.clear();
    lights.clear();
    objects.clear();
}

// Handles one node for one half of the record. A second call with the other flag adds to the same
// object: its emitters join the same list, while the placement goes to the other transform.
void MapObject::BuildFromNode(host::SceneNode* node, bool primary,
                              const support::ExportContext& context) {
    const host::Matrix3 placement = NodePlacement(node, context);
    if (primary) {
        transform = placement;
        hasTransform = true;
    } else {
        secondaryTransform = placement;
        hasSecondaryTransform = true;
    }
    CollectEmitters(node, context);
    // The node is read before its children, so a child's single-valued key replaces the node's,
    // and a later child's replaces an earlier one's. Repeated keys add up. Grandchildren are
    // searched for emitters but not for properties.
    ReadProperties(node, primary);
    const int childCount = node->ChildCount();
    for (int i = 0; i < childCount; ++i) {
        ReadProperties(node->Child(i), primary);
    }
    // Must wait until the children are read, since one of them may still supply either key. With
    // just "collisionType=box" given, both fields end as "box".
    if (collisionType3D == "NONE") {
        collisionType3D = collisionType;
    }
}

host::CStr MapObject::ModelName(bool primary) const { return primary ? model : secondaryModel; }

void MapObject::ReadProperties(host::SceneNode* node, bool primary) {
    // The text pointer points into this string, so the holder has to live as long as the keys are
    // being read.
    const host::CStr textHolder = PropertyText(node);
    const char* text = textHolder.data();
    const NameTable* sounds = tables_ != nullptr ? &tables_->sounds : nullptr;
    // A secondary node uses the same key names, but just these three count and they land in the
    // secondary fields, leaving the primary values untouched.
    if (!primary) {
        ReadKey(text, "model=", secondaryModel, nullptr, false);
        ReadKey(text, "destroyCatagory=", secondaryDestroyCatagory, nullptr, false);
        ReadKey(text, "operatingSound=", secondaryOperatingSound, sounds, true);
        return;
    }
    const NameTable* actions = tables_ != nullptr ? &tables_->destroyActions : nullptr;
    const NameTable* penetration = tables_ != nullptr ? &tables_->penetrationTypes : nullptr;
    const NameTable* debrisTable = tables_ != nullptr ? &tables_->debris : nullptr;

    ReadKey(text, "model=", model, nullptr, false);
    ReadKey(text, "hitSound=", hitSound, sounds, true);
    ReadKey(text, "destroySound=", destroySound, sounds, true);
    ReadKey(text, "halfDamagedSound=", halfDamagedSound, sounds, true);
    ReadKey(text, "operatingSound=", operatingSound, sounds, true);
    ReadKey(text, "collisionType=", collisionType, nullptr, false);
    ReadKey(text, "collisionType3D=", collisionType3D, nullptr, false);
    ReadKey(text, "destroyAction=", destroyAction, actions, true);
    ReadKey(text, "penetrationType=", penetrationType, penetration, true);
    ReadKey(text, "destroyCatagory=", destroyCatagory, nullptr, false);
    ReadFloatKey(text, "minDebrisScaler=", minDebrisScaler);
    ReadFloatKey(text, "maxDebrisScaler=", maxDebrisScaler);
    // A bare word found anywhere in the text, with no equals sign or value needed. The bit is only
    // ever added here, so a child without the word does not clear what its parent set.
    if (std::strstr(text, "climbable") != nullptr) {
        objectFlags |= kObjectClimbable;
    }
    ReadRepeatedKey(text, "debre=", debris, debrisTable, true);
    ReadRepeatedKey(text, "light=", lights, nullptr, false);
    ReadRepeatedKey(text, "object=", objects, nullptr, false);
}

// Visits the node itself and its whole subtree. A point helper counts when its lowered name
// contains "spark" or "smoke", so "Spark01" matches and is stored as "spark01".
void MapObject::CollectEmitters(host::SceneNode* node, const support::ExportContext& context) {
    // Depth first, children in order: the stack holds them reversed.
    std::vector<host::SceneNode*> stack{node};
    while (!stack.empty()) {
        host::SceneNode* current = stack.back();
        stack.pop_back();
        host::CStr lowered(current->Name());
        lowered.toLower();
        if (IsPointHelper(current, context.time) &&
            (lowered.str().find("spark") != std::string::npos ||
             lowered.str().find("smoke") != std::string::npos)) {
            host::Matrix3 helper = current->ObjectToWorld(context.time);
            scene::ConvertMatrix(helper, context.options.coordinateSystem);
            Emitter emitter;
            emitter.name = lowered;
            emitter.position = helper[3];
            // The position has to be read before this. With the translation gone, the product
            // below turns a pure direction, the helper's negative z axis; left in, it would add
            // the helper's position to it.
            helper.NoTrans();
            emitter.direction = host::Point3(0.0f, 0.0f, -1.0f) * helper;
            emitters.push_back(emitter);
        }
        for (int i = current->ChildCount() - 1; i >= 0; --i) {
            stack.push_back(current->Child(i));
        }
    }
}

void MapObject::Translate(const host::Point3& offset) {
    // A transform no node set stays the identity: it places nothing.
    if (hasTransform) {
        TranslateMatrix(transform, offset);
    }
    if (hasSecondaryTransform) {
        TranslateMatrix(secondaryTransform, offset);
    }
    // Directions are left alone, because a shift does not turn them. Each call adds its offset to
    // the stored values.
    for (Emitter& emitter : emitters) {
        emitter.position += offset;
    }
}

// The order of the writes is the record layout, so moving an entry, in the array below too,
// changes the format. Both matrices are written even when unset, then as identity.
void MapObject::WriteBody(std::ostream& out) const {
    format::WriteString(out, ModelFileName(model).data());
    WriteMatrix(out, transform);
    WriteMatrix(out, secondaryTransform);
    format::WriteString(out, ModelFileName(secondaryModel).data());
    format::WriteUInt32(out, objectFlags);
    const host::CStr* const strings[] = {
        &hitSound,
        &destroySound,
        &halfDamagedSound,
        &operatingSound,
        &collisionType,
        &collisionType3D,
        &destroyAction,
        &destroyCatagory,
        &penetrationType,
        &secondaryOperatingSound,
        &secondaryDestroyCatagory,
    };
    for (const host::CStr* text : strings) {
        format::WriteString(out, text->data());
    }
    format::WriteUInt32(out, static_cast<std::uint32_t>(emitters.size()));
    for (const Emitter& emitter : emitters) {
        format::WriteString(out, emitter.name.data());
        format::WritePoint3(out, emitter.position);
        format::WritePoint3(out, emitter.direction);
    }
    WriteStrings(out, debris);
    format::WriteFloat(out, minDebrisScaler);
    format::WriteFloat(out, maxDebrisScaler);
    WriteStrings(out, lights);
    WriteStrings(out, objects);
}

// --- Variants ------------------------------------------------------------------------

AnimObject::AnimObject(const char* objectName, const NameTables* tables, std::int32_t objectKind)
    : MapObject(objectName, tables, objectKind) {}

void AnimObject::ReadProperties(host::SceneNode* node, bool primary) {
    MapObject::ReadProperties(node, primary);
    if (!primary) {
        return;
    }
    // The base version keeps its text to itself, so the node's text is fetched again.
    const host::CStr textHolder = PropertyText(node);
    const char* text = textHolder.data();
    host::CStr axis;
    ReadKey(text, "rotationAxis=", axis, nullptr, false);
    // Only the first letter decides, in either case: "Y" and "y-axis" both give 1. An absent or
    // empty value, or another letter, keeps the axis set before, so a child without the key does
    // not undo its parent's.
    switch (axis.Length() > 0 ? axis.data()[0] : '\0') {
        case 'x':
        case 'X': rotationAxis = 0; break;
        case 'y':
        case 'Y': rotationAxis = 1; break;
        case 'z':
        case 'Z': rotationAxis = 2; break;
        default: break;
    }
    ReadFloatKey(text, "rotationAngle=", rotationAngle);
    ReadFloatKey(text, "rotationTime=", rotationTime);
}

void AnimObject::WriteBody(std::ostream& out) const {
    MapObject::WriteBody(out);
    format::WriteUInt32(out, rotationAxis);
    format::WriteFloat(out, rotationAngle);
    format::WriteFloat(out, rotationTime);
}

// The kind is fixed here, whereas AnimObject takes it from its caller.
DoorObject::DoorObject(const char* objectName, const NameTables* tables)
    : AnimObject(objectName, tables, kKindDoor) {}

void DoorObject::WriteBody(std::ostream& out) const {
    // The base fields come first, so a door's body begins like that of any AnimObject and the
    // panes follow at the end.
    AnimObject::WriteBody(out);
    WriteStrings(out, panes);
}

SwitchObject::SwitchObject(const char* objectName, const NameTables* tables)
    : AnimObject(objectName, tables, kKindSwitch) {}

}  // namespace levelmap
