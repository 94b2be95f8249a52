// The export options: the process-wide option values, their registry form and
// the options dialog that edits them before every export.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "platform/platform.h"
#include "support/export_options.h"
#include "support/support.h"

namespace options {

// The option values; the struct lives in support, below every layer that
// reads them. This is the process-wide copy that the registry store loads and
// the options dialog edits; an export hands the confirmed values down in its
// context.
using ExportOptions = support::ExportOptions;
extern ExportOptions exportOptions;

// The registry path below HKEY_LOCAL_MACHINE and the class string of created
// keys.
extern const char* const kOptionsKeyPath;      // "Software\\Orvend\\Varnock\\Exporter"
extern const char* const kOptionsKeyClass;     // "Varnock Values"
extern const char* const kDefaultCatalogPath;  // the built-in "CXP Filename"

// Reads and writes option values below a registry root. Every operation opens
// the key (creating it), does one query or store, and closes the key on every
// path. Each returns true on success.
class RegistryStore {
public:
    explicit RegistryStore(platform::RegistryRoot root = platform::RegistryRoot::LocalMachine)
        : root_(root) {}

    // A missing value (or one larger than the read buffer) is stored with the
    // default, which then becomes the out value. On failure out is untouched.
    bool ReadString(const char* key, const char* name, support::String& out, const char* def);
    bool WriteString(const char* key, const char* name, const char* value);
    bool ReadDword(const char* key, const char* name, std::int32_t& out, std::int32_t def);
    bool WriteDword(const char* key, const char* name, std::int32_t value);
    bool ReadFloat(const char* key, const char* name, float& out, float def);
    bool WriteFloat(const char* key, const char* name, float value);
    // "TRUE"/"FALSE" compared without case; other text leaves out unchanged.
    bool ReadBool(const char* key, const char* name, bool& out, bool def);
    bool WriteBool(const char* key, const char* name, bool value);

private:
    platform::RegistryRoot root_;
};

// Reads every stored option in the fixed order; the result is that of the
// "CXP Filename" read.
bool LoadOptions(RegistryStore& store);
// Writes the same values in the same order.
void SaveOptions(RegistryStore& store);
// What LoadOptions gives from a store that holds none of the values (the
// defaults of a first run), with the unstored options at their initial values.
ExportOptions StoreDefaults();

// The options dialog (resource 102): 1 for OK, 0 for Cancel.
std::intptr_t OptionsDialog(platform::WindowHandle dialog, std::uint32_t message,
                            std::uintptr_t wordParam, std::intptr_t longParam);

// Shows the open-file dialog for files with the given extensions (entries of
// 256 characters, without dot). True when a file was chosen, its path in out.
bool BrowseForFile(platform::WindowHandle owner, int extensionCount, const char (*extensions)[256],
                   const char* initialFolder, host::CStr& out);

// The two list tables of the dialog: entry count and fixed 100-character
// entries.
struct ListTable {
    int count;
    const char (*entries)[100];
};
extern const ListTable coordinateSystemEntries;
extern const ListTable textureCoordinateEntries;

// The number helpers the dialog and the store use live in support.
using support::NarrowToFloat;
using support::ParseFloatText;

}  // namespace options
