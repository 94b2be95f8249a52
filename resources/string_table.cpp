/*
 * Builds the string table by expanding each strings.def entry into an initialiser, and searches it
 * from the front, so the first of two equal ids wins.
 */
#include "resources/string_table.h"

#include "resources/resource_ids.h"

namespace resources {

const StringEntry stringTable[] = {
#define ORVEND_STRING(id, text) {id, text},
#include "resources/strings.def"
#undef ORVEND_STRING
};

const int stringTableSize = static_cast<int>(sizeof(stringTable) / sizeof(stringTable[0]));

const char* FindString(unsigned id) {
    for (const StringEntry& entry : stringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace resources
