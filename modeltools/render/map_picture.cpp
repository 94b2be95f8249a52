/*
 * Decides where a MAP file's groups are drawn and adds its room boxes, portals and lights to the
 * picture. The placements come first, since framing and painting the faces both run over them. The
 * marks are then handled twice from the same model data: once to widen the camera's frame, and
 * once to draw lines and markers after the faces. Both passes must cover the same points, or marks
 * could fall outside the picture.
 */
#include <cctype>

#include "modeltools/render/raster.h"

namespace orvend::render {

namespace {

// Objects name their model by its file name in lower case; the group keeps
// the path as written.
std::string ModelKey(const std::string& name) {
    const std::size_t slash = name.find_last_of("\\/");
    std::string key = slash == std::string::npos ? name : name.substr(slash + 1);
    // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can be.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

Vec3d Apply(const Transform3& t, const Vec3f& p) {
    Placement place;
    // Without this flag Point ignores the transform.
    place.moved = true;
    place.transform = t;
    return place.Point(p);
}

Rgb LightColour(const Vec4f& colour) {
    auto channel = [](float v) {
        // Rounds to nearest, so 127.6 gives 128; negative values and NaN fail the first test and
        // give 0.
        return static_cast<std::uint8_t>(v > 0 ? (v < 255 ? v + 0.5f : 255.0f) : 0.0f);
    };
    Rgb rgb{channel(colour[0]), channel(colour[1]), channel(colour[2])};
    // Keeps a light of exactly the collision colour from passing for a collision line.
    if (rgb == kCollisionColour) rgb.r = 254;
    return rgb;
}

}  // namespace

std::array<Vec3d, 8> BoxCorners(const MapBox& box) {
    std::array<Vec3d, 8> corners{};
    for (std::size_t k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k pick max over min in x, y and z: corner 5 is max x, min y, max z.
        // DrawMapMarks finds the edges by this numbering.
        const Vec3f p{(k & 1) != 0 ? box.max[0] : box.min[0],
                      (k & 2) != 0 ? box.max[1] : box.min[1],
                      (k & 4) != 0 ? box.max[2] : box.min[2]};
        corners[k] = Apply(box.transform, p);
    }
    return corners;
}

// Level groups (kind 4) are placed once, unmoved; other groups show only through objects, once for
// each object naming them. An object whose model matches no group is left out.
std::vector<Placement> MapPlacements(const ModelFile& model) {
    std::vector<Placement> placements;
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
        if (model.groups[g].kind == 4) placements.push_back({g, false, kIdentityTransform});
    }
    for (const MapObject& object : model.map.objects) {
        if (!object.placed || object.model.empty() || object.model == "NONE") continue;
        const std::string key = ModelKey(object.model);
        for (std::size_t g = 0; g < model.groups.size(); ++g) {
            if (model.groups[g].kind != 4 && ModelKey(model.groups[g].name) == key) {
                placements.push_back({g, true, object.transform});
                // The first group of that name wins, so duplicates don't draw an object twice.
                break;
            }
        }
    }
    return placements;
}

void FrameMapMarks(Framer& framer, const ModelFile& model) {
    for (const MapRoom& room : model.map.rooms) {
        for (const MapBox& box : room.boxes) {
            for (const Vec3d& corner : BoxCorners(box)) framer.Add(corner);
        }
    }
    for (const MapPortal& portal : model.map.portals) {
        for (const Vec3f& p : portal.points) framer.Add(ToVec3d(p));
    }
    for (const MapLight& light : model.map.lights) framer.Add(ToVec3d(light.transform[3]));
}

void DrawMapMarks(Canvas& canvas, const ModelFile& model) {
    const Camera& camera = canvas.View();
    // The twelve edges: corners that differ in one bit.
    for (const MapRoom& room : model.map.rooms) {
        for (const MapBox& box : room.boxes) {
            const std::array<Vec3d, 8> corners = BoxCorners(box);
            for (std::size_t a = 0; a < 8; ++a) {
                for (const std::size_t bit : {1u, 2u, 4u}) {
                    // Starting only where the bit is clear draws each edge once: 0 to 1, not 1 to
                    // 0.
                    if ((a & bit) == 0)
                        canvas.Line(camera.Project(corners[a]), camera.Project(corners[a | bit]),
                                    kRoomBoxColour);
                }
            }
        }
    }
    for (const MapPortal& portal : model.map.portals) {
        for (std::size_t k = 0; k < portal.points.size(); ++k) {
            const Vec3f& from = portal.points[k];
            // The modulo closes the polygon: of four points, the last joins 3 to 0.
            const Vec3f& to = portal.points[(k + 1) % portal.points.size()];
            canvas.Line(camera.Project(ToVec3d(from)), camera.Project(ToVec3d(to)), kPortalColour);
        }
    }
    for (const MapLight& light : model.map.lights) {
        const Vec3d at = camera.Project(ToVec3d(light.transform[3]));
        canvas.Marker(at, kLightMarkerSide, kLightFrameColour);
        // Drawn second and smaller, so that the frame colour stays visible around it.
        canvas.Marker(at, kLightMarkerSide - 4, LightColour(light.colour));
    }
}

}  // namespace orvend::render
