#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geometry/geometry.h"
#include "modelfile/modelfile.h"

namespace modelfile {

namespace {

// The scales tried for a model too small for the sliver rule, and the share
// of faces it may still take there to count as fixed (a tenth).
constexpr int kScaleSteps = 6;
constexpr long long kNarrowShareDivisor = 10;

// A length as the user reads it: three significant digits, and no exponent
// for what has whole digits.
std::string LengthText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", value);
    if (std::fabs(value) >= 1.0 && std::string(text).find('e') != std::string::npos) {
        std::snprintf(text, sizeof text, "%.0f", std::strtod(text, nullptr));
    }
    return text;
}

// One significant digit: a value to type, not a measurement.
std::string RoundText(double value) {
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    const double rounded = std::round(value / magnitude) * magnitude;
    char text[64];
    std::snprintf(text, sizeof text, rounded >= 1.0 ? "%.0f" : "%.1g", rounded);
    return text;
}

}  // namespace

void WeldSurvey::Count(const geometry::GeometryGroup& group, std::vector<std::uint8_t>* slivers) {
    faces += group.faces.Count();
    if (slivers != nullptr) {
        slivers->assign(static_cast<std::size_t>(group.faces.Count()), 0);
    }
    for (const geometry::GroupFace& face : group.faces) {
        twoSidedCopies += face.twoSidedCopy;
    }
    if (group.faces.Count() == 0) {
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const float lo = group.boundsMin[k];
        const float hi = group.boundsMax[k];
        boundsMin[k] = hasBounds ? std::fmin(boundsMin[k], lo) : lo;
        boundsMax[k] = hasBounds ? std::fmax(boundsMax[k], hi) : hi;
    }
    hasBounds = true;
    // The sliver rule measures in scene units; these are the faces it takes
    // at the model's own size and at each larger one.
    for (int f = 0; f < group.faces.Count(); ++f) {
        const geometry::GroupFace& face = group.faces[f];
        float scale = 1.0f;
        for (int step = 0; step <= kScaleSteps; ++step, scale *= 10.0f) {
            const host::Point3 p0 = group.vertices[face.vertex[0]] * scale;
            const host::Point3 p1 = group.vertices[face.vertex[1]] * scale;
            const host::Point3 p2 = group.vertices[face.vertex[2]] * scale;
            if (!geometry::IsSliverFace(p0, p1, p2)) {
                break;
            }
            // At scale 1 the corners are the positions themselves.
            if (step == 0 && slivers != nullptr) {
                (*slivers)[static_cast<std::size_t>(f)] = 1;
            }
            ++narrowAt[step];
        }
    }
}

std::string WeldSurvey::CopiesText() const {
    return twoSidedCopies == 0 ? std::string()
                               : " (" + std::to_string(twoSidedCopies) +
                                     " of them the reversed copies of faces with two-sided "
                                     "materials)";
}

std::string WeldSurvey::Advice(float weldDistance, long long facesAfter) const {
    const long long removed = faces - facesAfter;
    double size = 0.0;
    std::string sides;
    for (int k = 0; k < 3; ++k) {
        const double side = static_cast<double>(boundsMax[k]) - boundsMin[k];
        size = std::fmax(size, side);
        sides += (k == 0 ? "" : " x ") + LengthText(side);
    }
    std::string text = "the model measures " + sides + " units";
    const bool sized = hasBounds && std::isfinite(size) && size > 0.0;
    if (!sized) {
        return text + "; look for faces that are only lines or points, or export without " +
               "\"Weld Vertices\" (--no-weld)";
    }

    const std::string suited = RoundText(size / 1000.0);
    // Most of what went were faces narrower than the sliver rule's fixed
    // 0.32 units: no weld distance keeps those, only a larger model does.
    const bool tooSmall = narrowAt[0] * 2 > removed;
    const bool tooFar = !tooSmall || weldDistance * 100.0 > size;
    if (tooFar) {
        text += ", and the weld distance " + LengthText(weldDistance) +
                " joins every two positions closer than that: a weld distance of about " + suited +
                " (a thousandth of its size, --weld-distance " + suited + ") would suit it";
    }
    if (!tooSmall) {
        return text;
    }
    text += std::string(tooFar ? ". But w" : ". W") +
            "elding also removes every face narrower than 0.32 units, whatever the weld "
            "distance, and " +
            std::to_string(narrowAt[0]) + " of the " + std::to_string(faces) +
            " faces are that narrow at this size";
    double scale = 10.0;
    for (int step = 1; step <= kScaleSteps; ++step, scale *= 10.0) {
        if (narrowAt[step] * kNarrowShareDivisor <= faces) {
            return text + ". Scale the model up by " + RoundText(scale) + " (--unit-scale " +
                   RoundText(scale) + " for an imported file) and weld at about " +
                   RoundText(size * scale / 1000.0) +
                   " (a thousandth of its size then), or export without \"Weld Vertices\" "
                   "(--no-weld)";
        }
    }
    return text + ". Export without \"Weld Vertices\" (--no-weld)";
}

}  // namespace modelfile
