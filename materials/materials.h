// Materials: the catalog of the game's textures with its token reader, and the
// process-wide list of the texture titles that the catalog marks transparent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host/host.h"
#include "support/support.h"

namespace materials {

// --- TransparentTextureList --------------------------------------------------

// An ordered list of lower-case texture titles. Duplicates are kept; lookup is
// exact. A singly linked list that records its count and both ends, so that an
// append never moves the entries already there.
class TransparentTextureList {
private:
    struct Node {
        std::string name;
        std::unique_ptr<Node> next;
    };

public:
    TransparentTextureList() = default;
    ~TransparentTextureList();
    TransparentTextureList(const TransparentTextureList&) = delete;
    TransparentTextureList& operator=(const TransparentTextureList&) = delete;

    // Removes every entry.
    void Clear();
    // name must not be null; it is copied.
    void Append(const char* name);
    // True when an entry equals name byte for byte; name must not be null.
    bool Contains(const char* name) const;
    std::size_t Count() const { return count_; }

    // Forward iteration over the entries in the order they were appended.
    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        explicit ConstIterator(const Node* node) : node_(node) {}
        const std::string& operator*() const { return node_->name; }
        const std::string* operator->() const { return &node_->name; }
        ConstIterator& operator++() {
            node_ = node_->next.get();
            return *this;
        }
        ConstIterator operator++(int) {
            ConstIterator before = *this;
            node_ = node_->next.get();
            return before;
        }
        bool operator==(const ConstIterator& o) const { return node_ == o.node_; }
        bool operator!=(const ConstIterator& o) const { return node_ != o.node_; }

    private:
        const Node* node_;
    };
    ConstIterator begin() const { return ConstIterator(first_.get()); }
    ConstIterator end() const { return ConstIterator(nullptr); }

private:
    std::unique_ptr<Node> first_;
    Node* last_ = nullptr;
    std::size_t count_ = 0;
};

// --- TokenReader -------------------------------------------------------------

// Splits a text stream into tokens: runs of characters separated by spaces and
// tabs, "//" line comments and "/* */" block comments where a token would
// start, and double-quoted tokens that may hold spaces. Lines are read in
// pieces of at most 1023 characters.
//
// The stream must be opened in binary: the reader folds CR LF into a line end
// itself (a lone CR is an ordinary character), so a catalog reads the same on
// every platform. It keeps its own end-of-stream state, which is what
// StreamEnded reports; the stream must outlive the reader.
class TokenReader {
public:
    static constexpr int kBufferSize = 1024;

    explicit TokenReader(std::istream& stream);
    TokenReader(const TokenReader&) = delete;
    TokenReader& operator=(const TokenReader&) = delete;

    // True with the next token in Token() (which may be empty, for ""). False
    // when there are no more tokens; Token() is then empty, and every later
    // call is false too.
    bool NextToken();
    // The last token, NUL-terminated, at most 1023 characters.
    const char* Token() const { return token_; }

    // True once a line read has reached the end of the stream, or a read has
    // failed.
    bool StreamEnded() const { return endOfFile_ || failed_; }

private:
    static constexpr int kNoLookahead = -2;

    int PeekChar();
    int TakeChar();
    int FetchChar();
    void ReadLine();
    bool NoMoreInput();
    bool SkipBlockComment();
    int TakeTokenRest(int length, bool quoted);
    bool Finish();

    std::istream& stream_;
    int lookahead_ = kNoLookahead;
    bool endOfFile_ = false;
    bool failed_ = false;
    bool ended_ = false;
    char line_[kBufferSize] = {};
    int position_ = 0;
    char token_[kBufferSize] = {};
};

// --- Material catalog --------------------------------------------------------

namespace VxParser {
// Raised when the catalog grammar needs a token and the reader has none.
class ReadException {};
}  // namespace VxParser

// Reads a CXP catalog from reader and appends the title of every block that
// has "colorkey" or "alphablend" to list (once for each). Raises
// VxParser::ReadException when a token the grammar needs is missing; the
// names appended before that stay.
void ReadMaterialCatalog(TokenReader& reader, TransparentTextureList& list);

// Opens the catalog file fileName (the "CXP Filename" option) and appends its
// transparent titles to list; neither empties nor sorts it. A file that
// cannot be opened is logged ("Could not load CXP file " and the name); a
// truncated one keeps what was read. Never throws ReadException.
// A catalog that was read is appended to readFiles when given.
void LoadMaterialCatalog(const std::string& fileName, TransparentTextureList& list,
                         support::DebugLog& log, std::vector<std::string>* readFiles = nullptr);

// --- Material table ----------------------------------------------------------

// A colour of four floats; alpha is never taken from the host and stays 1.
struct Colour4 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
};

// A snapshot of one host material: kind 2, version 1.
class MaterialRecord : public geometry::NamedRecord {
public:
    MaterialRecord();

    Colour4 ambient;
    Colour4 diffuse;
    Colour4 specular;
    float shininess = 0.0f;
    float scalarProperty3 = 0.0f;
    float scalarProperty2 = 0.0f;
    std::int32_t integerProperty = 0;
    bool twoSided = false;
    // Lower-case bitmap file name, or "NULL" without a texture.
    host::CStr textureName;
    // Kept in memory only: applied to texture coordinates, never written.
    host::Matrix3 textureTransform;
    // Kept in memory only: the texture is colour-keyed or alpha-blended.
    bool transparent = false;
};

// The material records of one export, indexed from 0 in order of first
// appearance; −1 means no material everywhere. Records are never removed.
class MaterialTable final : public geometry::MaterialTraits {
public:
    MaterialTable();

    // The scene time the host materials are read at.
    host::TimeValue time = 0;
    // The titles that mark a texture transparent; null: none does.
    const TransparentTextureList* transparentTextures = nullptr;

    bool IsTransparent(std::int32_t material) const override {
        return material >= 0 && material < Count() && At(material).transparent;
    }
    bool IsTwoSided(std::int32_t material) const override { return At(material).twoSided; }

    int Count() const { return records_.Count(); }
    // Callers pass only indices the table handed out (0 ≤ i < Count()).
    MaterialRecord& GetAt(int i) { return records_.GetAt(i); }
    const MaterialRecord& At(int i) const { return records_[i]; }

    // The node's material: 0x200 and its sub-material count for a
    // multi/sub-object material, 2 and 1 for a standard one; false (outputs
    // untouched) without a material or for another class.
    bool GetMaterialKind(host::SceneNode* node, std::int32_t& kind, std::int32_t& count);
    // Enters the node's standard material; true when it has a texture.
    bool AddNodeMaterial(host::SceneNode* node, std::int32_t& index);
    // Enters each sub-material slot of the node's multi material into
    // indices[0..count); an empty slot gives −1. True when any has a texture.
    bool AddMultiMaterial(host::SceneNode* node, std::int32_t* indices, std::int32_t count);
    // First record whose name equals name exactly, or −1.
    std::int32_t FindByName(const host::CStr& name) const;
    // The first record equal in value (names and transforms not compared), or
    // a copy of record appended.
    std::int32_t FindOrAddByValue(const MaterialRecord& record);
    // The payload of the "MaterialList" chunk.
    void WriteMaterialList(std::ostream& out);

private:
    std::int32_t Enter(host::HostMaterial* material);

    geometry::GrowArray<MaterialRecord> records_;
};

// The bitmap file name of the material's map 1 from its first '.' back to the
// nearest separator ('\\' or '/'; a name without '.' keeps what follows its
// last separator), or "NULL" without a bitmap or with an empty file name.
// Sets transform when the map has one, whatever its class.
host::CStr TextureNameOf(host::HostMaterial* material, host::Matrix3& transform);
// Fills record from material (not null) at time. record.textureName must
// already hold TextureNameOf's result: it picks the colours and the
// transparent mark (a title in transparent, which may be null), and is
// lowered here.
void FillFromHost(MaterialRecord& record, host::HostMaterial* material, host::TimeValue time,
                  const TransparentTextureList* transparent);

}  // namespace materials
