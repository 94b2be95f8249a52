// The viewer script, three.js with the page's own code bundled into one
// minified script at build time (modeltools/viewer/page/bundle.js), compiled
// into the program so that orvend needs no file of its own at run time.
#pragma once

#include <string_view>

namespace orvend::viewer {

// The script's text; empty when the build had no tools/node_modules.
std::string_view ViewerScript();

}  // namespace orvend::viewer
