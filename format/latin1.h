// File texts are single-byte ANSI. Mapping each byte to the code point of the
// same value (U+0000 to U+00FF) gives valid UTF-8 for JSON and glTF and keeps
// every byte recoverable.
#pragma once

#include <string>

namespace format {

std::string Latin1ToUtf8(const std::string& text);

}  // namespace format
