// The reader behind `orvend inspect`: walks the bytes of a model file exactly
// as the writers lay them out, prints everything it could read as JSON and
// lists every place where the bytes break the layout. It is also the invariant
// checker the tests run on every file the writers produce, so it is strict:
// what it calls valid is what the writers write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvend {

struct InspectionProblem {
    std::uint64_t offset = 0;  // byte offset of the field at fault
    std::string message;
};

// What the group records say the file is. A file without groups is the same
// in both forms, so it is Empty; Unknown when no group record could be read.
// A level map is Map whatever its groups.
enum class InspectedKind { Unknown, Empty, Qob, Rob, Map };

// "unknown", "empty", "qob", "rob" or "map".
const char* InspectedKindName(InspectedKind kind);

struct InspectionResult {
    InspectedKind kind = InspectedKind::Unknown;
    // In offset order. At most kMaxListedProblems are kept; problemCount
    // counts them all.
    std::vector<InspectionProblem> problems;
    std::uint64_t problemCount = 0;
    std::string json;  // pretty-printed, no trailing newline

    bool Valid() const { return problemCount == 0; }
};

// A garbage file can break every index it holds; listing each would dwarf
// the file itself.
constexpr std::size_t kMaxListedProblems = 1000;

// Reads a QOB or ROB file. Any bytes are accepted: nothing is read outside
// them and nothing is allocated from a count before the bytes left can hold
// it. full adds every array to the JSON.
InspectionResult InspectModel(const std::string& bytes, bool full);

// Reads a MAP file ("BeginMapv2.1" … "EndMap") under the same rules, its
// geometry list as ROB group records.
InspectionResult InspectMap(const std::string& bytes, bool full);

// Picks the reader by the file's start tag; a tag no reader knows is read as
// a model file, which reports the tag.
InspectionResult InspectFile(const std::string& bytes, bool full);

}  // namespace orvend
