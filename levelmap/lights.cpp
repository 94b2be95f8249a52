/*
 * Turns light nodes of the scene into fixed-size map records and writes them as a counted list.
 * AddLight evaluates the node at the context's time, fills a MapLight from the host's light state
 * and appends it to the map's lights. WriteLightList later writes that vector in the order it was
 * gathered.
 */
#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"
#include "scene/scene.h"

namespace levelmap {

namespace {

constexpr std::int32_t kLightKind = 1;
constexpr std::int32_t kLightVersion = 1;

// The light type of a host light class, or −1 for any other class.
int LightTypeOf(host::ClassId id) {
    if (id == host::kOmniLightClassId) return 0;
    if (id == host::kTargetSpotLightClassId) return 1;
    if (id == host::kDirectionalLightClassId) return 2;
    if (id == host::kFreeSpotLightClassId) return 3;
    return -1;
}

}  // namespace

MapLight::MapLight(const char* lightName) : NamedRecord(lightName, kLightKind, kLightVersion) {
    // A light no host light fills places nothing: zero axes as well.
    for (int row = 0; row < 3; ++row) {
        transform[row] = host::Point3();
    }
}

// The size is the same for every type: 4 bytes of type, 48 of matrix, 16 of colour, 20 for the
// five values and 1 for the flag make 89. Values that a type does not use are still written, as
// their defaults.
void MapLight::WriteBody(std::ostream& out) const {
    format::WriteUInt32(out, lightType);
    WriteMatrix(out, transform);
    for (float channel : colour) {
        format::WriteFloat(out, channel);
    }
    for (float value : {stateValue1, stateValue2, stateValue3, stateValue4, stateValue5}) {
        format::WriteFloat(out, value);
    }
    format::WriteByte(out, stateFlag ? 1 : 0);
}

// 0.5 gives 127.5, then 128 after rounding; 1.2 gives 306, which is cut to 255.
float LightColourChannel(float c) { return std::min(std::floor(c * 255.0f + 0.5f), 255.0f); }

host::CStr VarnockLightName(const char* nodeName) {
    const std::string name = nodeName != nullptr ? nodeName : "";
    // substr(5) throws for a name shorter than five characters, so such names leave here. A name
    // of exactly five becomes plain "light".
    if (name.size() < 5) {
        return host::CStr(name);
    }
    // "light", the characters from the sixth up to the first '_', then '_'
    // and what follows it; without '_' the rest as it is.
    const std::size_t underscore = name.find('_', 5);
    if (underscore == std::string::npos) {
        return host::CStr("light" + name.substr(5));
    }
    return host::CStr("light" + name.substr(5, underscore - 5) + "_" + name.substr(underscore + 1));
}

void MapModel::AddLight(host::SceneNode* node) {
    const host::TimeValue time = Context().time;
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    auto light = std::make_unique<MapLight>(node->Name());
    if (Context().options.varnockLightFormat) {
        light->name = VarnockLightName(node->Name());
    }

    const int type = object != nullptr ? LightTypeOf(object->ClassID()) : -1;
    host::LightState state;
    // The state is only asked of a known light class. When this fails the light is still added,
    // with its name, zero axes and default values, so each node passed in yields one record.
    if (type >= 0 && object->EvalLightState(time, state)) {
        light->lightType = static_cast<std::uint32_t>(type);
        light->colour[0] = LightColourChannel(state.colour.r);
        light->colour[1] = LightColourChannel(state.colour.g);
        light->colour[2] = LightColourChannel(state.colour.b);
        light->stateValue1 = state.intensity;
        light->transform = node->ObjectToWorld(time);
        scene::ConvertMatrix(light->transform, Context().options.coordinateSystem);
        if (type == 0) {
            light->stateValue4 = state.attenuationStart;
            light->stateValue5 = state.attenuationEnd;
            // The flag has the opposite sense of the host's setting: it is 1 when attenuation is
            // off.
            light->stateFlag = !state.useAttenuation;
        } else if (type == 1 || type == 3) {
            light->stateValue2 = state.hotspot;
            light->stateValue3 = state.falloff;
            light->stateValue4 = state.attenuationStart;
            light->stateValue5 = state.attenuationEnd;
        }
    }
    lights.push_back(std::move(light));
}

void MapModel::WriteLightList(std::ostream& out) const {
    format::WriteUInt32(out, static_cast<std::uint32_t>(lights.size()));
    for (const auto& light : lights) {
        format::WriteFramedRecord(out, *light);
    }
}

}  // namespace levelmap
