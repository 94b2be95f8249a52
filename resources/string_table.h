// The module's string table as data, for builds without a resource compiler.
#pragma once

namespace resources {

struct StringEntry {
    unsigned id;
    const char* text;
};

// The entries of strings.def, in its order; count in stringTableSize.
extern const StringEntry stringTable[];
extern const int stringTableSize;

// The text of entry id, or null.
const char* FindString(unsigned id);

}  // namespace resources
