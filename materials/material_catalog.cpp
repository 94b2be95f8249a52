#include <fstream>
#include <sstream>
#include <string>

#include "materials/materials.h"
#include "support/support.h"

namespace materials {

TransparentTextureList::~TransparentTextureList() { Clear(); }

// Unlinks node by node: letting the chain of owners destroy itself would
// recurse once per entry.
void TransparentTextureList::Clear() {
    std::unique_ptr<Node> node = std::move(first_);
    while (node) {
        node = std::move(node->next);
    }
    last_ = nullptr;
    count_ = 0;
}

void TransparentTextureList::Append(const char* name) {
    auto node = std::make_unique<Node>();
    node->name = name;
    Node* added = node.get();
    if (last_ == nullptr) {
        first_ = std::move(node);
    } else {
        last_->next = std::move(node);
    }
    last_ = added;
    ++count_;
}

bool TransparentTextureList::Contains(const char* name) const {
    for (const Node* node = first_.get(); node != nullptr; node = node->next.get()) {
        if (node->name == name) {
            return true;
        }
    }
    return false;
}

namespace {

// Keywords compare without case, for ASCII letters only.
std::string Lowered(const char* text) {
    std::string s = text;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

const char* Require(TokenReader& reader) {
    if (!reader.NextToken()) {
        throw VxParser::ReadException();
    }
    return reader.Token();
}

// As atoi: a token that is not a number counts as 0.
int RequireInt(TokenReader& reader) { return support::ParseLeadingInt(Require(reader)); }

void SkipTokens(TokenReader& reader, int count) {
    // A negative count takes nothing; a huge one ends with the tokens.
    for (int i = 0; i < count; ++i) {
        Require(reader);
    }
}

// The block name as the material table looks it up: lower case, without
// folder or extension.
std::string ReducedName(const char* token) {
    support::FilePath path(token);
    path.ToLower();
    return path.Title().Text();
}

void ReadBlock(TokenReader& reader, const std::string& name, TransparentTextureList& list) {
    for (;;) {
        const std::string keyword = Lowered(Require(reader));
        if (keyword == "end") {
            return;
        }
        // Only the counts are needed; the other values are read past.
        if (keyword == "colorkey") {
            // Appended only once all three values are there.
            SkipTokens(reader, 3);
            list.Append(name.c_str());
        } else if (keyword == "alphablend") {
            list.Append(name.c_str());
        } else if (keyword == "mipmap") {
            Require(reader);
            SkipTokens(reader, RequireInt(reader));
        } else if (keyword == "scrolling") {
            SkipTokens(reader, 3);
        } else if (keyword == "animated") {
            SkipTokens(reader, 2);
            SkipTokens(reader, RequireInt(reader));
        }
        // "gunpass", "grenadepass" and unknown words stand alone.
    }
}

}  // namespace

void ReadMaterialCatalog(TokenReader& reader, TransparentTextureList& list) {
    bool done = false;
    while (!reader.StreamEnded() && !done) {
        const std::string keyword = Lowered(Require(reader));
        if (keyword == "end") {
            done = true;
        } else if (keyword == "material" || keyword == "surface") {
            const std::string name = ReducedName(Require(reader));
            ReadBlock(reader, name, list);
        }
    }
}

void LoadMaterialCatalog(const std::string& fileName, TransparentTextureList& list,
                         support::DebugLog& log, std::vector<std::string>* readFiles) {
    // A path that cannot be read as a file (a folder, a device) is as missing
    // as one that does not open, which is what Windows makes of a folder.
    std::string text;
    std::string reason;
    if (support::ReadTextFile(fileName, text, reason) != support::TextFileRead::Read) {
        support::LogLine(log, "Could not load CXP file " + fileName);
        return;
    }
    if (readFiles != nullptr) {
        readFiles->push_back(fileName);
    }
    std::istringstream stream(std::move(text));
    TokenReader reader(stream);
    try {
        ReadMaterialCatalog(reader, list);
    } catch (const VxParser::ReadException&) {
        // A catalog cut short keeps the names read so far.
    }
}

}  // namespace materials
