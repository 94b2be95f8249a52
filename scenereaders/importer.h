// The importer's side of ReadImportedScene: the two services that need the
// Open Asset Import Library. They are linked in (scene_import.cpp) for the
// tests and tools, or loaded from the importer module the first time an
// interchange file is read (importer_loader.cpp), so that a program that only
// reads JSON scenes never loads the library. Private to the scene readers.
#pragma once

#include <string>

#include "scenereaders/scenereaders.h"

namespace scenereaders {

// The child's answer: the scene as a JSON scene, a NUL, the scene's notes,
// each ended by a line feed, and a tag; or the error and its tag. The tag is
// last, so that the scene's text needs no copy on either side. Neither the
// JSON text nor the notes (host texts and the path) hold a NUL.
constexpr char kSceneTag = 'S';
constexpr char kErrorTag = 'E';

// Whether the importer has a reader for files of extension (".obj").
bool ImporterReadsExtension(const std::string& extension);

// Imports path here and gives the child's answer for it.
std::string ImportAnswerForParent(const std::string& path, const ImportSettings& settings);

// The extension of path's file name, lower-cased, without the dot; empty for
// none.
inline std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string();
    }
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

}  // namespace scenereaders
