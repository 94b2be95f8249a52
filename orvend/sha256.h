// SHA-256 (FIPS 180-4) of a byte string, for the report's output digest.
#pragma once

#include <string>

namespace orvend {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace orvend
