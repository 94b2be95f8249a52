/*
 * Loads four lists of key and value pairs and translates property values through them. ListPaths
 * supplies the file paths, NameTables::Load reads them in turn, and Lookup then answers from
 * memory. A file that cannot be opened is reported to the user and passed over, while a damaged
 * one stops the loading.
 */
#include <sstream>
#include <string>

#include "levelmap/levelmap.h"
#include "materials/materials.h"
#include "support/support.h"

namespace levelmap {

namespace {

const char* const kSoundsFile = "varnockSounds.txt";
const char* const kDebrisFile = "debreList.txt";
const char* const kDestroyActionsFile = "destroyActionList.txt";
const char* const kPenetrationTypesFile = "penetrationTypeList.txt";
const char* const kEditorFolder = "c:\\varnockMapEditor\\";

}  // namespace

// The text is a count followed by that many key and value tokens: "2 a b c d" maps a to b and c to
// d. The table's entries are replaced only on success, so a missing or damaged file leaves them as
// they were. The problem text is filled for damage only.
NameTable::LoadStatus NameTable::Load(const std::string& path, host::ExportFeedback& feedback,
                                      std::string* problem, std::vector<std::string>* readFiles) {
    // Read whole within its size, so that a device or a growing file cannot
    // keep the reader going; the token reader folds CR LF itself, so a list
    // written on Windows reads the same everywhere.
    std::string text;
    std::string reason;
    const support::TextFileRead status = support::ReadTextFile(path, text, reason);
    if (status == support::TextFileRead::Unopened) {
        feedback.ShowMessage(("Couldn't find " + path).c_str(), "Where is it?",
                             host::ExportFeedback::Owner::MainWindow);
        return LoadStatus::Missing;
    }
    const auto damaged = [&](const std::string& what) {
        if (problem != nullptr) {
            *problem = path + ": " + what;
        }
        return LoadStatus::Damaged;
    };
    if (status == support::TextFileRead::Refused) {
        return damaged(reason);
    }
    // Noted before parsing, so a file that was read but proves damaged is listed too.
    if (readFiles != nullptr) {
        readFiles->push_back(path);
    }

    std::istringstream in(std::move(text));
    materials::TokenReader reader(in);
    if (!reader.NextToken()) {
        return damaged("the entry count is missing");
    }
    const int count = support::ParseLeadingInt(reader.Token());
    // Entries are taken one by one rather than sized from the count first: a
    // count the file cannot back costs nothing.
    std::vector<std::pair<host::CStr, host::CStr>> read;
    // A count of zero or less gives an empty table that still counts as loaded. Tokens beyond the
    // announced entries are not looked at.
    for (int i = 0; i < count; ++i) {
        if (!reader.NextToken()) {
            return damaged("the count announces " + std::to_string(count) +
                           " entries, the file holds " + std::to_string(i));
        }
        // Copied before the reader moves on, since the next token takes its place.
        host::CStr key(reader.Token());
        if (!reader.NextToken()) {
            return damaged("entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                           " has a key but no value");
        }
        read.emplace_back(key, host::CStr(reader.Token()));
    }
    entries_ = std::move(read);
    return LoadStatus::Loaded;
}

// Compares exactly, case included, and in file order, so the first of two equal keys wins. A null
// value is looked up as empty text.
host::CStr NameTable::Lookup(const char* value) const {
    const std::string wanted = value != nullptr ? value : "";
    for (const auto& entry : entries_) {
        if (entry.first.str() == wanted) {
            return entry.second;
        }
    }
    return "NONE";
}

ListPaths ListPaths::BuiltIn() {
    const std::string folder = kEditorFolder;
    return ListPaths{folder + kSoundsFile, folder + kDebrisFile, folder + kDestroyActionsFile,
                     folder + kPenetrationTypesFile};
}

ListPaths ListPaths::InFolder(const std::string& folder) {
    std::string prefix = folder;
    // Either kind of slash is accepted as an ending, and "lists" becomes "lists/". An empty folder
    // stays empty, leaving bare file names relative to the current directory.
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') {
        prefix += '/';
    }
    return ListPaths{prefix + kSoundsFile, prefix + kDebrisFile, prefix + kDestroyActionsFile,
                     prefix + kPenetrationTypesFile};
}

bool NameTables::Load(const ListPaths& paths, host::ExportFeedback& feedback, std::string* problem,
                      std::vector<std::string>* readFiles) {
    // The two arrays are matched by index, so their order must agree, and the loop bound below
    // must follow their length.
    NameTable* const tables[] = {&sounds, &debris, &destroyActions, &penetrationTypes};
    const std::string* const files[] = {&paths.sounds, &paths.debris, &paths.destroyActions,
                                        &paths.penetrationTypes};
    for (int i = 0; i < 4; ++i) {
        // Tables loaded before the damaged one keep their new entries, and those after it are not
        // read. A missing file does not end the loop, so the result can be true with tables left
        // empty.
        if (tables[i]->Load(*files[i], feedback, problem, readFiles) ==
            NameTable::LoadStatus::Damaged) {
            return false;
        }
    }
    return true;
}

}  // namespace levelmap
