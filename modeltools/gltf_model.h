// A model file as glTF 2.0 binary, for any viewer or editor.
//
// Each group becomes a node with a mesh of one primitive per material
// (positions, normals, texture coordinates, colours, drawn as the batches'
// pairs, the batches named in extras); a ROB group's collision faces become a
// mesh of their own on a child node. Coordinates are the file's own,
// unconverted. Materials carry their diffuse colour and two-sided switch;
// what glTF has no place for (texture name, ambient, specular, shininess, the
// other properties) and the face sets with their flags go into extras. Faces
// without a material take a neutral grey material of their own.
#pragma once

#include <string>

#include "modeltools/model_file.h"

namespace orvend {

// The GLB bytes of model, which holds what ReadModelFile gives (every index in
// range) for a QOB or ROB file. False with the reason when the model holds what
// glTF cannot: a position or texture coordinate that is not a finite number.
bool ModelToGlb(const ModelFile& model, std::string& glb, std::string& error);

}  // namespace orvend
