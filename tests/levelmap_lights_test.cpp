// Map lights: their type, colour, state values and records.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "levelmap_test_fixture.h"

namespace {

using levelmap_testing::At;
using levelmap_testing::MemoryNode;

// These tests hand nodes straight to AddLight, without a gather, so the light's type and values
// are checked apart from how names are sorted. Results are read from the map's light list or from
// the bytes written out of it.
class Lights : public levelmap_testing::MapTest {
protected:
    // The node carries a light object of the given class with a copy of the given state. Its
    // position is fixed at (1, 2, 3), so a test can recognise a transform taken from the node.
    MemoryNode* Light(const std::string& name, host::ClassId lightClass,
                      const host::LightState& state) {
        MemoryNode* node = scene.AddNode(scene.Root());
        node->name = name;
        node->object = scene.AddLightObject(lightClass);
        node->object->light = state;
        node->transform = At(1, 2, 3);
        return node;
    }
};

TEST_F(Lights, ColourIsScaledTo255RoundedHalfUpAndCapped) {
    // Worked through: 0.5 * 255 = 127.5 goes up to 128, 0.002 * 255 = 0.51 goes to 1, 0.001 * 255
    // = 0.255 goes to 0, and 1.5 would give 382.5 but stops at 255.
    const float cases[][2] = {{1.0f, 255}, {0.5f, 128}, {0.002f, 1},
                              {0.0f, 0},   {1.5f, 255}, {0.001f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(levelmap::LightColourChannel(c[0]), c[1]) << c[0];
    }
    host::LightState state;
    state.colour = {1.0f, 0.5f, 0.002f};
    map.AddLight(Light("light01", host::kOmniLightClassId, state));
    const levelmap::MapLight& light = *map.lights[0];
    EXPECT_EQ(light.colour[0], 255.0f);
    EXPECT_EQ(light.colour[1], 128.0f);
    EXPECT_EQ(light.colour[2], 1.0f);
    EXPECT_EQ(light.colour[3], 1.0f);
}

TEST_F(Lights, EachTypeSetsItsOwnStateValues) {
    // The values all differ, so a swapped field shows up. Attenuation is switched off on purpose:
    // the types that store its start and end must do so regardless.
    host::LightState state;
    state.intensity = 2;
    state.hotspot = 30;
    state.falloff = 45;
    state.attenuationStart = 5;
    state.attenuationEnd = 50;
    state.useAttenuation = false;
    struct Case {
        host::ClassId id;
        std::uint32_t type;
        float values[5];
        bool flag;
    };
    // The spots fill all five values, the omni light leaves hotspot and falloff at 0, and the
    // directional light keeps its intensity alone. The flag is set for the omni light.
    const Case cases[] = {
        {host::kOmniLightClassId, 0, {2, 0, 0, 5, 50}, true},
        {host::kTargetSpotLightClassId, 1, {2, 30, 45, 5, 50}, false},
        {host::kDirectionalLightClassId, 2, {2, 0, 0, 0, 0}, false},
        {host::kFreeSpotLightClassId, 3, {2, 30, 45, 5, 50}, false},
    };
    for (const Case& c : cases) {
        // Clearing the list puts the light just added at index 0 in each round.
        map.lights.clear();
        map.AddLight(Light("light", c.id, state));
        const levelmap::MapLight& light = *map.lights[0];
        EXPECT_EQ(light.lightType, c.type);
        const float values[5] = {light.stateValue1, light.stateValue2, light.stateValue3,
                                 light.stateValue4, light.stateValue5};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(values[i], c.values[i]) << "type " << c.type << " value " << i + 1;
        EXPECT_EQ(light.stateFlag, c.flag) << "type " << c.type;
        EXPECT_EQ(light.transform[3], host::Point3(1, 2, 3));
    }
}

TEST_F(Lights, NodeWhoseObjectIsNoLightStillGivesARecordOfZeros) {
    // Two ways of having no light are covered: an object of another sort, and a node with no
    // object at all.
    MemoryNode* bulb =
        levelmap_testing::AddBox(scene, scene.Root(), "lightbulb", {0, 0, 0}, {1, 1, 1});
    bulb->transform = At(9, 9, 9);
    map.AddLight(bulb);
    scene.AddNode(scene.Root())->name = "light_empty";
    map.AddLight(scene.Root()->children.back());
    ASSERT_EQ(map.lights.size(), 2u);
    for (const auto& light : map.lights) {
        EXPECT_EQ(light->lightType, 0u);
        // The box stands at (9, 9, 9), so zeros here show that its transform is not taken over.
        // The fourth colour value is still 1.
        EXPECT_EQ(light->transform[0], host::Point3(0, 0, 0));
        EXPECT_EQ(light->transform[3], host::Point3(0, 0, 0));
        EXPECT_EQ(light->colour[3], 1.0f);
    }
}

TEST_F(Lights, EveryLightRecordBodyIs89Bytes) {
    host::LightState state;
    map.AddLight(Light("light_a", host::kOmniLightClassId, state));
    map.AddLight(Light("light_bb", host::kFreeSpotLightClassId, state));
    scene.AddNode(scene.Root())->name = "light_none";
    map.AddLight(scene.Root()->children.back());
    std::ostringstream out(std::ios::binary);
    // The list is a count followed by the records. A record is a size, a header and a body, and
    // the size counts the body without the header.
    map.WriteLightList(out);
    const std::string bytes = out.str();
    ASSERT_EQ(levelmap_testing::U32At(bytes, 0), 3u);
    std::size_t at = 4;
    for (const char* name : {"light_a", "light_bb", "light_none"}) {
        EXPECT_EQ(levelmap_testing::U32At(bytes, at), 89u) << name;
        // The header's length depends on the name, so it is rebuilt and measured for each light
        // before stepping on by 4 + header + 89.
        const std::size_t header = levelmap_testing::Bytes().Header(1, 1, name).text.size();
        EXPECT_EQ(bytes.substr(at + 4, header), levelmap_testing::Bytes().Header(1, 1, name).text);
        at += 4 + header + 89;
    }
    // Ending exactly at the last byte shows that nothing is padded or appended.
    EXPECT_EQ(at, bytes.size());
}

TEST_F(Lights, VarnockFormatLowersTheLightPrefixOfTheName) {
    // The five letters of the prefix are lowered and the rest keeps its case. A name shorter than
    // the prefix comes back unchanged.
    EXPECT_EQ(levelmap::VarnockLightName("LIGHTRed_3").str(), "lightRed_3");
    EXPECT_EQ(levelmap::VarnockLightName("Light_a_b").str(), "light_a_b");
    EXPECT_EQ(levelmap::VarnockLightName("LightBulb").str(), "lightBulb");
    EXPECT_EQ(levelmap::VarnockLightName("lig").str(), "lig");

    host::LightState state;
    // The name is converted while the light is added, so the option has to be set first.
    run.Options().varnockLightFormat = true;
    map.AddLight(Light("LIGHT_Hall_2", host::kOmniLightClassId, state));
    EXPECT_EQ(map.lights[0]->name.str(), "light_Hall_2");
}

}  // namespace
