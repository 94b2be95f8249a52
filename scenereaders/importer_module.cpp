// The entry points of the importer module (liborvend_importer.so), which
// importer_loader.cpp finds by name: the import of scene_import.cpp behind a
// C interface, so that their names need no mangling.
#include <string>

#include "scenereaders/importer.h"

extern "C" {

__attribute__((visibility("default"))) bool OrvendImporterReadsExtension(
    const std::string* extension) {
    return scenereaders::ImporterReadsExtension(*extension);
}

__attribute__((visibility("default"))) void OrvendImporterAnswer(
    const std::string* path, const scenereaders::ImportSettings* settings, std::string* answer) {
    *answer = scenereaders::ImportAnswerForParent(*path, *settings);
}
}
