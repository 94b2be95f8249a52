// Loads the plug-in as the host does and checks what it answers and does.
//
//   orvend_plugin_host PLUGIN WORKFOLDER [--artefacts FOLDER] SCENE...
//
// WORKFOLDER receives the exported files, the catalog the dialog browses to
// and ExportDebug.txt. Each SCENE (a JSON scene) is exported as SCENE.qob and
// SCENE.rob with the options ApplyExportedOptions sets; scripts/test-win32.sh
// exports the same scenes with `orvend` and compares the bytes.
//
// One file: the checks run in order against one loaded library and one
// display, each building on the state the one before left.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "plugin_host.h"

#include <dlgs.h>

#include "plugin/plugin.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"
#include "scenereaders/scenereaders.h"

namespace {

using testhost::Check;
using testhost::CheckNumber;
using testhost::CheckText;
using testhost::Quoted;
using testhost::User;

// The path lies below HKEY_LOCAL_MACHINE. Run deletes the whole Software\Orvend tree before it
// loads the plug-in, so the first export finds no stored options.
const char* const kKeyPath = "Software\\Orvend\\Varnock\\Exporter";
const char* const kDialogCaption = "MAP Export Options";
// The success box and the error box share this caption, so only their text and owner window tell
// them apart.
const char* const kBoxCaption = "Text Scene Export";

// --- What the test host offers the plug-in -------------------------------------

int initCustomControlsCalls = 0;
// Set by InitCustomControls at the end of the file. Run compares it with the handle LoadLibraryA
// returns.
HINSTANCE initCustomControlsModule = nullptr;

// Null until CreateMainWindow has run, which must come before the first export: the checks expect
// this window to own the options dialog and the error box.
HWND mainWindow = nullptr;

// The host interface over a scene read from a file, with a real main window
// to own the dialog. The window stays hidden: under Wine a dialog owned by a
// visible window on the same spot is never painted, which would leave the
// screenshots black.
class TestHost final : public host::HostInterface {
public:
    // The scene is held by reference and must outlive the host. RunExport makes a new host on its
    // stack for each DoExport call.
    explicit TestHost(scenereaders::MemoryScene& scene) : scene_(scene) {}
    host::TimeValue CurrentTime() const override { return scene_.CurrentTime(); }
    host::SceneNode* RootNode() const override { return scene_.RootNode(); }
    host::WindowHandle MainWindow() const override { return mainWindow; }

private:
    scenereaders::MemoryScene& scene_;
};

// Must run on the thread that later runs the exports, since a window belongs to the thread that
// creates it. Without WS_VISIBLE or a ShowWindow call it stays hidden.
void CreateMainWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    // Win32 takes a system colour index plus one in place of a brush handle, so that zero can
    // still mean no brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    windowClass.lpszClassName = "OrvendTestHost";
    RegisterClassA(&windowClass);
    mainWindow = CreateWindowExA(0, "OrvendTestHost", "Orvend test host", WS_OVERLAPPEDWINDOW, 0, 0,
                                 640, 520, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// --- Files and registry ------------------------------------------------------------

bool FileExists(const std::string& path) {
    // True for a folder as well as for a file. A path whose parent folder is absent counts as not
    // existing.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Whether the writer's new file (".orvend-XXXXXX") stays in folder.
bool TemporaryLeftIn(const std::string& folder) {
    // One match is enough, so the search is closed at once and the found name is not used.
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\.orvend-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

// Binary mode keeps line ends and every other byte as stored, which the byte comparison of two
// exports relies on. A file that cannot be opened gives an empty string, the same as an empty
// file, so callers check for content as well.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name as the file system keeps it.
std::string NameOnDisk(const std::string& path) {
    // The lookup ignores case but hands back the stored spelling, so asking for "crate.qob"
    // reveals a file really written as "CRATE.QOB". Empty when nothing matches.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return "";
    }
    FindClose(search);
    return found.cFileName;
}

// Drops the folder and the last extension: "C:\in\crate.v2.json" gives "crate.v2". The dot is
// sought only after the last slash, so a dot in a folder name cuts nothing.
std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The present flag keeps a missing value apart from one stored as empty text.
struct RegistryValue {
    bool present = false;
    DWORD type = 0;
    std::string data;  // text without its NUL, or the raw bytes of a DWORD
};

// Values of more than 512 bytes make the query fail and are reported as not present. The caller
// keeps ownership of the key.
RegistryValue ReadValue(HKEY key, const char* name) {
    RegistryValue value;
    char data[512];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS) {
        value.present = true;
        value.data.assign(data, size);
        // The size the registry reports includes the terminating NUL if the writer stored one.
        // Exactly one is removed, so the text compares equal to a plain literal, while a second
        // NUL would still show up as a difference.
        if (value.type == REG_SZ && !value.data.empty() && value.data.back() == '\0') {
            value.data.pop_back();
        }
    }
    return value;
}

// Opens the key but does not create it, so it can only be used once an export has stored its
// options. If the key does not open, the check fails and nothing is written.
void StoreDword(const char* name, DWORD number) {
    HKEY key = nullptr;
    if (Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS,
              "the options key opens for writing")) {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                       sizeof number);
        RegCloseKey(key);
    }
}

// A DWORD gives a result from 0 to 4294967295, so -1 for data of the wrong size can never equal a
// stored number.
long long DwordOf(const RegistryValue& value) {
    if (value.data.size() != 4) {
        return -1;
    }
    // The low byte comes first: 07 00 00 00 gives 7. The top byte is made unsigned before the
    // shift, so FF FF FF FF gives 4294967295 and not a negative number.
    const auto* b = reinterpret_cast<const unsigned char*>(value.data.data());
    return static_cast<long long>(b[0] | (b[1] << 8) | (b[2] << 16) |
                                  (static_cast<unsigned>(b[3]) << 24));
}

// Filled by position in CheckRegistry's calls, so changing the order of the members silently moves
// the expected values. The flags are the texts "TRUE" and "FALSE", and the distances are texts
// with six decimals. ShownOptions has another order.
struct StoredOptions {
    const char* weldDistance;
    const char* tVertexDistance;
    const char* weldVertices;
    const char* removeTVertices;
    const char* snapDistance;
    const char* lightingMultiplier;
    const char* voxelSize;
    const char* snapToGrid;
    const char* cleanAttributes;
    long long coordinates;
    long long textureCoordinates;
    std::string catalog;
};

void CheckRegistry(const StoredOptions& expected) {
    HKEY key = nullptr;
    // Without the key, one failure is reported instead of one for each value below.
    if (!Check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS,
               std::string("HKEY_LOCAL_MACHINE\\") + kKeyPath + " exists")) {
        return;
    }
    // The array and the count start at zero, so if the query fails both checks below fail rather
    // than read undefined data.
    char keyClass[64] = {};
    DWORD classLength = sizeof keyClass;
    DWORD valueCount = 0;
    RegQueryInfoKeyA(key, keyClass, &classLength, nullptr, nullptr, nullptr, nullptr, &valueCount,
                     nullptr, nullptr, nullptr, nullptr);
    CheckText(keyClass, "Varnock Values", "the key's class");
    // Ten texts and two numbers are looked up by name below. The count also catches an additional
    // value under a name this function does not know.
    CheckNumber(valueCount, 12, "the key holds the twelve values");

    // The table only borrows pointers. The one for the catalog points into expected, which lives
    // until the function returns.
    const struct {
        const char* name;
        const char* text;
    } texts[] = {
        {"Welding Distance", expected.weldDistance},
        {"T-Vertex Distance", expected.tVertexDistance},
        {"Weld Vertices?", expected.weldVertices},
        {"Remove t-vertices?", expected.removeTVertices},
        {"Snap Distance", expected.snapDistance},
        {"Lighting Multiplier", expected.lightingMultiplier},
        {"Geometry Voxel Size", expected.voxelSize},
        {"Snap To Grid?", expected.snapToGrid},
        {"Clean vertex attributes?", expected.cleanAttributes},
        {"CXP Filename", expected.catalog.c_str()},
    };
    for (const auto& t : texts) {
        const RegistryValue value = ReadValue(key, t.name);
        // Type and text are compared only for a value that exists, so a missing one gives a single
        // failure.
        if (Check(value.present, Quoted(t.name) + " is stored")) {
            CheckNumber(value.type, REG_SZ, Quoted(t.name) + " type");
            CheckText(value.data, t.text, Quoted(t.name));
        }
    }
    const struct {
        const char* name;
        long long number;
    } numbers[] = {
        {"Export Coordinates", expected.coordinates},
        {"Export Texture Coordinates", expected.textureCoordinates},
    };
    for (const auto& n : numbers) {
        const RegistryValue value = ReadValue(key, n.name);
        if (Check(value.present, Quoted(n.name) + " is stored")) {
            CheckNumber(value.type, REG_DWORD, Quoted(n.name) + " type");
            CheckNumber(DwordOf(value), n.number, Quoted(n.name));
        }
    }
    RegCloseKey(key);
}

// --- The options dialog as the user sees it --------------------------------------

struct ShownOptions {
    // Also filled by position, with the catalog before the flags. The numbers are compared as the
    // text in the box, so "0.1" would not match "0.100000".
    const char* weldDistance;
    const char* tVertexDistance;
    const char* snapDistance;
    const char* lightingMultiplier;
    const char* voxelSize;
    std::string catalog;
    bool weldVertices;
    bool removeTVertices;
    bool snapToGrid;
    bool cleanAttributes;
    // Zero-based positions in the two lists; -1 expects no selection.
    int coordinates;
    int textureCoordinates;
};

// Only reads the controls, so it can run on a fresh dialog without changing what the export then
// uses.
void CheckDialogShows(User& user, HWND dialog, const ShownOptions& shown) {
    CheckText(user.Text(dialog, IDC_WELD_DISTANCE), shown.weldDistance, "Weld Distance box");
    CheckText(user.Text(dialog, IDC_TVERTEX_DISTANCE), shown.tVertexDistance,
              "Min Triangle Area box");
    CheckText(user.Text(dialog, IDC_SNAP_DISTANCE), shown.snapDistance, "Snap Dimension box");
    CheckText(user.Text(dialog, IDC_LIGHTING_MULTIPLIER), shown.lightingMultiplier,
              "Lighting Multiplier box");
    CheckText(user.Text(dialog, IDC_VOXEL_SIZE), shown.voxelSize, "Voxel Size box");
    CheckText(user.Text(dialog, IDC_CXP_FILENAME), shown.catalog, "CXP Filename box");
    CheckNumber(user.Checked(dialog, IDC_WELD_VERTICES), shown.weldVertices, "Weld Vertices box");
    CheckNumber(user.Checked(dialog, IDC_REMOVE_TVERTICES), shown.removeTVertices,
                "Remove T-Vertices box");
    CheckNumber(user.Checked(dialog, IDC_SNAP_TO_GRID), shown.snapToGrid, "Snap To Grid box");
    CheckNumber(user.Checked(dialog, IDC_CLEAN_ATTRIBUTES), shown.cleanAttributes,
                "Clean Vertex Attributes box");

    // The order matters because an entry's position is what gets stored: choosing "3D Studio Max",
    // position 2, leaves 2 in "Export Coordinates".
    const std::vector<std::string> coordinates = {"Left-handed ( varnock )", "Right-handed",
                                                  "3D Studio Max", "Inverse 3D Studio Max"};
    const std::vector<std::string> textures = {"Invert Y ( varnock )", "Invert X", "Invert X & Y",
                                               "3D Studio Max"};
    Check(user.ListEntries(dialog, IDC_COORDINATE_SYSTEM) == coordinates,
          "Export Coordinate System lists its four entries in order");
    Check(user.ListEntries(dialog, IDC_TEXTURE_COORDINATES) == textures,
          "Texture Coordinates lists its four entries in order");
    CheckNumber(user.ListSelection(dialog, IDC_COORDINATE_SYSTEM), shown.coordinates,
                "Export Coordinate System selection");
    CheckNumber(user.ListSelection(dialog, IDC_TEXTURE_COORDINATES), shown.textureCoordinates,
                "Texture Coordinates selection");
}

// A check box brought to a state as a user would: one click when it differs.
void SetBox(User& user, HWND dialog, int id, bool checked) {
    // A click toggles the box, so the state is read first. This makes the outcome independent of
    // what the previous export stored.
    if (user.Checked(dialog, id) != checked) {
        user.Click(dialog, id);
    }
}

// The options every model export below uses; `orvend export` gets the same
// through the dialog actions of the test script.
void ApplyExportedOptions(User& user, HWND dialog) {
    // While Remove T-Vertices is on it keeps Weld Vertices checked. Clearing it first lets the
    // next line set Weld Vertices on its own.
    SetBox(user, dialog, IDC_REMOVE_TVERTICES, false);
    SetBox(user, dialog, IDC_WELD_VERTICES, true);
    SetBox(user, dialog, IDC_CLEAN_ATTRIBUTES, true);
    SetBox(user, dialog, IDC_SNAP_TO_GRID, false);
    // The boxes not touched here keep their stored values, so these exports still use the catalog
    // chosen in the cancelled one. "0.2" and "1" come back from the registry as "0.200000" and
    // "1.000000".
    user.Type(dialog, IDC_WELD_DISTANCE, "0.2");
    user.Type(dialog, IDC_VOXEL_SIZE, "1");
    user.Select(dialog, IDC_COORDINATE_SYSTEM, 0);
    user.Select(dialog, IDC_TEXTURE_COORDINATES, 0);
}

// The boxes of a model export with welding on: the totals, then success.
void AnswerExportBoxes(User& user) {
    // Each box blocks the export until it is answered, so the boxes have to be handled in exactly
    // the order in which they appear.
    HWND owner = nullptr;
    const std::string totals = user.AnswerMessageBox("Results", &owner);
    Check(totals.find(" faces, ") != std::string::npos &&
              totals.find(" attributes -> ") != std::string::npos &&
              totals.find("(Change = ") != std::string::npos,
          "the Results box gives the totals: " + Quoted(totals));
    Check(owner == nullptr, "the Results box has no owner window");
    // Warnings (the level's voxel size of 1 makes many batches) come
    // between, each in a box of its own.
    std::string caption;
    // The wait only reports which caption it found and leaves the window open. A warning is
    // answered and the wait starts again; the success box ends the loop and is answered below. A
    // null result ends it too, and the next answer then records the failure.
    while (user.WaitForAnyWindow({kBoxCaption, "Warning"}, caption) != nullptr &&
           caption == "Warning") {
        const std::string warning = user.AnswerMessageBox("Warning");
        Check(warning.find("render batches") != std::string::npos,
              "the warning box names what it warns of: " + Quoted(warning));
    }
    // Trailing line ends are cut before the comparison. If the text holds nothing else,
    // find_last_not_of gives npos, which plus one wraps to 0 and leaves an empty string.
    const std::string success = user.AnswerMessageBox(kBoxCaption, &owner);
    Check(owner == nullptr, "the success box has no owner window");
    // The box may show the text's final line feed or not.
    CheckText(success.substr(0, success.find_last_not_of("\r\n") + 1),
              "Scene exported successfully.", "the success box");
}

// --- The frame: exports and descriptor ----------------------------------------------

template <typename Function>
Function Export(HMODULE module, const char* name, int ordinal) {
    // Looks the function up twice and compares the addresses, so an ordinal that points to a
    // different function is caught. The address found by name is returned even if the ordinal is
    // wrong, and null is returned if the name is missing.
    FARPROC byName = GetProcAddress(module, name);
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
    Check(byName != nullptr, std::string(name) + " is exported by name");
    Check(byOrdinal != nullptr && byOrdinal == byName,
          std::string(name) + " is export ordinal " + std::to_string(ordinal));
    // The step through void (*)() keeps compilers from warning about a cast between unrelated
    // function types.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(byName));
}

// Only the function types come from the plug-in's header; the calls go through the addresses found
// in the loaded module. Null tells Run to stop, because nothing further can be tested without the
// descriptor.
plugin::ClassDescriptor* CheckExports(HMODULE module) {
    testhost::BeginSection("exports by name and ordinal");
    auto description = Export<decltype(&LibDescription)>(module, "LibDescription", 1);
    auto numberClasses = Export<decltype(&LibNumberClasses)>(module, "LibNumberClasses", 2);
    auto classDesc = Export<decltype(&LibClassDesc)>(module, "LibClassDesc", 3);
    auto version = Export<decltype(&LibVersion)>(module, "LibVersion", 4);
    if (!description || !numberClasses || !classDesc || !version) {
        return nullptr;
    }
    const char* text = description();
    CheckText(text ? text : "(null)", ".MAP Orvend Max File Export DLL - Version 1.0",
              "LibDescription");
    CheckNumber(numberClasses(), 1, "LibNumberClasses");
    CheckNumber(version(), 0x09C40500, "LibVersion");
    Check(classDesc(1) == nullptr, "LibClassDesc(1) is null");
    Check(classDesc(-1) == nullptr, "LibClassDesc(-1) is null");
    // Index 0 is asked for twice, after two indices out of range, and has to give the same
    // address. Nothing here deletes the descriptor.
    plugin::ClassDescriptor* descriptor = classDesc(0);
    Check(descriptor != nullptr, "LibClassDesc(0) is the descriptor");
    Check(classDesc(0) == descriptor, "LibClassDesc(0) is always the same descriptor");
    return descriptor;
}

// CheckText takes std::string, which must not be built from a null pointer. Null becomes "(null)",
// so it still differs from the empty text that some slots must return.
std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

void CheckDescriptor(plugin::ClassDescriptor& d) {
    testhost::BeginSection("class descriptor slots");
    CheckNumber(d.IsPublic(), 1, "slot 0 public");
    // This exporter exists only for this check; Run creates the one that does the exports.
    // Deleting null does nothing, so a failed check does not end the program.
    plugin::SceneExport* created = d.Create(0);
    Check(created != nullptr, "slot 1 creates an exporter");
    delete created;
    CheckNumber(d.Query2(nullptr), 0, "slot 2");
    CheckNumber(d.Query3(nullptr), 0, "slot 3");
    CheckText(Text(d.ClassName()), "OrvendMapExport", "slot 4 class name");
    CheckNumber(d.SuperClassId(), 0xA20, "slot 5 super class");
    const host::ClassId id = d.ClassIdentifier();
    CheckNumber(id.partA, 0x12B50709, "slot 6 class identifier, first word");
    CheckNumber(id.partB, 0x1DC2636B, "slot 6 class identifier, second word");
    CheckText(Text(d.Category()), "Map Export", "slot 7 category");
    CheckNumber(d.Query8(nullptr), 1, "slot 8");
    CheckNumber(d.Query9(), 0, "slot 9");
    // The two notifications return nothing, so all that is tested is that they come back when
    // given null.
    d.Notify10(nullptr);
    d.Notify11(nullptr);
    CheckNumber(d.Query12(), 0, "slot 12");
    CheckNumber(d.Query13(nullptr), 0, "slot 13");
    CheckNumber(d.Query14(nullptr), 0, "slot 14");
}

void CheckExporterSlots(plugin::SceneExport& e) {
    testhost::BeginSection("exporter slots");
    CheckNumber(e.ExtensionCount(), 2, "slot 1 extension count");
    CheckText(Text(e.Extension(0)), "qob", "slot 2 extension 0");
    // Two extensions give the valid indices 0 and 1, so 2 and -1 test both sides of the range.
    CheckText(Text(e.Extension(1)), "rob", "slot 2 extension 1");
    CheckText(Text(e.Extension(2)), "", "slot 2 extension 2 is empty, not null");
    CheckText(Text(e.Extension(-1)), "", "slot 2 extension -1 is empty, not null");
    CheckText(Text(e.LongDescription()), "Orvend MAX Map Export File", "slot 3 long description");
    CheckText(Text(e.ShortDescription()), "Orvend Map Export File", "slot 4 short description");
    // The expected text comes from the string table linked into this program. CheckStringTable
    // later compares the module's own resources with the same table.
    CheckText(Text(e.AuthorName()), Text(resources::FindString(IDS_AUTHOR)), "slot 5 author");
    CheckText(Text(e.CopyrightMessage()), Text(resources::FindString(IDS_LEGAL_NOTICE)),
              "slot 6 legal notice");
    CheckText(Text(e.OtherMessage1()), "", "slot 7");
    CheckText(Text(e.OtherMessage2()), "", "slot 8");
    CheckNumber(e.Version(), 100, "slot 9 version");
    e.ShowAbout(mainWindow);
}

void CheckStringTable(HMODULE module) {
    testhost::BeginSection("the module's string table is strings.def");
    for (int i = 0; i < resources::stringTableSize; ++i) {
        const resources::StringEntry& entry = resources::stringTable[i];
        // Cleared for each entry, so a string missing from the module compares as empty instead of
        // as the previous text. The buffer takes 255 characters and a longer text would be cut and
        // fail.
        char text[256] = {};
        LoadStringA(module, entry.id, text, sizeof text);
        CheckText(text, entry.text, "string " + std::to_string(entry.id));
    }
}

// --- Exports ----------------------------------------------------------------------

struct Setup {
    std::string plugin;
    std::string work;
    std::vector<std::string> scenes;
};

// The failure is already recorded when null is returned; the caller only has to stop.
std::unique_ptr<scenereaders::MemoryScene> LoadScene(const std::string& path) {
    std::string error;
    std::unique_ptr<scenereaders::MemoryScene> scene = scenereaders::ReadJsonScene(path, error);
    Check(scene != nullptr, "scene " + path + " loads" + (error.empty() ? "" : ": " + error));
    return scene;
}

// Runs DoExport on the calling thread while script answers the windows on a second one. It returns
// only after both have ended, so the caller can look at files and registry without a race. The
// answer has to be 1 even for a cancelled export or a missing folder, so success must be judged by
// the boxes and the files.
int RunExport(plugin::SceneExport& exporter, scenereaders::MemoryScene& scene,
              const std::string& output, const std::function<void(User&)>& script) {
    TestHost host(scene);
    int result = 0;
    testhost::WithUser(script,
                       [&] { result = exporter.DoExport(output.c_str(), nullptr, &host, 0); });
    CheckNumber(result, 1, "the export operation answers 1");
    return result;
}

// What the dialog shows while the registry holds no "CXP Filename".
const char* const kDefaultCatalog = "C:\\Develop\\Orvend\\release\\data\\textures\\orvend.cxp";

// On an empty registry: the defaults shown, T-vertex removal forcing
// welding, Browse through the system's open-file dialog, then Cancel.
void ExportCancelled(plugin::SceneExport& exporter, scenereaders::MemoryScene& scene,
                     const Setup& setup, const std::string& catalog) {
    testhost::BeginSection("first export, empty registry, cancelled");
    const std::string output = setup.work + "\\cancelled.rob";
    // Removes what an earlier run may have left, so that the check after Cancel speaks of this
    // export alone.
    DeleteFileA(output.c_str());
    RunExport(exporter, scene, output, [&](User& user) {
        HWND dialog = user.WaitForWindow(kDialogCaption);
        // Without a dialog there is no window to act on, so the script ends here.
        if (dialog == nullptr) {
            return;
        }
        Check(GetWindow(dialog, GW_OWNER) == mainWindow, "the host's main window owns the dialog");
        CheckDialogShows(user, dialog,
                         {"0.100000", "10.000000", "1.000000", "1.000000", "1000.000000",
                          kDefaultCatalog, false, false, false, false, 0, 0});
        Check(!user.Checked(dialog, IDC_VARNOCK_LIGHT_FORMAT), "Varnock Light Format box is clear");
        user.Screenshot("dialog-102");

        // Both boxes start clear. This one click has to check both, and the click on Weld Vertices
        // after it has to change nothing. They are left on, and Run expects both stored as "TRUE"
        // after Cancel.
        user.Click(dialog, IDC_REMOVE_TVERTICES);
        Check(user.Checked(dialog, IDC_REMOVE_TVERTICES), "Remove T-Vertices checks");
        Check(user.Checked(dialog, IDC_WELD_VERTICES), "Remove T-Vertices checks Weld Vertices");
        user.Click(dialog, IDC_WELD_VERTICES);
        Check(user.Checked(dialog, IDC_WELD_VERTICES),
              "Weld Vertices stays checked while Remove T-Vertices is on");
        // Text that is not a number, typed into a dialog that will be cancelled: the stored weld
        // distance must stay "0.100000".
        user.Type(dialog, IDC_WELD_DISTANCE, "abc");
        user.Select(dialog, IDC_COORDINATE_SYSTEM, 2);

        // A click that waits would return only when the open-file dialog closes, and this thread
        // is the one that has to close it.
        user.Press(dialog, IDC_BROWSE);
        if (HWND open = user.WaitForOwnedDialog(dialog)) {
            const std::vector<std::string> types = user.ComboEntries(open, cmb1);
            // The list may be empty, so its size is tested before the first entry is read, both in
            // the condition and in the message.
            Check(
                !types.empty() && types[0] == "(.cxp)",
                "the open-file dialog offers (.cxp), got " + Quoted(types.empty() ? "" : types[0]));
            // The file name box: a combo box in the explorer style, an edit
            // box in the old one.
            const int nameBox = GetDlgItem(open, cmb13) != nullptr ? cmb13 : edt1;
            user.Type(open, nameBox, catalog);
            user.Press(open, IDOK);
            user.WaitGone(open);
        }
        // Compared without regard to case, as Windows file names are.
        const std::string chosen = user.Text(dialog, IDC_CXP_FILENAME);
        Check(lstrcmpiA(chosen.c_str(), catalog.c_str()) == 0,
              "the chosen catalog shows at once: " + Quoted(chosen));
        user.Press(dialog, IDCANCEL);
        user.WaitGone(dialog);
    });
    // RunExport has returned by now, so the export can no longer create either file.
    Check(!FileExists(output), "Cancel writes no file");
    Check(!FileExists(output + ".partial"), "Cancel leaves no partial file");
}

// For exports that must succeed, since the script expects the Results and success boxes. The check
// function may be null. It runs before the options are applied and so sees the dialog as the
// stored options filled it.
void ExportModel(plugin::SceneExport& exporter, scenereaders::MemoryScene& scene,
                 const std::string& output, const std::function<void(User&, HWND)>& check) {
    RunExport(exporter, scene, output, [&](User& user) {
        HWND dialog = user.WaitForWindow(kDialogCaption);
        if (dialog == nullptr) {
            return;
        }
        if (check) {
            check(user, dialog);
        }
        ApplyExportedOptions(user, dialog);
        user.Press(dialog, IDOK);
        // The boxes come only after the dialog has closed.
        user.WaitGone(dialog);
        AnswerExportBoxes(user);
    });
}

// Only the template comes from the plug-in. The procedure below belongs to the test, so this
// checks the list's style and the OK button, not the plug-in's own handling.
void CheckPortalErrorsDialog(HMODULE module) {
    testhost::BeginSection("dialog 110 shows its list in order");
    struct Messages {
        // A static member has the plain CALLBACK signature that DialogBoxParamA needs, and still
        // stays local to this check.
        static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wordParam, LPARAM) {
            if (message == WM_INITDIALOG) {
                for (const char* text : {"Portal: p3_4 could not find room 4",
                                         "Portal: a1_2 not contained in room 1"}) {
                    // "p3_4" is added before "a1_2" on purpose: a list with the sorting style
                    // would show "a1_2" first and fail the comparison in the script.
                    SendDlgItemMessageA(dialog, IDC_PORTAL_ERROR_LIST, LB_ADDSTRING, 0,
                                        reinterpret_cast<LPARAM>(text));
                }
                // TRUE lets the system put the focus on the first control.
                return TRUE;
            }
            if (message == WM_COMMAND && LOWORD(wordParam) == IDOK) {
                EndDialog(dialog, IDOK);
            }
            return FALSE;
        }
    };
    // DialogBoxParamA returns the number given to EndDialog. Its failure results, 0 and -1, both
    // differ from IDOK, so a dialog that never opened fails the check as well.
    INT_PTR result = 0;
    testhost::WithUser(
        [](User& user) {
            HWND dialog = user.WaitForWindow("Portal Errors");
            if (dialog == nullptr) {
                return;
            }
            const std::vector<std::string> expected = {"Portal: p3_4 could not find room 4",
                                                       "Portal: a1_2 not contained in room 1"};
            Check(user.ListEntries(dialog, IDC_PORTAL_ERROR_LIST) == expected,
                  "the messages keep their order");
            user.Screenshot("dialog-110");
            user.Press(dialog, IDOK);
            user.WaitGone(dialog);
        },
        [&] {
            result = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_PORTAL_ERRORS), mainWindow,
                                     Messages::Procedure, 0);
        });
    CheckNumber(result, IDOK, "OK closes it");
}

// The order is fixed: the window before any export, the empty registry before the first dialog,
// and each registry check straight after the export whose stored options it expects. A new export
// placed in between changes what the following checks find.
int Run(const Setup& setup) {
    CreateMainWindow();
    // ExportDebug.txt is looked for here at the end. Relative paths used from now on start in this
    // folder, so the arguments should be absolute: a work folder given as "out" would be sought as
    // "out\out".
    SetCurrentDirectoryA(setup.work.c_str());
    // The result is ignored because on a first run there is no such key to delete.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Orvend");

    testhost::BeginSection("library entry");
    HMODULE module = LoadLibraryA(setup.plugin.c_str());
    // Every early return goes through Finish, so a run that is cut short still prints its count
    // and gives an exit code.
    if (!Check(module != nullptr, "the plug-in " + setup.plugin + " loads alone")) {
        return testhost::Finish();
    }
    CheckNumber(initCustomControlsCalls, 1, "InitCustomControls is called on load");
    Check(initCustomControlsModule == module, "InitCustomControls gets the module handle");

    plugin::ClassDescriptor* descriptor = CheckExports(module);
    if (descriptor == nullptr) {
        return testhost::Finish();
    }
    CheckDescriptor(*descriptor);
    // The exporter's code lives in the module, so this object has to be destroyed before the
    // library is freed. The same one serves all exports below.
    std::unique_ptr<plugin::SceneExport> exporter(descriptor->Create(0));
    if (!Check(exporter != nullptr, "the descriptor creates the exporter")) {
        return testhost::Finish();
    }
    CheckExporterSlots(*exporter);
    CheckStringTable(module);

    testhost::BeginSection("dialog templates");
    testhost::CheckDialogTemplates(module);
    testhost::BeginSection("cursors");
    testhost::CheckCursors(module);
    CheckPortalErrorsDialog(module);

    // A catalog that makes the crate's texture transparent, in Windows text.
    const std::string catalog = setup.work + "\\catalog.cxp";
    {
        // Binary mode writes the "\r\n" as it stands; text mode would make it "\r\r\n". The block
        // closes the file before the plug-in reads it.
        std::ofstream out(catalog, std::ios::binary);
        out << "material Textures\\Crate01.bmp\r\ncolorkey 255 0 255\r\nend\r\nend\r\n";
    }

    // All scenes are read before the first export, so an unreadable one stops the run before any
    // dialog opens.
    std::vector<std::unique_ptr<scenereaders::MemoryScene>> scenes;
    for (const std::string& path : setup.scenes) {
        scenes.push_back(LoadScene(path));
        if (!scenes.back()) {
            return testhost::Finish();
        }
    }
    if (!Check(!scenes.empty(), "there is a scene to export")) {
        return testhost::Finish();
    }

    ExportCancelled(*exporter, *scenes[0], setup, catalog);
    testhost::BeginSection("registry after the cancelled export");
    // Cancel keeps part of what was done in the dialog: both check boxes, list position 2 and the
    // catalog are stored, while "abc" has left the weld distance at its default.
    CheckRegistry({"0.100000", "10.000000", "TRUE", "TRUE", "1.000000", "1.000000", "1000.000000",
                   "FALSE", "FALSE", 2, 0, catalog});

    // A list index edited in the registry, outside the list: nothing is
    // selected, and it is kept.
    testhost::BeginSection("an index outside the list, cancelled");
    // The list has positions 0 to 3, so 7 selects nothing.
    StoreDword("Export Coordinates", 7);
    RunExport(*exporter, *scenes[0], setup.work + "\\cancelled.rob", [&](User& user) {
        HWND dialog = user.WaitForWindow(kDialogCaption);
        if (dialog == nullptr) {
            return;
        }
        CheckNumber(user.ListSelection(dialog, IDC_COORDINATE_SYSTEM), -1,
                    "Export Coordinate System selection");
        user.Press(dialog, IDCANCEL);
        user.WaitGone(dialog);
    });
    // The 7 has to survive the cancelled dialog unchanged, not turn into -1 or 0.
    CheckRegistry({"0.100000", "10.000000", "TRUE", "TRUE", "1.000000", "1.000000", "1000.000000",
                   "FALSE", "FALSE", 7, 0, catalog});

    // The next export starts from what the last one stored; its file name
    // in capitals is lowered whole.
    const std::string first = BaseName(setup.scenes[0]);
    std::string upper = first;
    // Only a to z are raised, so "crate_2" becomes "CRATE_2" and other characters stay as they
    // are.
    for (char& c : upper) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    testhost::BeginSection("second export reads the stored options, path in capitals");
    // Expects what the cancelled exports stored: both boxes on, the catalog from Browse, and no
    // coordinate selection because the 7 is still there.
    ExportModel(*exporter, *scenes[0], setup.work + "\\" + upper + ".QOB", [&](User& user, HWND d) {
        CheckDialogShows(user, d,
                         {"0.100000", "10.000000", "1.000000", "1.000000", "1000.000000", catalog,
                          true, true, false, false, -1, 0});
    });
    const std::string qob = setup.work + "\\" + first + ".qob";
    // The file is found whatever its case, so only the spelling returned shows that the name was
    // lowered. This needs the first scene's own file name to be in lower case already.
    CheckText(NameOnDisk(qob), first + ".qob", "the file is written under the lowered name");
    // Taken now because the loop below exports the same scene to the same path again.
    const std::string firstBytes = ReadBytes(qob);
    Check(!firstBytes.empty(), "the QOB file has content");

    testhost::BeginSection("registry after the model export");
    // The options ApplyExportedOptions set are now stored, and position 0 has replaced the 7. Snap
    // distance, lighting multiplier and minimum triangle area were not touched and keep their
    // defaults.
    CheckRegistry({"0.200000", "10.000000", "TRUE", "FALSE", "1.000000", "1.000000", "1.000000",
                   "FALSE", "TRUE", 0, 0, catalog});

    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const std::string name = BaseName(setup.scenes[i]);
        for (const char* kind : {"qob", "rob"}) {
            testhost::BeginSection("export " + name + "." + kind);
            const std::string output = setup.work + "\\" + name + "." + kind;
            // No check function is passed: the dialog now starts from the options of the previous
            // export, and they are simply applied again.
            ExportModel(*exporter, *scenes[i], output, nullptr);
            Check(FileExists(output) && !ReadBytes(output).empty(), output + " is written");
            Check(!FileExists(output + ".partial") && !TemporaryLeftIn(setup.work),
                  "no partial file stays beside it");
        }
    }
    // With ORVEND_SEED each export is seeded alike; the file above was
    // replaced by a new one with the same bytes.
    char seed[16];
    // The call returns the length of the value, so 0 means unset or empty. The seed itself is not
    // read here, and a value too long for the buffer still counts, as the call then returns the
    // size it needs.
    if (GetEnvironmentVariableA("ORVEND_SEED", seed, sizeof seed) > 0) {
        testhost::BeginSection("ORVEND_SEED makes every export of a run repeatable");
        Check(ReadBytes(qob) == firstBytes,
              "the second export of " + first + ".qob matches the first");
    }

    testhost::BeginSection("an output folder that does not exist");
    const std::string missing = setup.work + "\\missing\\" + first + ".rob";
    // The dialog is accepted with the stored options, which have welding on, so the Results box
    // still comes before the export reaches the file it cannot create.
    RunExport(*exporter, *scenes[0], missing, [&](User& user) {
        HWND dialog = user.WaitForWindow(kDialogCaption);
        if (dialog == nullptr) {
            return;
        }
        user.Press(dialog, IDOK);
        user.WaitGone(dialog);
        user.AnswerMessageBox("Results");
        HWND owner = nullptr;
        const std::string error = user.AnswerMessageBox(kBoxCaption, &owner);
        // "missing" is the folder in the output path, so finding it shows that the box names the
        // file. The second half is needed because the success box has the same caption.
        Check(error.find("missing") != std::string::npos &&
                  error.find("Scene exported successfully") == std::string::npos,
              "an error box names the file instead of success: " + Quoted(error));
        Check(owner == mainWindow, "the host's main window owns the error box");
    });
    Check(!FileExists(missing), "nothing is written");

    testhost::BeginSection("library unload");
    // Must come before FreeLibrary, since the destructor's code is in the module.
    exporter.reset();
    // Each WithUser call started a thread while the library was loaded, and Windows tells the
    // library's entry point of every new thread. The count must still be the 1 from loading.
    CheckNumber(initCustomControlsCalls, 1,
                "thread attaches call the entry point again without a second initialisation");
    Check(FreeLibrary(module) != FALSE, "the library unloads");
    // Read after the unload. An absent file gives an empty string, which fails the check below.
    const std::string log = ReadBytes(setup.work + "\\ExportDebug.txt");
    Check(log.find("Total PostProcessing() took ") != std::string::npos,
          "ExportDebug.txt in the current folder has the last export's timings");
    return testhost::Finish();
}

}  // namespace

// The host's control initialisation, which the plug-in looks up by name.
extern "C" __declspec(dllexport) void InitCustomControls(HINSTANCE module) {
    // C linkage keeps the exported name undecorated, so that a lookup by name finds it. Counting
    // the calls, rather than setting a flag, is what reveals a second initialisation.
    ++initCustomControlsCalls;
    initCustomControlsModule = module;
}

int main(int argc, char** argv) {
    Setup setup;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The option may stand anywhere among the arguments, and its folder is consumed with it.
        // As the very last argument, with no folder after it, it is taken as an ordinary argument
        // instead.
        if (args[i] == "--artefacts" && i + 1 < args.size()) {
            testhost::artefactsFolder = args[++i];
        } else if (setup.plugin.empty()) {
            // The first ordinary argument is the plug-in, the second the work folder, and all
            // later ones are scenes in the order given. The first scene serves the cancelled,
            // capital-letter and missing-folder exports.
            setup.plugin = args[i];
        } else if (setup.work.empty()) {
            setup.work = args[i];
        } else {
            setup.scenes.push_back(args[i]);
        }
    }
    if (setup.plugin.empty() || setup.work.empty() || setup.scenes.empty()) {
        std::fprintf(stderr,
                     "usage: orvend_plugin_host PLUGIN WORKFOLDER [--artefacts FOLDER] SCENE...\n");
        // Returned before Run, so neither the registry nor the work folder has been touched.
        return 2;
    }
    return Run(setup);
}
