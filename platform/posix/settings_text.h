// The registry editor text that the settings store keeps its keys in, as its
// reading (settings_parse.cpp) and its writing (settings_store.cpp) both spell
// it, and the table of keys and values the text stands for. Private to the
// settings store.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::posix::settings_text {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
constexpr const char* kOldHeader = "REGEDIT4";

// Registry type numbers.
constexpr std::uint32_t kTypeString = 1;
constexpr std::uint32_t kTypeBinary = 3;
constexpr std::uint32_t kTypeDword = 4;

inline char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Registry names compare without case; only ASCII letters fold.
bool SameName(const std::string& a, const std::string& b);
// The name with its ASCII letters lowered: equal for names that are the same.
std::string Folded(const std::string& name);

struct Value {
    std::string name;        // as first written
    std::uint32_t type = 0;  // registry type number
    std::vector<unsigned char> data;
};

// A key and its values in file order. A key of a few values is searched in
// order; past that its values are found through an index by folded name.
class Key {
public:
    Key(std::string keyPath, std::string keyClass)
        : path(std::move(keyPath)), className(std::move(keyClass)) {}

    Value* Find(const std::string& name);
    // Replaces the value of that name, keeping its spelling and place, or adds
    // it at the end.
    void Set(const std::string& name, std::uint32_t type, std::vector<unsigned char> data);
    const std::vector<Value>& Values() const { return values_; }

    std::string path;  // with its root ("HKEY_LOCAL_MACHINE\\..."), as first written
    std::string className;

private:
    static constexpr std::size_t kSearchedInOrder = 8;

    std::vector<Value> values_;
    std::unordered_map<std::string, std::size_t> index_;  // empty up to kSearchedInOrder values
};

// The keys of a store in file order, found through an index by folded path.
class Table {
public:
    // Reads the file's bytes; on failure line (0: the whole file) and problem
    // say why, and the table is empty.
    bool Parse(const std::string& bytes, int* line, std::string* problem);
    // The registry editor text of the table, as the store writes it.
    std::string Serialize() const;

    Key* Find(const std::string& path);
    // The key of that path, created with its missing parents where a registry
    // export would list them: after the parent and everything below it.
    Key& Ensure(const std::string& path, const std::string& className);
    void Clear();

    bool regedit4 = false;  // the file had the older header: keep it

private:
    // A key read from the file: a repeated path goes on with the earlier key.
    Key& Section(const std::string& path);
    void Reserve(std::size_t keys);
    // The slot of path in the index: the one holding its key, or the empty
    // one where it would go.
    std::size_t SlotOf(const std::string& path, std::uint32_t hash) const;
    // The index made again for the keys, with room for keys keys.
    void Reindex(std::size_t keys);
    void Index(std::size_t key, std::uint32_t hash);

    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t key = 0;  // index in keys_ + 1; 0: empty
    };

    std::vector<Key> keys_;
    // Open addressing by the folded path's hash, at most half full, so no
    // key needs a second copy of its path.
    std::vector<Slot> slots_;
};

}  // namespace platform::posix::settings_text
