/*
 * Checks how host materials become numbered records in a MaterialTable and how those records are
 * written as bytes. The fixture builds materials, maps and nodes in a memory scene and passes
 * nodes to the table, which answers with an index and whether the material has a texture. Records
 * enter in two ways with different ideas of sameness: AddNodeMaterial and AddMultiMaterial go by
 * exact name, FindOrAddByValue by the values and not the name. The last tests compare the written
 * list with bytes built by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "materials/materials.h"
#include "scenereaders/scenereaders.h"

namespace {

using scenereaders::MemoryMaterial;
using scenereaders::MemoryNode;
using scenereaders::MemoryScene;
using scenereaders::MemoryTextureMap;

// Stands for a class that is neither a standard or multi/sub-object material nor a bitmap texture.
constexpr host::ClassId kOtherClassId{0x100, 0};

// Little-endian bytes as the model file holds them.
class Bytes {
public:
    // Appends the low byte first on any machine, so 74 becomes 4A 00 00 00. Returning the object
    // lets fields be chained in the order they are written.
    Bytes& U32(std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            text_ += static_cast<char>((v >> (8 * k)) & 0xFFu);
        }
        return *this;
    }
    // Copies the bit pattern of the float instead of converting its value, then stores it like any
    // other 32-bit number.
    Bytes& F32(float f) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        return U32(bits);
    }
    // The length counts the closing zero byte, so "wood" is a length of 5 followed by 5 bytes, 9
    // in total.
    Bytes& Str(const std::string& s) {
        U32(static_cast<std::uint32_t>(s.size() + 1));
        text_ += s;
        text_ += '\0';
        return *this;
    }
    Bytes& Byte(std::uint8_t b) {
        text_ += static_cast<char>(b);
        return *this;
    }
    Bytes& Colour(float r, float g, float b, float a) { return F32(r).F32(g).F32(b).F32(a); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Binary mode and a string result keep zero bytes, which the list contains after each text.
std::string Written(materials::MaterialTable& table) {
    std::ostringstream out(std::ios::out | std::ios::binary);
    table.WriteMaterialList(out);
    return out.str();
}

// Changes row 3 alone, the translation row, so two results differ just in u and v.
host::Matrix3 Shifted(float u, float v) {
    host::Matrix3 m;
    m.SetRow(3, host::Point3(u, v, 0.0f));
    return m;
}

class MaterialTableTest : public ::testing::Test {
protected:
    // Gives the nine colour channels different values derived from shade, so a swapped channel or
    // colour shows up. With 0.5 the ambient is 0.50, 0.51, 0.52, the diffuse starts at 0.6 and the
    // specular at 0.7.
    MemoryMaterial* Standard(const char* name, float shade = 0.5f) {
        MemoryMaterial* m = scene_.AddMaterial(host::kStandardMaterialClassId);
        m->name = name;
        m->ambient = {shade, shade + 0.01f, shade + 0.02f};
        m->diffuse = {shade + 0.1f, shade + 0.11f, shade + 0.12f};
        m->specular = {shade + 0.2f, shade + 0.21f, shade + 0.22f};
        m->shininess = 0.25f;
        m->scalar2 = 0.5f;
        m->scalar3 = 0.75f;
        m->integerProperty = 7;
        m->twoSided = true;
        return m;
    }

    MemoryTextureMap* Bitmap(const char* file) {
        MemoryTextureMap* map = scene_.AddTextureMap(host::kBitmapTextureClassId);
        map->file = file;
        return map;
    }

    MemoryMaterial* Textured(const char* name, const char* file) {
        MemoryMaterial* m = Standard(name);
        m->map = Bitmap(file);
        return m;
    }

    // A null slot stands for an empty one and still counts as a slot.
    MemoryMaterial* Multi(const char* name, std::vector<MemoryMaterial*> slots) {
        MemoryMaterial* m = scene_.AddMaterial(host::kMultiMaterialClassId);
        m->name = name;
        m->subMaterials = std::move(slots);
        return m;
    }

    // Makes a new node on each call, so adding one material twice means two nodes that share it.
    // The material may be null.
    MemoryNode* NodeWith(MemoryMaterial* material) {
        MemoryNode* node = scene_.AddNode(scene_.Root());
        node->material = material;
        return node;
    }

    // The index starts at -2, which is neither a valid index nor the -1 of an empty slot, so an
    // output that was not written is noticed.
    std::int32_t Add(MemoryMaterial* material, bool* textured = nullptr) {
        std::int32_t index = -2;
        const bool hasTexture = table_.AddNodeMaterial(NodeWith(material), index);
        if (textured != nullptr) {
            *textured = hasTexture;
        }
        return index;
    }

    MemoryScene scene_;
    materials::MaterialTable table_;
};

// --- GetMaterialKind ---------------------------------------------------------

TEST_F(MaterialTableTest, MaterialKindByClass) {
    MemoryMaterial* other = scene_.AddMaterial(kOtherClassId);
    // The empty middle slot is there to show that the count is the number of slots, 3, and not of
    // materials, 2.
    MemoryMaterial* multi = Multi("multi", {Standard("a"), nullptr, Standard("b")});
    struct Case {
        const char* what;
        MemoryMaterial* material;
        bool known;
        std::int32_t kind;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"no material", nullptr, false, -5, -6},
        {"standard", Standard("std"), true, 2, 1},
        {"multi/sub-object", multi, true, 0x200, 3},
        {"another class leaves the outputs", other, false, -5, -6},
    };
    for (const Case& c : cases) {
        // Set afresh for each case to values no known kind gives, so a refused node must leave
        // both untouched.
        std::int32_t kind = -5;
        std::int32_t count = -6;
        EXPECT_EQ(table_.GetMaterialKind(NodeWith(c.material), kind, count), c.known) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(count, c.count) << c.what;
    }
}

// --- Entering host materials -------------------------------------------------

TEST_F(MaterialTableTest, UntexturedMaterialIsCopiedFromTheHost) {
    // Starts as true so that the false expected below must come from the table.
    bool textured = true;
    const std::int32_t index = Add(Standard("Stone", 0.5f), &textured);
    ASSERT_EQ(index, 0);
    EXPECT_FALSE(textured);

    const materials::MaterialRecord& r = table_.At(0);
    EXPECT_EQ(r.name, "Stone");
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.textureName, "NULL");
    EXPECT_FLOAT_EQ(r.ambient.r, 0.5f);
    EXPECT_FLOAT_EQ(r.ambient.g, 0.51f);
    EXPECT_FLOAT_EQ(r.ambient.b, 0.52f);
    EXPECT_FLOAT_EQ(r.diffuse.r, 0.6f);
    EXPECT_FLOAT_EQ(r.diffuse.b, 0.62f);
    EXPECT_FLOAT_EQ(r.specular.g, 0.71f);
    // The host colours are set with three channels; the record adds an alpha of 1.
    for (const materials::Colour4* c : {&r.ambient, &r.diffuse, &r.specular}) {
        EXPECT_EQ(c->a, 1.0f);
    }
    // First, second and third scalar property.
    EXPECT_EQ(r.shininess, 0.25f);
    EXPECT_EQ(r.scalarProperty2, 0.5f);
    EXPECT_EQ(r.scalarProperty3, 0.75f);
    EXPECT_EQ(r.integerProperty, 7);
    EXPECT_TRUE(r.twoSided);
    // This table was given no list of transparent textures.
    EXPECT_FALSE(r.transparent);
    EXPECT_EQ(r.textureTransform, host::Matrix3::Identity());
}

TEST_F(MaterialTableTest, TexturedMaterialGetsTextureColoursAndLowerCaseName) {
    MemoryMaterial* m = Textured("Wall", "C:\\Maps\\Wall01.BMP");
    bool textured = false;
    ASSERT_EQ(Add(m, &textured), 0);
    EXPECT_TRUE(textured);

    const materials::MaterialRecord& r = table_.At(0);
    EXPECT_EQ(r.textureName, "wall01.bmp");
    // A texture replaces the host's colours: the material had diffuse 0.6, 0.61, 0.62 and ambient
    // 0.5, 0.51, 0.52, and the record holds 1.0 and 0.1 in each channel.
    EXPECT_EQ(r.diffuse.r, 1.0f);
    EXPECT_EQ(r.diffuse.g, 1.0f);
    EXPECT_EQ(r.diffuse.b, 1.0f);
    EXPECT_EQ(r.ambient.r, 0.1f);
    EXPECT_EQ(r.ambient.g, 0.1f);
    EXPECT_EQ(r.ambient.b, 0.1f);
    EXPECT_EQ(r.ambient.a, 1.0f);
    EXPECT_EQ(r.diffuse.a, 1.0f);
    // The specular colour is still the host's.
    EXPECT_FLOAT_EQ(r.specular.r, 0.7f);
}

TEST_F(MaterialTableTest, NamesAreMatchedExactly) {
    // Different shades and a texture on the second material tell which one the table kept.
    MemoryMaterial* first = Standard("Brick", 0.1f);
    MemoryMaterial* sameName = Textured("Brick", "other.bmp");
    MemoryMaterial* otherCase = Standard("brick", 0.3f);

    EXPECT_EQ(Add(first), 0);
    // The second Brick does have a texture, yet the answer is false, because the name is found
    // first and the kept record has none.
    bool textured = true;
    EXPECT_EQ(Add(sameName, &textured), 0) << "the first material of a name is kept";
    EXPECT_FALSE(textured) << "answered from the kept record";
    EXPECT_EQ(Add(otherCase), 1);

    ASSERT_EQ(table_.Count(), 2);
    EXPECT_EQ(table_.At(0).textureName, "NULL");
    EXPECT_FLOAT_EQ(table_.At(0).ambient.r, 0.1f);
    EXPECT_EQ(table_.FindByName("Brick"), 0);
    EXPECT_EQ(table_.FindByName("brick"), 1);
    EXPECT_EQ(table_.FindByName("BRICK"), -1);
}

TEST_F(MaterialTableTest, PropertiesAreReadAtTheExportTime) {
    // A material whose colours and scalars follow the time asked for.
    class TimedMaterial : public host::HostMaterial {
    public:
        host::ClassId ClassID() const override { return host::kStandardMaterialClassId; }
        const host::CStr& Name() const override { return name_; }
        int SubMaterialCount() const override { return 0; }
        host::HostMaterial* SubMaterial(int) const override { return nullptr; }
        host::TextureMap* SubTextureMap(int) const override { return nullptr; }
        // The result encodes both time and property number, so a wrong time and a wrong index each
        // give a different value. At time 160 property 1 gives 160 + 100 = 260.
        host::Colour ColourProperty(int i, host::TimeValue t) const override {
            const float v = static_cast<float>(t + 100 * i);
            return {v, v, v};
        }
        // Works the same way: at time 160 property 2 gives 1600 + 2 = 1602.
        float ScalarProperty(int i, host::TimeValue t) const override {
            return static_cast<float>(t * 10 + i);
        }
        int IntegerProperty() const override { return 3; }
        int TwoSided() const override { return 0; }

    private:
        host::CStr name_ = "timed";
    };

    TimedMaterial material;
    materials::MaterialRecord record;
    // The texture name is set before the call because the colours depend on it: a texture would
    // replace ambient and diffuse, whereas "NULL" keeps the host's.
    record.textureName = "NULL";
    materials::FillFromHost(record, &material, 160, nullptr);

    EXPECT_EQ(record.ambient.r, 160.0f);
    EXPECT_EQ(record.diffuse.r, 260.0f);
    EXPECT_EQ(record.specular.r, 360.0f);
    EXPECT_EQ(record.shininess, 1600.0f);
    EXPECT_EQ(record.scalarProperty2, 1601.0f);
    EXPECT_EQ(record.scalarProperty3, 1602.0f);
    EXPECT_FALSE(record.twoSided);
    EXPECT_EQ(record.name, "timed");
}

TEST_F(MaterialTableTest, IndicesFollowFirstAppearanceAcrossGrowth) {
    // Past two grow steps of 30, earlier records must survive the moves.
    std::vector<MemoryMaterial*> made;
    // Even numbers have no texture and odd ones do, so a record mixed up while the table grows
    // shows in its texture name too.
    for (int i = 0; i < 65; ++i) {
        const std::string name = "m" + std::to_string(i);
        made.push_back(i % 2 == 0
                           ? Standard(name.c_str())
                           : Textured(name.c_str(), ("t" + std::to_string(i) + ".tga").c_str()));
        EXPECT_EQ(Add(made.back()), i);
    }
    // Adding the same materials again must find the old records, so the indices repeat and the
    // count stays at 65.
    for (int i = 0; i < 65; ++i) {
        EXPECT_EQ(Add(made[static_cast<std::size_t>(i)]), i);
        EXPECT_EQ(table_.At(i).name, ("m" + std::to_string(i)).c_str());
        EXPECT_EQ(table_.At(i).textureName,
                  i % 2 == 0 ? std::string("NULL") : "t" + std::to_string(i) + ".tga");
    }
    EXPECT_EQ(table_.Count(), 65);
}

// --- Multi/sub-object materials ----------------------------------------------

TEST_F(MaterialTableTest, MultiMaterialSlots) {
    // Three materials shared by the cases; their indices follow from the order in which the first
    // two cases bring them in.
    MemoryMaterial* plain = Standard("plain");
    MemoryMaterial* painted = Textured("painted", "paint.tga");
    MemoryMaterial* also = Standard("also");
    struct Case {
        const char* what;
        std::vector<MemoryMaterial*> slots;
        std::vector<std::int32_t> indices;
        bool textured;
    };
    // The table carries over from case to case, so indices accumulate.
    const std::vector<Case> cases = {
        {"empty middle slot, texture in the last", {plain, nullptr, painted}, {0, -1, 1}, true},
        {"texture in the first only", {painted, also}, {1, 2}, true},
        {"no texture, shared sub-material", {also, plain, nullptr}, {2, 0, -1}, false},
        {"all slots empty", {nullptr, nullptr}, {-1, -1}, false},
    };
    for (const Case& c : cases) {
        MemoryNode* node = NodeWith(Multi("multi", c.slots));
        std::int32_t kind = 0;
        std::int32_t count = 0;
        ASSERT_TRUE(table_.GetMaterialKind(node, kind, count)) << c.what;
        ASSERT_EQ(count, static_cast<std::int32_t>(c.slots.size())) << c.what;
        // Filled with -7 so a slot that was skipped can be told from one marked empty with -1.
        std::vector<std::int32_t> indices(static_cast<std::size_t>(count), -7);
        EXPECT_EQ(table_.AddMultiMaterial(node, indices.data(), count), c.textured) << c.what;
        EXPECT_EQ(indices, c.indices) << c.what;
    }
    // The multi material itself gets no record; just the three sub-materials are counted.
    EXPECT_EQ(table_.Count(), 3);
}

// --- Texture names -----------------------------------------------------------

TEST(MaterialTextureNameTest, FileNameFromTheFirstDotBackToTheSeparator) {
    struct Case {
        const char* file;
        const char* name;
    };
    // The search finds the first dot and goes back from there to the nearest slash or backslash.
    // In "C:\\my.maps\\wall.bmp" that dot is inside the folder name, so the result is
    // "my.maps\\wall.bmp" with the folder included. In "C:\\maps\\" there is no dot, the search
    // starts at the end, and nothing is left after the separator.
    const std::vector<Case> cases = {
        {"C:\\maps\\Wall01.bmp", "Wall01.bmp"},
        {"C:\\my.maps\\wall.bmp", "my.maps\\wall.bmp"},
        {"C:/maps/wall.bmp", "wall.bmp"},
        {"C:\\maps/sub\\Wall.final.tga", "Wall.final.tga"},
        {"wall.bmp", "wall.bmp"},
        {".hidden", ".hidden"},
        // Without a dot the end of the name is the anchor.
        {"C:\\maps\\wall", "wall"},
        {"wall", "wall"},
        // Nothing after the last separator, or no file at all.
        {"C:\\maps\\", "NULL"},
        {"", "NULL"},
    };
    for (const Case& c : cases) {
        // The class is left at its default, which has to count as a bitmap for a name to come
        // back.
        MemoryTextureMap map;
        map.file = c.file;
        MemoryMaterial material;
        material.map = &map;
        host::Matrix3 transform;
        // The letters keep their case here; the lower-case name appears when a record is entered
        // in the table.
        EXPECT_EQ(materials::TextureNameOf(&material, transform), c.name) << c.file;
    }
}

TEST(MaterialTextureNameTest, MapsThatGiveNoTexture) {
    // Starts with a shift that is not the default, so a reset would be as visible as a wrong
    // transform.
    host::Matrix3 transform = Shifted(2.0f, 3.0f);
    EXPECT_EQ(materials::TextureNameOf(nullptr, transform), "NULL");
    MemoryMaterial noMap;
    EXPECT_EQ(materials::TextureNameOf(&noMap, transform), "NULL");
    EXPECT_EQ(transform, Shifted(2.0f, 3.0f)) << "no map, no transform";
}

TEST(MaterialTextureNameTest, TransformIsTakenOnlyWhenTheMapHasOne) {
    struct Case {
        const char* what;
        host::ClassId classId;
        bool hasTransform;
        const char* name;
        host::Matrix3 expected;
    };
    // Name and transform are decided separately: a map that is not a bitmap gives "NULL" as its
    // name but still hands over its transform.
    const std::vector<Case> cases = {
        {"bitmap with transform", host::kBitmapTextureClassId, true, "a.bmp", Shifted(0.5f, 0.25f)},
        {"bitmap without transform", host::kBitmapTextureClassId, false, "a.bmp", host::Matrix3()},
        {"other map with transform", kOtherClassId, true, "NULL", Shifted(0.5f, 0.25f)},
        {"other map without transform", kOtherClassId, false, "NULL", host::Matrix3()},
    };
    for (const Case& c : cases) {
        MemoryTextureMap map;
        map.classId = c.classId;
        // Set for the other class as well, so "NULL" there comes from the class and not from a
        // missing file.
        map.file = "x\\a.bmp";
        map.hasTransform = c.hasTransform;
        // Set in every case, so a map with hasTransform false must leave its transform unused.
        map.transform = Shifted(0.5f, 0.25f);
        MemoryMaterial material;
        material.map = &map;
        host::Matrix3 transform;
        EXPECT_EQ(materials::TextureNameOf(&material, transform), c.name) << c.what;
        EXPECT_EQ(transform, c.expected) << c.what;
    }
}

TEST_F(MaterialTableTest, NonBitmapMapCountsAsUntextured) {
    // With shade 0.4 the host diffuse is 0.5 in red, which cannot be mistaken for the 1.0 a
    // texture would give.
    MemoryMaterial* m = Standard("procedural", 0.4f);
    m->map = scene_.AddTextureMap(kOtherClassId);
    m->map->hasTransform = true;
    m->map->transform = Shifted(1.0f, 0.0f);
    bool textured = true;
    ASSERT_EQ(Add(m, &textured), 0);
    EXPECT_FALSE(textured);
    const materials::MaterialRecord& r = table_.At(0);
    EXPECT_EQ(r.textureName, "NULL");
    EXPECT_FLOAT_EQ(r.diffuse.r, 0.5f) << "host diffuse kept";
    EXPECT_FLOAT_EQ(r.ambient.r, 0.4f);
    EXPECT_EQ(r.textureTransform, Shifted(1.0f, 0.0f));
}

TEST_F(MaterialTableTest, TransparentFromTheCatalogList) {
    struct Case {
        const char* what;
        const char* file;  // null: no texture
        std::vector<const char*> list;
        bool transparent;
    };
    // The texture name is lowered and cut at its first dot before the lookup, so "Wall01.BMP" is
    // sought as "wall01" and "fence.alpha.tga" as "fence". The last case puts several spellings of
    // no texture in the list to show that an untextured material is not looked up by its "NULL".
    const std::vector<Case> cases = {
        {"title listed", "C:\\maps\\Wall01.BMP", {"glass", "wall01"}, true},
        {"title not listed", "C:\\maps\\Wall01.BMP", {"glass"}, false},
        {"the list holds titles, not file names", "Wall01.BMP", {"wall01.bmp"}, false},
        {"lookup is exact", "Wall01.BMP", {"wall0"}, false},
        {"title before the first dot", "fence.alpha.tga", {"fence"}, true},
        {"untextured never", nullptr, {"null", "NULL", ""}, false},
    };
    for (const Case& c : cases) {
        // A new list and table for each case keep the index at 0. The list is declared first
        // because the table holds a pointer to it and must not outlive it.
        materials::TransparentTextureList transparent;
        for (const char* entry : c.list) {
            transparent.Append(entry);
        }
        materials::MaterialTable table;
        // Has to be set before the material is added, since the record's transparent flag is
        // filled in at that moment.
        table.transparentTextures = &transparent;
        MemoryMaterial* m = c.file ? Textured(c.what, c.file) : Standard(c.what);
        std::int32_t index = -1;
        table.AddNodeMaterial(NodeWith(m), index);
        ASSERT_EQ(index, 0) << c.what;
        EXPECT_EQ(table.At(0).transparent, c.transparent) << c.what;
    }
}

// --- FindOrAddByValue ------------------------------------------------------

materials::MaterialRecord SampleRecord(const char* name) {
    // Kind, version, transparent and the texture transform keep their defaults; the rest is set so
    // each compared field has a known start.
    materials::MaterialRecord r;
    r.name = name;
    r.ambient = {0.1f, 0.2f, 0.3f, 1.0f};
    r.diffuse = {0.4f, 0.5f, 0.6f, 1.0f};
    r.specular = {0.7f, 0.8f, 0.9f, 1.0f};
    r.shininess = 0.5f;
    r.scalarProperty2 = 0.25f;
    r.scalarProperty3 = 0.125f;
    r.integerProperty = 4;
    r.twoSided = false;
    r.textureName = "crate.tga";
    return r;
}

TEST(MaterialTableByValueTest, EqualValuesShareAnIndex) {
    materials::MaterialTable table;
    materials::MaterialRecord first = SampleRecord("first");
    first.textureTransform = Shifted(1.0f, 2.0f);
    ASSERT_EQ(table.FindOrAddByValue(first), 0);
    EXPECT_EQ(table.At(0).name, "first");
    EXPECT_EQ(table.At(0).textureTransform, Shifted(1.0f, 2.0f)) << "appended whole";

    // Differs from the first record in name, ambient alpha and transform, none of which is
    // compared, so it must get index 0 and leave the stored record as it was.
    materials::MaterialRecord second = SampleRecord("second");
    second.ambient.a = 0.0f;  // alpha is not part of the value
    second.textureTransform = Shifted(9.0f, 9.0f);
    EXPECT_EQ(table.FindOrAddByValue(second), 0);
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.At(0).name, "first");
}

TEST(MaterialTableByValueTest, EachComparedFieldSeparatesRecords) {
    using Change = void (*)(materials::MaterialRecord&);
    // The changes are lambdas without captures, which convert to plain function pointers.
    struct Case {
        const char* what;
        Change change;
    };
    // Each entry alters one field of the sample. Transparent is among them although it is not
    // written to the list, so two records that differ just there both appear in the output. A
    // texture name that differs in case alone also counts as different.
    const std::vector<Case> cases = {
        {"ambient r", [](materials::MaterialRecord& r) { r.ambient.r += 0.5f; }},
        {"ambient b", [](materials::MaterialRecord& r) { r.ambient.b += 0.5f; }},
        {"diffuse g", [](materials::MaterialRecord& r) { r.diffuse.g += 0.5f; }},
        {"specular b", [](materials::MaterialRecord& r) { r.specular.b += 0.5f; }},
        {"shininess", [](materials::MaterialRecord& r) { r.shininess += 1.0f; }},
        {"scalarProperty2", [](materials::MaterialRecord& r) { r.scalarProperty2 += 1.0f; }},
        {"scalarProperty3", [](materials::MaterialRecord& r) { r.scalarProperty3 += 1.0f; }},
        {"integerProperty", [](materials::MaterialRecord& r) { r.integerProperty += 1; }},
        {"textureName case", [](materials::MaterialRecord& r) { r.textureName = "Crate.tga"; }},
        {"twoSided", [](materials::MaterialRecord& r) { r.twoSided = true; }},
        {"transparent", [](materials::MaterialRecord& r) { r.transparent = true; }},
    };
    for (const Case& c : cases) {
        materials::MaterialTable table;
        ASSERT_EQ(table.FindOrAddByValue(SampleRecord("base")), 0);
        materials::MaterialRecord changed = SampleRecord("base");
        c.change(changed);
        // The first call appends the changed record as 1 and the second finds it there. The last
        // call uses another name with the base values and must still reach 0, so the new record
        // has not disturbed the old one.
        EXPECT_EQ(table.FindOrAddByValue(changed), 1) << c.what;
        EXPECT_EQ(table.FindOrAddByValue(changed), 1) << c.what << ": found again";
        EXPECT_EQ(table.FindOrAddByValue(SampleRecord("again")), 0) << c.what;
    }
}

// --- WriteMaterialList -------------------------------------------------------

TEST(MaterialListTest, EmptyTableIsACountOfZero) {
    materials::MaterialTable table;
    // The count is a 32-bit zero and nothing follows it.
    EXPECT_EQ(Written(table), std::string(4, '\0'));
}

TEST(MaterialListTest, UntexturedWoodRecordByteForByte) {
    materials::MaterialTable table;
    // Kind and version are not set here; the expected bytes below hold 2 and 1 for them.
    materials::MaterialRecord wood;
    wood.name = "wood";
    wood.textureName = "NULL";
    wood.ambient = {0.1f, 0.2f, 0.3f, 1.0f};
    wood.diffuse = {0.4f, 0.5f, 0.6f, 1.0f};
    wood.specular = {0.7f, 0.8f, 0.9f, 1.0f};
    wood.shininess = 0.25f;
    wood.scalarProperty2 = 2.0f;
    wood.scalarProperty3 = 3.0f;
    wood.integerProperty = -2;
    wood.twoSided = true;
    wood.transparent = true;                      // memory only
    wood.textureTransform = Shifted(5.0f, 6.0f);  // memory only
    table.FindOrAddByValue(wood);

    Bytes expected;
    // The number of records comes once, ahead of the first record.
    expected.U32(1);
    // The body size covers what follows the material name. Texture name 4 + 5, two scalars and the
    // integer 12, three colours 48, shininess 4 and the two-sided byte 1 make 74.
    expected.U32(74);
    expected.U32(2).Str("Version").U32(1).Str("wood");
    // The third scalar is written before the second, so 3.0 comes ahead of 2.0. Shininess, the
    // first scalar, follows after the colours.
    expected.Str("NULL").F32(3.0f).F32(2.0f).U32(static_cast<std::uint32_t>(-2));
    expected.Colour(0.1f, 0.2f, 0.3f, 1.0f)
        .Colour(0.4f, 0.5f, 0.6f, 1.0f)
        .Colour(0.7f, 0.8f, 0.9f, 1.0f);
    expected.F32(0.25f).Byte(1);

    const std::string written = Written(table);
    // The count takes 4 bytes. The record has 4 for the size, 29 for kind, "Version", version
    // number and name, and 74 for the body, 107 in all.
    EXPECT_EQ(written.size(), 4u + 107u);
    EXPECT_EQ(written, expected.Text());
}

TEST(MaterialListTest, EachRecordCarriesItsOwnBodySize) {
    materials::MaterialTable table;
    // The names have different lengths, and so do the texture names, so a size worked out once and
    // reused would be wrong for one of the two.
    materials::MaterialRecord a = SampleRecord("A");
    a.textureName = "wall01.bmp";
    materials::MaterialRecord b = SampleRecord("Bee");
    b.textureName = "NULL";
    b.twoSided = true;
    table.FindOrAddByValue(a);
    table.FindOrAddByValue(b);

    const std::string written = Written(table);
    // Puts four bytes together with the low one first. The step through unsigned char keeps a byte
    // of 0x80 or more from spreading its sign over the higher bits. The position must leave four
    // bytes in the text.
    auto u32At = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(written[at + k])) << (8 * k);
        }
        return v;
    };
    ASSERT_EQ(u32At(0), 2u);
    // A: header 25 + 1, body m + 70 with m = 10.
    EXPECT_EQ(u32At(4), 80u);
    // Skips the count, A's size field, its header and its body: 4 + 4 + 26 + 80 = 114.
    const std::size_t second = 4 + 4 + 26 + 80;
    // Bee: header 25 + 3, body 74.
    EXPECT_EQ(u32At(second), 74u);
    // From 114 on come 4 bytes of size, 28 of header and 74 of body, so the list ends at 220.
    EXPECT_EQ(written.size(), second + 4 + 28 + 74);
    // The last byte of a record is its two-sided flag, which is set for Bee.
    EXPECT_EQ(written.back(), '\1');
}

}  // namespace
