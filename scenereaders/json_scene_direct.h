// The two ways the JSON scene reader reads a text, apart, so that the tests
// and the fuzz target can hold one against the other. Private to the JSON
// scene reader.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "scenereaders/scenereaders.h"

namespace scenereaders::json {

// The scene of a text in the plain form, read straight from it; null for a
// text it does not take as it stands (every faulty text among them), which
// is for ParseThroughDocument. A scene it gives is the one the document
// reader gives. text comes without a byte order mark.
// With pages, the text of the mesh arrays is shed as they are read.
std::unique_ptr<MemoryScene> ReadSceneDirectly(std::string_view text, TextPages* pages = nullptr);

// ParseJsonScene through the parsed document alone: it takes every text, and
// says what is wrong with a faulty one.
std::unique_ptr<MemoryScene> ParseThroughDocument(std::string_view text,
                                                  const std::string& sourceName,
                                                  std::string& error);

}  // namespace scenereaders::json
