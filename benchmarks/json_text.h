// Numbers and points appended as JSON text, for the benchmarks that write
// their scenes themselves.
#pragma once

#include <charconv>
#include <string>

namespace bench {

// The shortest text that reads back as the same float.
inline void AppendFloat(std::string& out, float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

inline void AppendUint(std::string& out, unsigned value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// [x,y,z]
inline void AppendPoint(std::string& out, float x, float y, float z) {
    out += '[';
    AppendFloat(out, x);
    out += ',';
    AppendFloat(out, y);
    out += ',';
    AppendFloat(out, z);
    out += ']';
}

}  // namespace bench
