// The OBJ model's steps, and numbers as the importer reads them.
#include "scenereaders/obj_model.h"

#include <cmath>

namespace scenereaders {
namespace obj {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The importer sums the integer part, the first 15 decimals times a power of
// ten from its table (in double), and scales by powf(10, exponent), each
// step rounded to float; the same steps give the same bits.
bool ParseNumber(std::string_view token, float& out) {
    static const double kTable[16] = {0.0,  0.1,  0.01,  0.001, 1e-4,  1e-5,  1e-6,  1e-7,
                                      1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    float f = 0.0f;
    bool fraction = false;
    if (p < end && IsDigit(*p)) {
        const char* const start = p;
        // Signed: at most 18 digits, and a signed conversion is one instruction.
        std::int64_t value = 0;
        while (p < end && IsDigit(*p) && p - start < 18) value = value * 10 + (*p++ - '0');
        if (p < end && IsDigit(*p)) return false;  // past 18 digits the importer's sum overflows
        f = static_cast<float>(value);
        if (p < end && (*p == '.' || *p == ',')) {
            if (p + 1 < end && IsDigit(p[1])) {
                fraction = true;
            } else if (*p == '.') {
                ++p;
            } else {
                return false;  // a ',' is a point only before a digit
            }
        }
    } else if (p + 1 < end && (*p == '.' || *p == ',') && IsDigit(p[1])) {
        fraction = true;
    } else {
        return false;
    }
    if (fraction) {
        ++p;
        std::int64_t value = 0;
        int count = 0;
        for (; p < end && IsDigit(*p); ++p) {
            if (count < 15) {
                value = value * 10 + (*p - '0');
                ++count;
            }
        }
        double part = static_cast<double>(value);
        part *= kTable[count];
        f += static_cast<float>(part);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        const char* const start = p;
        std::int64_t value = 0;
        while (p < end && IsDigit(*p) && p - start < 7) value = value * 10 + (*p++ - '0');
        if (p == start || p - start > 6) return false;
        float exponent = static_cast<float>(value);
        if (negativeExponent) exponent = -exponent;
        f *= std::pow(10.0f, exponent);
    }
    if (p != end) return false;
    out = negative ? -f : f;
    return std::isfinite(out);
}

std::uint32_t Model::AddMaterial(const std::string& name) {
    const auto index = static_cast<std::uint32_t>(materials.size());
    materials.emplace_back();
    materials.back().name = name;
    materialByName.emplace(name, index);
    return index;
}

std::int64_t Model::MaterialIndex(const std::string& name) const {
    if (name.empty()) return -1;
    const auto found = materialByName.find(name);
    return found == materialByName.end() ? -1 : found->second;
}

void Model::CreateMesh(const std::string& name) {
    currentMesh = static_cast<std::int64_t>(meshes.size());
    meshes.emplace_back();
    meshes.back().name = name;
    meshes.back().firstFace = static_cast<std::uint32_t>(faces.size());
    if (currentObject >= 0) {
        objects[static_cast<std::size_t>(currentObject)].meshes.push_back(
            static_cast<std::uint32_t>(currentMesh));
    }
}

void Model::CreateObject(const std::string& name) {
    currentObject = static_cast<std::int64_t>(objects.size());
    objects.emplace_back();
    objects.back().name = name;
    CreateMesh(name);
    if (currentMaterial >= 0) {
        meshes.back().materialIndex = static_cast<std::uint32_t>(
            MaterialIndex(materials[static_cast<std::size_t>(currentMaterial)].name));
    }
}

}  // namespace obj
}  // namespace scenereaders
