// The entry points of the importer module (liborvend_importer.so), which
// importer_loader.cpp finds by name: the import of scene_import.cpp behind a
// C interface. Only C types cross it: the program may carry a standard
// library of its own, linked in, beside the shared one this module uses, so
// no object of either is handed to the other. (The names are not those of the
// earlier entry points, which took standard strings: a module left from a
// build before is refused, not called wrongly.)
#include <cstddef>
#include <string>

#include "scenereaders/importer.h"

extern "C" {

__attribute__((visibility("default"))) bool OrvendImporterAcceptsExtension(const char* extension) {
    return scenereaders::ImporterReadsExtension(extension);
}

// The answer goes to sink in one call, within it; sink copies it.
__attribute__((visibility("default"))) void OrvendImporterImport(
    const char* path, const scenereaders::ImportSettings* settings,
    void (*sink)(void* context, const char* bytes, std::size_t size), void* context) {
    const std::string answer = scenereaders::ImportAnswerForParent(path, *settings);
    sink(context, answer.data(), answer.size());
}
}
