// The glTF library's code, compiled here from the header Debian ships rather
// than loaded as its shared library: that library, its image codecs and the
// shared C++ runtime they need would be loaded at every start of orvend, and
// only `orvend gltf` writes glTF. The files written hold no images, so the
// image codecs are left out (the definitions every user of the header sees
// come with the orvend_gltf_library target).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
