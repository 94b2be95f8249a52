/*
 * Turns scene nodes whose names carry two room numbers into convex portal polygons, checks them
 * against the rooms and writes them out. AddPortal parses the name and has the node's mesh
 * converted to world space and ordered into one winding; only a node that passes joins the portal
 * list. CheckPortals and WritePortalList both work from that list, so they see just the portals
 * added before them. The check compares points with the bounds of the room groups, which therefore
 * have to be in place by then, and it reports problems without removing any portal.
 */
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "levelmap/levelmap.h"
#include "format/byte_writer.h"
#include "scene/scene.h"

namespace levelmap {

namespace {

// How far outside its room a portal may reach.
constexpr float kRoomMargin = 0.5f;
// Turns flatter than this (the sine of their angle) count as straight, so
// that vertices on an edge and float noise do not break a convex polygon.
constexpr float kStraightTurn = 1e-5f;

float Dot(const host::Point3& a, const host::Point3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Whether p lies on the inner side of the edge from a to b, or on its line.
bool InsideEdge(const host::Point3& a, const host::Point3& b, const host::Point3& p,
                const host::Point3& unitNormal) {
    const host::Point3 edge = b - a;
    const host::Point3 toPoint = p - a;
    const float turn = Dot(host::CrossProd(edge, toPoint), unitNormal);
    // The cross product's length is the product of both lengths and the sine of the angle, so
    // scaling the tolerance by the lengths makes it a limit on the sine, whatever the size of the
    // polygon. A point equal to a gives 0 >= 0 and passes, which lets callers test an edge against
    // its own ends.
    return turn >= -kStraightTurn * host::Length(edge) * host::Length(toPoint);
}

// The winding with the point at place `at` just inserted, given that it was
// convex without it: the new point must lie inside every old edge that stays,
// and every point inside the two new edges.
bool InsertionKeepsConvex(const std::vector<host::Point3>& points,
                          const std::vector<std::int32_t>& order, std::size_t at,
                          const host::Point3& unitNormal) {
    const std::size_t n = order.size();
    const auto point = [&](std::size_t i) -> const host::Point3& {
        return points[static_cast<std::size_t>(order[i % n])];
    };
    // Adding n before subtracting keeps the unsigned index from wrapping: with n = 4 and at = 0
    // the previous place is 3.
    const std::size_t prev = (at + n - 1) % n;
    const std::size_t next = (at + 1) % n;
    const host::Point3& inserted = point(at);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == prev || i == at) {
            continue;  // the two new edges
        }
        if (!InsideEdge(point(i), point(i + 1), inserted, unitNormal)) {
            return false;
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (!InsideEdge(point(prev), inserted, point(j), unitNormal) ||
            !InsideEdge(inserted, point(next), point(j), unitNormal)) {
            return false;
        }
    }
    return true;
}

// Twice the polygon's area vector (Newell's method): its direction is the
// winding's normal by the right-hand rule.
host::Point3 WindingNormal(const std::vector<host::Point3>& polygon) {
    host::Point3 normal;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const host::Point3& a = polygon[i];
        const host::Point3& b = polygon[(i + 1) % n];
        // For the square (0,0), (1,0), (1,1), (0,1) in the xy plane only the third edge adds to z:
        // (1 - 0) * (1 + 1) = 2, twice the area and positive for a counterclockwise winding.
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    return normal;
}

// Deletes the render mesh on every way out of the scope, but only if the host handed it over.
// Copying is barred because two holders would delete the same mesh twice.
class MeshHold {
public:
    MeshHold(host::RenderMesh* mesh, bool needDelete) : mesh_(mesh), needDelete_(needDelete) {}
    ~MeshHold() {
        if (needDelete_) {
            delete mesh_;
        }
    }
    MeshHold(const MeshHold&) = delete;
    MeshHold& operator=(const MeshHold&) = delete;

private:
    host::RenderMesh* mesh_;
    bool needDelete_;
};

}  // namespace

Portal::Portal(const char* portalName, std::uint32_t a, std::uint32_t b)
    : NamedRecord(portalName, 0, 1), roomA(a), roomB(b) {}

// The points stay in mesh vertex order and pointOrder alone carries the winding, so its indices
// must be valid places in points.
std::vector<host::Point3> Portal::Polygon() const {
    std::vector<host::Point3> polygon;
    polygon.reserve(pointOrder.size());
    for (std::int32_t index : pointOrder) {
        polygon.push_back(points[static_cast<std::size_t>(index)]);
    }
    return polygon;
}

// Tests every point against every edge, so the cost grows with the square of the point count. An
// empty order counts as convex.
bool IsConvexWinding(const std::vector<host::Point3>& points,
                     const std::vector<std::int32_t>& order, const host::Point3& normal) {
    const host::Point3 unitNormal = host::Normalize(normal);
    const std::size_t n = order.size();
    for (std::size_t i = 0; i < n; ++i) {
        const host::Point3& a = points[static_cast<std::size_t>(order[i])];
        const host::Point3& b = points[static_cast<std::size_t>(order[(i + 1) % n])];
        for (std::size_t j = 0; j < n; ++j) {
            if (!InsideEdge(a, b, points[static_cast<std::size_t>(order[j])], unitNormal)) {
                return false;
            }
        }
    }
    return true;
}

// The portal is written to only after every vertex has found a place, so a false return leaves it
// as it was.
bool BuildPortalPolygon(Portal& portal, host::SceneNode* node,
                        const support::ExportContext& context) {
    const host::TimeValue time = context.time;
    host::EvaluatedObject* object = node->EvaluateWorldState(time);
    if (object == nullptr || !object->CanConvertToType(host::kTriObjectClassId)) {
        return false;
    }
    scene::RenderView view;
    bool needDelete = false;
    host::RenderMesh* mesh = object->GetRenderMesh(time, node, view, needDelete);
    // Taken before the checks below, so that their early returns release the mesh too.
    const MeshHold hold(mesh, needDelete);
    if (mesh == nullptr || mesh->FaceCount() < 1) {
        return false;
    }

    const host::Matrix3 toWorld = node->ObjectToWorld(time);
    const int vertexCount = mesh->VertexCount();
    std::vector<host::Point3> points;
    points.reserve(static_cast<std::size_t>(vertexCount));
    for (const host::Point3& vertex : mesh->vertices) {
        host::Point3 p = vertex * toWorld;
        // The conversion to the export's coordinate system follows the world transform, and the
        // face normal is computed from these converted points; mixing the two systems would upset
        // the turn tests.
        scene::ConvertPoint(p, context.options.coordinateSystem);
        points.push_back(p);
    }

    const host::MeshFace& first = mesh->faces.front();
    std::vector<std::int32_t> order;
    std::vector<bool> inWinding(points.size(), false);
    for (std::uint32_t corner : first.v) {
        // The range test has to come first, since it guards the index into inWinding and later
        // into points. A repeated corner would leave no real triangle to start from.
        if (corner >= static_cast<std::uint32_t>(vertexCount) || inWinding[corner]) {
            return false;
        }
        inWinding[corner] = true;
        order.push_back(static_cast<std::int32_t>(corner));
    }
    // The first face sets which way the turns of a convex winding go.
    const host::Point3 faceNormal = host::CrossProd(points[first.v[1]] - points[first.v[0]],
                                                    points[first.v[2]] - points[first.v[0]]);
    // A triangle with an area is convex about its own normal, which is the starting condition the
    // insertions below rely on. Without an area there is no normal to measure turns by.
    if (host::Length(faceNormal) == 0.0f) {
        return false;
    }
    const host::Point3 unitNormal = host::Normalize(faceNormal);

    // An insertion sort by shape: each remaining vertex starts at the end and moves forward until
    // the winding is convex. With a unit square whose first face is (0,0), (1,0), (0,1), the
    // corner (1,1) fails at the end, because it lies outside the edge from (1,0) to (0,1); one
    // swap puts it between those two and it fits. The others keep their relative order.
    for (std::size_t next = 0; next < points.size(); ++next) {
        if (inWinding[next]) {
            continue;
        }
        inWinding[next] = true;
        order.push_back(static_cast<std::int32_t>(next));
        std::size_t at = order.size() - 1;
        while (!InsertionKeepsConvex(points, order, at, unitNormal)) {
            // No place worked, as happens with a vertex well inside the polygon or one that would
            // make it concave.
            if (at == 0) {
                return false;
            }
            std::swap(order[at], order[at - 1]);
            --at;
        }
    }

    portal.points = std::move(points);
    portal.pointOrder = std::move(order);
    portal.pointCount = static_cast<std::int32_t>(portal.pointOrder.size());

    // The exported faces keep the host's corner order only for a mirroring
    // node (as mesh extraction does); the portal faces the same way.
    const bool keepOrder = scene::Determinant3(toWorld) < 0.0f;
    const host::Point3 exportedNormal = keepOrder ? faceNormal : faceNormal * -1.0f;
    // A negative product means that the winding faces away from the exported faces. Reversing the
    // order turns it round without touching the points.
    if (Dot(WindingNormal(portal.Polygon()), exportedNormal) < 0.0f) {
        std::reverse(portal.pointOrder.begin(), portal.pointOrder.end());
    }
    return true;
}

void MapModel::AddPortal(host::SceneNode* node) {
    const char* name = node->Name();
    const char* digit = name;
    // Any text before the first digit is passed over, underscores included: "gate_12_7" gives
    // rooms 12 and 7. A name without a digit, or without an underscore after it, adds no portal.
    while (*digit != '\0' && !IsDigit(*digit)) {
        ++digit;
    }
    if (*digit == '\0') {
        return;
    }
    const std::uint32_t a = static_cast<std::uint32_t>(ParseUnsignedInt(digit));
    const char* underscore = digit;
    while (*underscore != '\0' && *underscore != '\n' && *underscore != '_') {
        ++underscore;
    }
    if (*underscore != '_') {
        return;
    }
    const std::uint32_t b = static_cast<std::uint32_t>(ParseUnsignedInt(underscore + 1));

    auto portal = std::make_unique<Portal>(name, a, b);
    if (BuildPortalPolygon(*portal, node, Context())) {
        portals.push_back(std::move(portal));
    }
}

void MapModel::CheckPortals() {
    // Cleared first, so that a repeated check reports only what it finds itself.
    portalErrors.clear();
    for (const auto& portal : portals) {
        for (const std::uint32_t room : {portal->roomA, portal->roomB}) {
            // Rooms are looked up by the plain decimal form of the number, so "012" in a node name
            // searches for room "12".
            const std::string number = std::to_string(room);
            const geometry::GeometryGroup* group = groups.FindGroup(host::CStr(number));
            if (group == nullptr) {
                portalErrors.push_back("Portal: " + portal->name.str() + " could not find room " +
                                       number);
                continue;
            }
            const bool contained = std::all_of(
                portal->points.begin(), portal->points.end(), [&](const host::Point3& p) {
                    for (int axis = 0; axis < 3; ++axis) {
                        // With bounds from 0 to 4, coordinates from -0.5 to 4.5 are accepted. The
                        // negated test also makes a NaN coordinate count as outside.
                        if (!(p[axis] >= group->boundsMin[axis] - kRoomMargin &&
                              p[axis] <= group->boundsMax[axis] + kRoomMargin)) {
                            return false;
                        }
                    }
                    return true;
                });
            if (!contained) {
                portalErrors.push_back("Portal: " + portal->name.str() + " not contained in room " +
                                       number);
            }
        }
    }
    if (portalErrors.empty()) {
        return;
    }
    Context().Feedback().ShowPortalErrors(portalErrors);
}

void Portal::WriteBody(std::ostream& out) const {
    // pointCount was taken from pointOrder, which also sets how many points Polygon returns, so
    // the two must change together or the count will not match the points written.
    format::WriteInt32(out, pointCount);
    for (const host::Point3& p : Polygon()) {
        format::WritePoint3(out, p);
    }
    format::WriteUInt32(out, roomA);
    format::WriteUInt32(out, roomB);
}

void MapModel::WritePortalList(std::ostream& out) const {
    format::WriteUInt32(out, static_cast<std::uint32_t>(portals.size()));
    for (const auto& portal : portals) {
        format::WriteFramedRecord(out, *portal);
    }
}

}  // namespace levelmap
