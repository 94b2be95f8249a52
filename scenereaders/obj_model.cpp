// The OBJ model's steps, and numbers as the importer reads them.
#include "scenereaders/obj_model.h"

#include <cmath>

namespace scenereaders {
namespace obj {

namespace {

// Decimal digits from at; false when there is none or more than fit.
bool Digits(std::string_view token, std::size_t& at, std::uint64_t& value, std::size_t& count,
            std::size_t keep) {
    value = 0;
    count = 0;
    const std::size_t start = at;
    while (at < token.size() && token[at] >= '0' && token[at] <= '9') {
        if (count < keep) {
            value = value * 10 + static_cast<std::uint64_t>(token[at] - '0');
            ++count;
        }
        ++at;
    }
    return at > start;
}

bool IsDecimalPoint(char c) { return c == '.' || c == ','; }

}  // namespace

// The importer sums the integer part, the first 15 decimals times a power of
// ten from its table (in double), and scales by powf(10, exponent), each
// step rounded to float; the same steps give the same bits.
bool ParseNumber(std::string_view token, float& out) {
    static const double kTable[16] = {0.0,  0.1,  0.01,  0.001, 1e-4,  1e-5,  1e-6,  1e-7,
                                      1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    std::size_t at = 0;
    const bool negative = at < token.size() && token[at] == '-';
    if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
    float f = 0.0f;
    std::uint64_t value = 0;
    std::size_t count = 0;
    if (at < token.size() && token[at] >= '0' && token[at] <= '9') {
        const std::size_t start = at;
        Digits(token, at, value, count, 18);
        if (at - start > 18) return false;  // the importer's sum would overflow
        f = static_cast<float>(value);
        if (at < token.size() && IsDecimalPoint(token[at])) {
            ++at;
            if (token[at - 1] == ',' &&
                !(at < token.size() && token[at] >= '0' && token[at] <= '9')) {
                return false;  // a ',' is a point only before a digit
            }
        }
    } else if (at + 1 < token.size() && IsDecimalPoint(token[at]) && token[at + 1] >= '0' &&
               token[at + 1] <= '9') {
        ++at;
    } else {
        return false;
    }
    if (at > 0 && IsDecimalPoint(token[at - 1]) && at < token.size() && token[at] >= '0' &&
        token[at] <= '9') {
        Digits(token, at, value, count, 15);
        double part = static_cast<double>(value);
        part *= kTable[count];
        f += static_cast<float>(part);
    }
    if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
        ++at;
        const bool negativeExponent = at < token.size() && token[at] == '-';
        if (at < token.size() && (token[at] == '-' || token[at] == '+')) ++at;
        const std::size_t start = at;
        if (!Digits(token, at, value, count, 6) || at - start > 6) return false;
        float exponent = static_cast<float>(value);
        if (negativeExponent) exponent = -exponent;
        f *= std::pow(10.0f, exponent);
    }
    if (at != token.size()) return false;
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
