// The export options: their registry form over a real settings store, and the
// options dialog run over the scripted dialog.
// One file: the store and the dialog cases share the scripted-dialog fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "options/options.h"
#include "platform/posix/posix.h"
#include "resources/resource_ids.h"
#include "test_support.h"

namespace {

using options::ExportOptions;
using options::exportOptions;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::WindowHandle;
using platform::posix::DialogAction;
using platform::posix::ScriptedDialog;
using platform::posix::SettingsStore;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Registry calls go to a settings store and dialog calls to a scripted
// dialog; every registry call is recorded so that the tests can see the order
// of the values and that each key is closed again.
class TestPlatform : public platform::Platform {
public:
    explicit TestPlatform(std::string settingsPath) : path(std::move(settingsPath)) {
        // path is ready because members are built before the constructor body runs.
        ReopenStore();
    }

    // A new store on the same file, as the next run would see it.
    void ReopenStore() { store = std::make_unique<SettingsStore>(path, diagnostics); }

    // The access and class name are recorded before the outcome is known, so refused calls appear
    // in the lists too. openKeys counts only keys that were really opened.
    bool CreateKey(RegistryRoot root, const char* keyPath, const char* className, unsigned access,
                   RegistryKey* key) override {
        accesses.push_back(access);
        classNames.emplace_back(className != nullptr ? className : "");
        // With failCreate set the store is not asked at all, so a test can make opening fail
        // without damaging the file.
        if (failCreate || !store->CreateKey(root, keyPath, className, access, key)) {
            return false;
        }
        ++openKeys;
        return true;
    }
    bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                    std::uint32_t* size) override {
        queried.emplace_back(name);
        return store->QueryValue(key, name, type, buffer, size);
    }
    bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                  std::uint32_t size) override {
        // Recorded even when failSet refuses the write. The list therefore shows attempts, and the
        // file shows what was kept.
        stored.emplace_back(name);
        return !failSet && store->SetValue(key, name, type, data, size);
    }
    void CloseKey(RegistryKey key) override {
        // Balances CreateKey. A positive count at the end of a test is a key left open, a negative
        // one a key closed without having been opened.
        --openKeys;
        store->CloseKey(key);
    }

    int ShowMessageBox(WindowHandle, const char*, const char*, unsigned) override { return 1; }
    // The script runs to its end inside this call. Meanwhile the dialog procedure calls back
    // through the control functions below, which lead to the same dialog object.
    std::intptr_t RunModalDialog(platform::ModuleHandle, int resourceId, WindowHandle,
                                 platform::DialogProc proc, std::intptr_t param) override {
        return dialog.Run(resourceId, proc, param);
    }
    void EndModalDialog(WindowHandle d, std::intptr_t result) override {
        dialog.EndDialog(d, result);
    }
    void SetControlText(WindowHandle d, int id, const char* text) override {
        dialog.SetControlText(d, id, text);
    }
    int GetControlText(WindowHandle d, int id, char* buffer, int size) override {
        return dialog.GetControlText(d, id, buffer, size);
    }
    void SetCheck(WindowHandle d, int id, bool checked) override {
        dialog.SetCheck(d, id, checked);
    }
    bool IsChecked(WindowHandle d, int id) override { return dialog.IsChecked(d, id); }
    void ListAddString(WindowHandle d, int id, const char* text) override {
        dialog.ListAddString(d, id, text);
    }
    void ListSetSelection(WindowHandle d, int id, int index) override {
        dialog.ListSetSelection(d, id, index);
    }
    int ListGetSelection(WindowHandle d, int id) override { return dialog.ListGetSelection(d, id); }
    bool ShowOpenFileDialog(WindowHandle, const char* filter, char* fileName,
                            std::uint32_t fileNameSize, const char* initialFolder,
                            const char* title, unsigned flags) override {
        // Counted and recorded before the script answers, so a test can check a request that was
        // then cancelled.
        ++openFileRequests;
        lastInitialFolder = initialFolder;
        lastTitle = title;
        lastFlags = flags;
        lastFileNameSize = fileNameSize;
        return dialog.ShowOpenFileDialog(filter, fileName, fileNameSize);
    }

    // From here on the functions only satisfy the interface: they do nothing and answer with zero
    // or null.
    void DebugOutput(const char*) override {}
    std::uint32_t MillisecondClock() override { return 0; }
    void SetResourceCursor(platform::ModuleHandle, int) override {}
    void SetWaitCursor() override {}
    int LoadResourceText(platform::ModuleHandle, unsigned, char*, int) override { return 0; }
    std::unique_ptr<platform::TemporaryFile> CreateTemporaryFile(const std::string&,
                                                                 std::string*) override {
        return nullptr;
    }
    std::unique_ptr<platform::WritableFile> OpenLogFile(const std::string&, std::string*) override {
        return nullptr;
    }

    std::string path;
    // Handed to each store as its place for messages, and declared before store so that it is
    // destroyed after it.
    std::ostringstream diagnostics;
    std::unique_ptr<SettingsStore> store;
    // An empty script that is not cancelled. Tests assign another one before they run a dialog.
    ScriptedDialog dialog{{}, false};

    bool failCreate = false;
    bool failSet = false;
    int openKeys = 0;
    std::vector<unsigned> accesses;
    std::vector<std::string> classNames;
    std::vector<std::string> queried;
    std::vector<std::string> stored;
    int openFileRequests = 0;
    // The starting values here differ from the null pointers and the zero flags that a test
    // expects, so a request that never arrived cannot pass for a correct one.
    const char* lastInitialFolder = "unset";
    const char* lastTitle = "unset";
    unsigned lastFlags = 99;
    std::uint32_t lastFileNameSize = 0;
};

// The stored values in their load and save order.
const std::vector<std::string> kValueOrder = {
    "Welding Distance",
    "T-Vertex Distance",
    "Weld Vertices?",
    "Remove t-vertices?",
    "Snap Distance",
    "Lighting Multiplier",
    "Geometry Voxel Size",
    "Snap To Grid?",
    "Clean vertex attributes?",
    "Export Coordinates",
    "Export Texture Coordinates",
    "CXP Filename",
};

// Both exportOptions and the installed platform are global, so each test sets them up and clears
// them again; values would otherwise leak into the next test.
class OptionsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        exportOptions = ExportOptions{};
        platform::Install(&services);
    }
    void TearDown() override {
        // The platform object is a member of this fixture and is destroyed with it, so the global
        // pointer must be dropped first.
        platform::Install(nullptr);
        exportOptions = ExportOptions{};
    }

    // A store holding the exporter key with these value lines.
    void WriteStore(const std::vector<std::string>& valueLines) {
        // Lines are written as given, so callers supply the registry file syntax including quotes.
        // Only the file changes; callers then use ReopenStore() to read it afresh.
        std::string text =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]\r\n";
        for (const std::string& line : valueLines) {
            text += line + "\r\n";
        }
        WriteFile(path, text);
    }

    // The raw stored data of an exporter value, as a fresh store reads it.
    std::string StoredData(const char* name) {
        // Messages of this second store go to a throwaway stream, so they do not disturb tests
        // that count the lines in services.diagnostics.
        std::ostringstream ignored;
        SettingsStore fresh(path, ignored);
        RegistryKey key = nullptr;
        if (!fresh.CreateKey(RegistryRoot::LocalMachine, options::kOptionsKeyPath, "",
                             platform::kQueryValue, &key)) {
            return "<no key>";
        }
        char buffer[1024];
        // Holds the buffer's capacity going in and the number of stored bytes coming out. For text
        // written by the options code that number includes the closing NUL.
        std::uint32_t size = sizeof buffer;
        RegistryType type{};
        const bool found = fresh.QueryValue(key, name, &type, buffer, &size);
        fresh.CloseKey(key);
        // The marker texts tell a missing value from a missing key in a failure message, and
        // neither can be taken for empty data.
        return found ? std::string(buffer, size) : "<missing>";
    }

    // The next three members depend on this order: the path is made from the directory, and the
    // platform opens its store on the path.
    TempDir dir;
    std::string path = dir.File("settings.reg");
    TestPlatform services{path};
    options::RegistryStore registry;
};

// Built by count, because appending the literal "\0" would add nothing: it reads as an empty C
// string.
std::string WithNul(const std::string& text) { return text + std::string(1, '\0'); }

// --- Registry form -----------------------------------------------------------

class OptionsPersistence : public OptionsFixture {};

// The file does not exist yet. Each value is therefore looked up, found missing, set to its
// default and written, and the load still counts as successful.
TEST_F(OptionsPersistence, FirstLoadStoresEveryDefaultInOrder) {
    EXPECT_TRUE(options::LoadOptions(registry));

    const ExportOptions& o = exportOptions;
    EXPECT_EQ(o.weldDistance, 0.1f);
    // A new ExportOptions holds 1.0 here, and true for the welding and cleaning switches. The
    // defaults of the load differ, so these checks show that the load replaced them.
    EXPECT_EQ(o.tVertexDistance, 10.0f);
    EXPECT_FALSE(o.weldVertices);
    EXPECT_FALSE(o.removeTVertices);
    EXPECT_EQ(o.snapDistance, 1.0f);
    EXPECT_EQ(o.lightingMultiplier, 1.0f);
    EXPECT_EQ(o.voxelSize, 1000.0f);
    EXPECT_FALSE(o.snapToGrid);
    EXPECT_FALSE(o.cleanVertexAttributes);
    EXPECT_EQ(o.coordinateSystem, 0);
    EXPECT_EQ(o.textureCoordinates, 0);
    EXPECT_EQ(o.cxpFilename, "C:\\Develop\\Orvend\\release\\data\\textures\\orvend.cxp");

    // The same names in the same order in both lists: a missing value is stored under the name it
    // was asked for.
    EXPECT_EQ(services.queried, kValueOrder);
    EXPECT_EQ(services.stored, kValueOrder);
    // Floats are stored as text with six decimals, switches as TRUE or FALSE, and the two list
    // choices as dwords. Parent keys get sections of their own, and backslashes inside values are
    // doubled.
    EXPECT_EQ(ReadFile(path),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Orvend]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock]\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]\r\n"
              "\"Welding Distance\"=\"0.100000\"\r\n"
              "\"T-Vertex Distance\"=\"10.000000\"\r\n"
              "\"Weld Vertices?\"=\"FALSE\"\r\n"
              "\"Remove t-vertices?\"=\"FALSE\"\r\n"
              "\"Snap Distance\"=\"1.000000\"\r\n"
              "\"Lighting Multiplier\"=\"1.000000\"\r\n"
              "\"Geometry Voxel Size\"=\"1000.000000\"\r\n"
              "\"Snap To Grid?\"=\"FALSE\"\r\n"
              "\"Clean vertex attributes?\"=\"FALSE\"\r\n"
              "\"Export Coordinates\"=dword:00000000\r\n"
              "\"Export Texture Coordinates\"=dword:00000000\r\n"
              "\"CXP Filename\"=\"C:\\\\Develop\\\\Orvend\\\\release\\\\data\\\\textures\\\\"
              "orvend.cxp\"\r\n\r\n");

    // Each read opened its own key for query and set, with the class string,
    // and closed it.
    EXPECT_EQ(services.accesses,
              std::vector<unsigned>(12, platform::kQueryValue | platform::kSetValue));
    // Twelve is the length of kValueOrder. Adding an option means changing both counts here and
    // the list.
    EXPECT_EQ(services.classNames, std::vector<std::string>(12, "Varnock Values"));
    EXPECT_EQ(services.openKeys, 0);
}

TEST_F(OptionsPersistence, SaveWritesTheSameValuesInOrderAndLoadReadsThemBack) {
    ExportOptions& o = exportOptions;
    // A new ExportOptions has true here, so reading back false after the reset further down proves
    // that the stored value was used.
    o.weldVertices = false;
    // The float values in this test have few decimals and exact binary forms, so six-decimal text
    // brings them back unchanged.
    o.weldDistance = 0.25f;
    o.removeTVertices = true;
    o.tVertexDistance = 3.5f;
    o.snapToGrid = true;
    o.snapDistance = 2.0f;
    o.cleanVertexAttributes = false;
    o.lightingMultiplier = 0.5f;
    o.voxelSize = 250.0f;
    o.coordinateSystem = 3;
    o.textureCoordinates = 2;
    o.cxpFilename = "D:\\levels\\materials.cxp";
    o.varnockLightFormat = true;
    options::SaveOptions(registry);

    EXPECT_EQ(services.stored, kValueOrder);
    // Saving asks for set access alone, unlike loading, which may have to store a default.
    EXPECT_EQ(services.accesses, std::vector<unsigned>(12, platform::kSetValue));
    EXPECT_EQ(services.openKeys, 0);
    EXPECT_EQ(StoredData("Welding Distance"), WithNul("0.250000"));
    EXPECT_EQ(StoredData("Remove t-vertices?"), WithNul("TRUE"));
    // The length is given because the bytes contain NULs. The lowest byte comes first, so 3 is
    // stored as 03 00 00 00.
    EXPECT_EQ(StoredData("Export Coordinates"), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(ReadFile(path).find("Light Format"), std::string::npos) << "never stored";

    // o is a reference to exportOptions, so a real copy has to be taken before the next line
    // resets it.
    const ExportOptions saved = o;
    exportOptions = ExportOptions{};
    // The reset clears this switch. Setting it again shows that the load does not touch it.
    exportOptions.varnockLightFormat = true;
    // Drops the names recorded by the save, so anything listed afterwards was written by the load.
    services.stored.clear();
    EXPECT_TRUE(options::LoadOptions(registry));
    EXPECT_TRUE(services.stored.empty()) << "nothing was missing";
    EXPECT_EQ(o.weldVertices, saved.weldVertices);
    EXPECT_EQ(o.weldDistance, saved.weldDistance);
    EXPECT_EQ(o.removeTVertices, saved.removeTVertices);
    EXPECT_EQ(o.tVertexDistance, saved.tVertexDistance);
    EXPECT_EQ(o.snapToGrid, saved.snapToGrid);
    EXPECT_EQ(o.snapDistance, saved.snapDistance);
    EXPECT_EQ(o.cleanVertexAttributes, saved.cleanVertexAttributes);
    EXPECT_EQ(o.lightingMultiplier, saved.lightingMultiplier);
    EXPECT_EQ(o.voxelSize, saved.voxelSize);
    EXPECT_EQ(o.coordinateSystem, saved.coordinateSystem);
    EXPECT_EQ(o.textureCoordinates, saved.textureCoordinates);
    EXPECT_EQ(o.cxpFilename, saved.cxpFilename);
    EXPECT_TRUE(o.varnockLightFormat) << "kept in memory, not loaded";
}

TEST_F(OptionsPersistence, UnusableStoreKeepsOptionsEmptiesCatalogAndIsLeftAlone) {
    // A value line that stands before any key header, which makes the store refuse the whole file.
    const std::string damaged = "Windows Registry Editor Version 5.00\r\n\"Stray\"=\"x\"\r\n";
    WriteFile(path, damaged);
    exportOptions.weldDistance = 0.75f;
    exportOptions.coordinateSystem = 2;

    EXPECT_FALSE(options::LoadOptions(registry));
    EXPECT_EQ(exportOptions.weldDistance, 0.75f);
    // This and the two switches below still hold what a new ExportOptions has. The load defaults
    // of 10.0 and false were not applied either.
    EXPECT_EQ(exportOptions.tVertexDistance, 1.0f);
    EXPECT_TRUE(exportOptions.weldVertices);
    EXPECT_TRUE(exportOptions.cleanVertexAttributes);
    EXPECT_EQ(exportOptions.coordinateSystem, 2);
    // The one option that does change on a failed load; the others keep what they had.
    EXPECT_EQ(exportOptions.cxpFilename, "") << "so the catalog load fails and says so";

    options::SaveOptions(registry);
    // Saving must not replace a file that could not be read, or the user's other settings in it
    // would be lost.
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_EQ(services.openKeys, 0);
    const std::string said = services.diagnostics.str();
    // One message line covers both the load and the save; the store does not repeat it for each
    // value.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Exercises the typed reads and writes one value at a time, without going through LoadOptions or
// SaveOptions.
class RegistryStoreTest : public OptionsFixture {};

TEST_F(RegistryStoreTest, BoolTextIsReadWithoutCase) {
    struct Case {
        const char* stored;
        bool fromFalse;  // result when the option was false
        bool fromTrue;   // result when it was true
    };
    // Text that is neither TRUE nor FALSE leaves the option as it was, which is why its rows show
    // false and then true. Surrounding spaces are not trimmed.
    const Case cases[] = {
        {"TRUE", true, true},    {"true", true, true},    {"tRuE", true, true},
        {"FALSE", false, false}, {"False", false, false}, {"yes", false, true},
        {"1", false, true},      {"", false, true},       {" TRUE", false, true},
    };
    for (const Case& c : cases) {
        WriteStore({std::string("\"Weld Vertices?\"=\"") + c.stored + "\""});
        // Both starting values are needed: with only one, "left alone" could not be told from
        // "read as that value".
        for (const bool initial : {false, true}) {
            services.ReopenStore();
            bool value = initial;
            // Unknown text still counts as a successful read. The default of false is not used for
            // it, or "yes" would turn an initial true into false.
            EXPECT_TRUE(
                registry.ReadBool(options::kOptionsKeyPath, "Weld Vertices?", value, false));
            EXPECT_EQ(value, initial ? c.fromTrue : c.fromFalse) << '"' << c.stored << '"';
        }
    }
}

TEST_F(RegistryStoreTest, FloatTextIsReadAsItsLeadingNumber) {
    struct Case {
        const char* stored;
        float expected;
    };
    // Leading blanks are skipped and text after the number is ignored. Text without a number gives
    // 0, not the default of 1.0, because the value itself was found.
    const Case cases[] = {
        {"0.100000", 0.1f},
        {"2.5", 2.5f},
        {"  \t3.25xyz", 3.25f},
        {"-7", -7.0f},
        {"1e2", 100.0f},
        {"abc", 0.0f},
        {"", 0.0f},
        // Past the float range the value becomes infinite, as IEEE rounding
        // gives; just above the largest float it still rounds down to it.
        {"1e40", kInf},
        {"-1e40", -kInf},
        {"1e999", kInf},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"3.4028236e38", kInf},
        {"1e-50", 0.0f},
    };
    for (const Case& c : cases) {
        WriteStore({std::string("\"Snap Distance\"=\"") + c.stored + "\""});
        services.ReopenStore();
        // No case expects 123, so a read that left the variable untouched would show.
        float value = 123.0f;
        EXPECT_TRUE(registry.ReadFloat(options::kOptionsKeyPath, "Snap Distance", value, 1.0f));
        EXPECT_EQ(value, c.expected) << '"' << c.stored << '"';
    }
}

// Converting a double outside the float range is undefined in C++, so the edge cases are pinned
// down here. No fixture is needed, since these functions use neither the store nor the platform.
TEST(OptionsNumbers, NarrowingRoundsLikeIeeeAndKeepsNan) {
    const double largest = std::numeric_limits<float>::max();
    EXPECT_EQ(options::NarrowToFloat(0.1), 0.1f);
    EXPECT_EQ(options::NarrowToFloat(largest), std::numeric_limits<float>::max());
    // The last double below the halfway point between the largest float and 2^128, so it still
    // rounds down.
    EXPECT_EQ(options::NarrowToFloat(0x1.fffffefffffffp127), std::numeric_limits<float>::max());
    // Exactly halfway. The largest float has an odd last bit, so the tie goes up to 2^128, which a
    // float can only show as infinity.
    EXPECT_EQ(options::NarrowToFloat(0x1.ffffffp127), kInf) << "the tie rounds to even";
    EXPECT_EQ(options::NarrowToFloat(-0x1.ffffffp127), -kInf);
    EXPECT_EQ(options::NarrowToFloat(std::numeric_limits<double>::max()), kInf);
    EXPECT_EQ(options::NarrowToFloat(-std::numeric_limits<double>::infinity()), -kInf);
    EXPECT_TRUE(std::isnan(options::NarrowToFloat(std::numeric_limits<double>::quiet_NaN())));
    // Null is accepted and read like text without a number.
    EXPECT_EQ(options::ParseFloatText(nullptr), 0.0f);
}

// Six decimals set the limit of what a saved float can hold: 0.0000004 prints as 0.000000, so a
// tiny distance comes back as exactly 0 in the next session.
TEST_F(RegistryStoreTest, TinyWeldDistanceIsStoredAsZero) {
    ASSERT_TRUE(registry.WriteFloat(options::kOptionsKeyPath, "Welding Distance", 0.0000004f));
    EXPECT_EQ(StoredData("Welding Distance"), WithNul("0.000000"));
    float value = 1.0f;
    ASSERT_TRUE(registry.ReadFloat(options::kOptionsKeyPath, "Welding Distance", value, 0.1f));
    // The stored zero is a value like any other, so the default of 0.1 does not step in.
    EXPECT_EQ(value, 0.0f);
}

TEST_F(RegistryStoreTest, DwordIsReadAsTheBytesStored) {
    struct Case {
        const char* line;
        std::int32_t expected;
        bool replacedByDefault;
    };
    // Bytes are taken lowest first and missing high bytes are zero: "A" is 41 00 and gives 0x41,
    // while "123" with its NUL is 31 32 33 00 and gives 0x00333231.
    const Case cases[] = {
        {"\"Export Coordinates\"=dword:00000007", 7, false},
        {"\"Export Coordinates\"=dword:ffffffff", -1, false},
        // Another type is not examined: its bytes are the value.
        {"\"Export Coordinates\"=\"A\"", 0x41, false},
        {"\"Export Coordinates\"=hex:01,02", 0x0201, false},
        // Larger than four bytes counts as missing.
        {"\"Export Coordinates\"=hex:01,02,03,04,05", 5, true},
        {"\"Export Coordinates\"=\"123\"", 0x00333231, false},
        {"\"Export Coordinates\"=\"1234\"", 5, true},  // five bytes with the NUL
        {"\"Other\"=dword:00000001", 5, true},
    };
    for (const Case& c : cases) {
        WriteStore({c.line});
        services.ReopenStore();
        // Neither a stored value nor the default of 5, and not zero, so leftovers of it in the
        // upper bytes of a short value would be noticed.
        std::int32_t value = 99;
        EXPECT_TRUE(registry.ReadDword(options::kOptionsKeyPath, "Export Coordinates", value, 5));
        EXPECT_EQ(value, c.expected) << c.line;
        if (c.replacedByDefault) {
            // The default is written back as well, so an oversized value is overwritten in the
            // store and not just ignored for this run.
            EXPECT_EQ(StoredData("Export Coordinates"), std::string("\x05\0\0\0", 4)) << c.line;
        }
    }
}

TEST_F(RegistryStoreTest, TextLargerThanTheBufferIsReplacedByTheDefault) {
    struct Case {
        std::string line;
        std::string expected;
        bool replaced;
    };
    // With the closing NUL this takes exactly 256 bytes and fits. One character more makes 257,
    // which is refused as a whole instead of being cut.
    const std::string chars255(255, 'a');
    const std::string chars256(256, 'b');
    std::string hex256;  // 256 bytes of REG_SZ without a NUL: fills the buffer
    for (int i = 0; i < 256; ++i) {
        // 0x63 is 'c', the character expected 256 times for this case.
        hex256 += i == 0 ? "63" : ",63";
    }
    // The hex(1) form is text given as raw bytes, which allows data that a quoted string cannot
    // express. The last case has a NUL in the middle, and reading stops there with "a".
    const Case cases[] = {
        {"\"CXP Filename\"=\"" + chars255 + "\"", chars255, false},
        {"\"CXP Filename\"=\"" + chars256 + "\"", "default.cxp", true},
        {"\"CXP Filename\"=hex(1):" + hex256, std::string(256, 'c'), false},
        {"\"CXP Filename\"=hex(1):61,00,62,00", "a", false},
    };
    for (const Case& c : cases) {
        WriteStore({c.line});
        services.ReopenStore();
        support::String value;
        EXPECT_TRUE(
            registry.ReadString(options::kOptionsKeyPath, "CXP Filename", value, "default.cxp"));
        EXPECT_EQ(std::string(value.Text()), c.expected);
        if (c.replaced) {
            EXPECT_EQ(StoredData("CXP Filename"), WithNul("default.cxp"));
        }
    }
}

TEST_F(RegistryStoreTest, FailedAccessLeavesTheValueAndClosesTheKey) {
    // Storing the default fails, then opening fails: out stays as it was.
    for (const bool openFails : {false, true}) {
        // One kind of failure per round. In the first the key opens and must be closed again; in
        // the second nothing was opened, so nothing may be closed.
        services.failSet = !openFails;
        services.failCreate = openFails;
        // The starting values differ from the defaults passed below, so a default that was applied
        // despite the failure would show.
        float f = 4.0f;
        std::int32_t d = 4;
        support::String s("kept");
        bool b = true;
        EXPECT_FALSE(registry.ReadFloat(options::kOptionsKeyPath, "F", f, 1.0f));
        EXPECT_FALSE(registry.ReadDword(options::kOptionsKeyPath, "D", d, 1));
        EXPECT_FALSE(registry.ReadString(options::kOptionsKeyPath, "S", s, "default"));
        EXPECT_FALSE(registry.ReadBool(options::kOptionsKeyPath, "B", b, false));
        EXPECT_EQ(f, 4.0f);
        EXPECT_EQ(d, 4);
        EXPECT_EQ(s, "kept");
        EXPECT_TRUE(b);
        EXPECT_FALSE(registry.WriteFloat(options::kOptionsKeyPath, "F", 2.0f));
        EXPECT_FALSE(registry.WriteDword(options::kOptionsKeyPath, "D", 2));
        EXPECT_FALSE(registry.WriteString(options::kOptionsKeyPath, "S", "x"));
        EXPECT_FALSE(registry.WriteBool(options::kOptionsKeyPath, "B", true));
        // Covers the four reads and four writes of this round, each of which has to release its
        // key on the failing path too.
        EXPECT_EQ(services.openKeys, 0);
    }
}

// --- The dialog --------------------------------------------------------------

DialogAction Check(int id, bool checked) {
    // The maker functions here fill in the kind, the control and the one field that the action
    // needs; the rest keep their initial values.
    DialogAction a;
    a.kind = DialogAction::Kind::Check;
    a.control = id;
    a.checked = checked;
    return a;
}
DialogAction Type(int id, const std::string& text) {
    DialogAction a;
    a.kind = DialogAction::Kind::Type;
    a.control = id;
    a.text = text;
    return a;
}
// The index counts from 0. One outside the list is allowed and clears the selection, as a later
// test shows.
DialogAction Select(int id, int index) {
    DialogAction a;
    a.kind = DialogAction::Kind::Select;
    a.control = id;
    a.index = index;
    return a;
}
// Stands for two steps: pressing the browse button, and the file that the open-file dialog then
// answers with.
DialogAction Browse(const std::string& file) {
    DialogAction a;
    a.kind = DialogAction::Kind::Browse;
    a.control = IDC_BROWSE;
    a.text = file;
    return a;
}

class OptionsDialogTest : public OptionsFixture {
protected:
    // Gives 1 when the dialog is confirmed and 0 when it is cancelled. exportOptions is not reset
    // in between, so a second run in one test starts from what the first one left.
    std::intptr_t RunDialog(std::vector<DialogAction> actions, bool cancel = false) {
        // A new object for each run, so controls start empty and whatever they show was put there
        // by the dialog procedure or the script.
        services.dialog = ScriptedDialog(std::move(actions), cancel);
        return platform::Current().RunModalDialog(nullptr, IDD_EXPORT_OPTIONS, nullptr,
                                                  options::OptionsDialog, 0);
    }
    // What a control shows after the dialog closed.
    std::string BoxText(int id) {
        // The scripted dialog keeps its controls after closing, so their last state can be read
        // until the next RunDialog().
        char text[512];
        services.dialog.GetControlText(nullptr, id, text, sizeof text);
        return text;
    }
    bool Checked(int id) { return services.dialog.IsChecked(nullptr, id); }
    int Selection(int id) { return services.dialog.ListGetSelection(nullptr, id); }
};

TEST_F(OptionsDialogTest, OpensShowingTheLoadedOptions) {
    // The values come from an empty store here, so the boxes must show the load defaults.
    ASSERT_TRUE(options::LoadOptions(registry));
    EXPECT_EQ(RunDialog({}), 1);

    EXPECT_EQ(BoxText(IDC_WELD_DISTANCE), "0.100000");
    EXPECT_EQ(BoxText(IDC_TVERTEX_DISTANCE), "10.000000");
    EXPECT_EQ(BoxText(IDC_SNAP_DISTANCE), "1.000000");
    EXPECT_EQ(BoxText(IDC_LIGHTING_MULTIPLIER), "1.000000");
    EXPECT_EQ(BoxText(IDC_VOXEL_SIZE), "1000.000000");
    // The path appears as it is in memory; the doubled backslashes belong to the settings file
    // only.
    EXPECT_EQ(BoxText(IDC_CXP_FILENAME), options::kDefaultCatalogPath);
    for (int box : {IDC_WELD_VERTICES, IDC_REMOVE_TVERTICES, IDC_SNAP_TO_GRID, IDC_CLEAN_ATTRIBUTES,
                    IDC_VARNOCK_LIGHT_FORMAT}) {
        EXPECT_FALSE(Checked(box)) << box;
    }
    EXPECT_EQ(Selection(IDC_COORDINATE_SYSTEM), 0);
    EXPECT_EQ(Selection(IDC_TEXTURE_COORDINATES), 0);

    // Unchanged boxes read back unchanged.
    EXPECT_EQ(exportOptions.weldDistance, 0.1f);
    EXPECT_EQ(exportOptions.voxelSize, 1000.0f);
    EXPECT_EQ(exportOptions.cxpFilename, options::kDefaultCatalogPath);
}

TEST_F(OptionsDialogTest, ListsHoldTheTablesAndShowOnlyIndicesInside) {
    // The position in these tables is the number kept in the options and the store, so reordering
    // entries would change the meaning of saved settings.
    const std::vector<std::string> coordinates = {"Left-handed ( varnock )", "Right-handed",
                                                  "3D Studio Max", "Inverse 3D Studio Max"};
    const std::vector<std::string> textures = {"Invert Y ( varnock )", "Invert X", "Invert X & Y",
                                               "3D Studio Max"};
    // Stops the test before the loop reads entries that a shorter table would not have.
    ASSERT_EQ(options::coordinateSystemEntries.count, 4);
    ASSERT_EQ(options::textureCoordinateEntries.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(options::coordinateSystemEntries.entries[i], coordinates[i]);
        EXPECT_EQ(options::textureCoordinateEntries.entries[i], textures[i]);
    }

    struct Case {
        std::int32_t stored;
        int shown;
    };
    // 3 is the last valid index and 4 the first one past it. Anything outside 0 to 3, negative or
    // huge, is shown as no selection, which reads back as -1.
    const Case cases[] = {{0, 0}, {3, 3}, {4, -1}, {7, -1}, {-1, -1}, {0x7fffffff, -1}};
    for (const Case& c : cases) {
        exportOptions.coordinateSystem = c.stored;
        exportOptions.textureCoordinates = c.stored;
        EXPECT_EQ(RunDialog({}), 1);
        EXPECT_EQ(Selection(IDC_COORDINATE_SYSTEM), c.shown) << c.stored;
        EXPECT_EQ(Selection(IDC_TEXTURE_COORDINATES), c.shown) << c.stored;
        // OK without touching the lists keeps what was stored.
        EXPECT_EQ(exportOptions.coordinateSystem, c.stored);
        // An empty selection must not be written back as -1, or a stored 7 would be lost by merely
        // confirming the dialog.
        EXPECT_EQ(exportOptions.textureCoordinates, c.stored);
    }

    EXPECT_EQ(RunDialog({Select(IDC_COORDINATE_SYSTEM, 2), Select(IDC_TEXTURE_COORDINATES, 3)}), 1);
    EXPECT_EQ(exportOptions.coordinateSystem, 2);
    EXPECT_EQ(exportOptions.textureCoordinates, 3);
}

TEST_F(OptionsDialogTest, OkReadsEachEditBoxAsItsLeadingNumber) {
    struct Case {
        std::string typed;
        float expected;
    };
    // Text without a number counts as 0 and does not restore the old value. "1e999" is too large
    // even for a double, while "-1e39" only exceeds the float range.
    const Case cases[] = {
        {"abc", 0.0f},
        {"", 0.0f},
        {"2.5", 2.5f},
        {"  3.5e1xyz", 35.0f},
        {"-0.25", -0.25f},
        {"1e999", kInf},
        {"-1e39", -kInf},
        // Only the first 255 characters are read.
        {std::string(255, ' ') + "5", 0.0f},
        {std::string(254, ' ') + "5", 5.0f},
    };
    for (const Case& c : cases) {
        // Only this box is typed into; the other options pass through the dialog with the values
        // they had.
        EXPECT_EQ(RunDialog({Type(IDC_WELD_DISTANCE, c.typed)}), 1);
        EXPECT_EQ(exportOptions.weldDistance, c.expected) << '"' << c.typed << '"';
    }

    // Each box goes to its own option.
    EXPECT_EQ(RunDialog({Type(IDC_WELD_DISTANCE, "1"), Type(IDC_TVERTEX_DISTANCE, "7"),
                         Type(IDC_SNAP_DISTANCE, "2.5"), Type(IDC_LIGHTING_MULTIPLIER, "4"),
                         Type(IDC_VOXEL_SIZE, "500")}),
              1);
    // The five typed numbers all differ, so two boxes mixed up with each other would be seen.
    EXPECT_EQ(exportOptions.weldDistance, 1.0f);
    EXPECT_EQ(exportOptions.tVertexDistance, 7.0f);
    EXPECT_EQ(exportOptions.snapDistance, 2.5f);
    EXPECT_EQ(exportOptions.lightingMultiplier, 4.0f);
    EXPECT_EQ(exportOptions.voxelSize, 500.0f);
}

TEST_F(OptionsDialogTest, TVertexRemovalKeepsWeldingOn) {
    exportOptions.weldVertices = false;
    // The order matters: switching removal on also switches welding on, and the click that follows
    // tries to take welding away while removal still needs it.
    EXPECT_EQ(RunDialog({Check(IDC_REMOVE_TVERTICES, true), Check(IDC_WELD_VERTICES, false)}), 1);
    EXPECT_TRUE(exportOptions.removeTVertices);
    EXPECT_TRUE(exportOptions.weldVertices);
    // The box has to follow the option; otherwise it would show welding off while the export
    // welds.
    EXPECT_TRUE(Checked(IDC_WELD_VERTICES));

    // With removal off again, welding can be switched off.
    EXPECT_EQ(RunDialog({Check(IDC_REMOVE_TVERTICES, false), Check(IDC_WELD_VERTICES, false)}), 1);
    // Removal was cleared first in the script, so nothing forced welding back on when its box was
    // cleared next.
    EXPECT_FALSE(exportOptions.removeTVertices);
    EXPECT_FALSE(exportOptions.weldVertices);
    EXPECT_FALSE(Checked(IDC_WELD_VERTICES));
}

// Edit boxes are read only on OK. Check boxes, lists and the browse button write to the options as
// soon as they are used, and a cancel does not take that back.
TEST_F(OptionsDialogTest, CancelDiscardsOnlyTheEditBoxes) {
    ASSERT_TRUE(options::LoadOptions(registry));
    // The load sets this to false, so it is turned on here to make the later click a real change.
    exportOptions.cleanVertexAttributes = true;
    EXPECT_EQ(RunDialog({Type(IDC_WELD_DISTANCE, "9"), Type(IDC_VOXEL_SIZE, "9"),
                         Check(IDC_CLEAN_ATTRIBUTES, false), Check(IDC_SNAP_TO_GRID, true),
                         Check(IDC_VARNOCK_LIGHT_FORMAT, true), Select(IDC_COORDINATE_SYSTEM, 1),
                         Browse("/data/new.cxp")},
                        /*cancel=*/true),
              0);
    // The typed 9 is gone and the loaded value is still there; the same holds for the voxel size.
    EXPECT_EQ(exportOptions.weldDistance, 0.1f);
    EXPECT_EQ(exportOptions.voxelSize, 1000.0f);
    EXPECT_FALSE(exportOptions.cleanVertexAttributes);
    EXPECT_TRUE(exportOptions.snapToGrid);
    EXPECT_TRUE(exportOptions.varnockLightFormat);
    EXPECT_EQ(exportOptions.coordinateSystem, 1);
    EXPECT_EQ(exportOptions.cxpFilename, "/data/new.cxp");

    // The export command stores them after a cancel too.
    options::SaveOptions(registry);
    // The store receives whatever is in memory, so the changes made by clicks become permanent
    // although the user cancelled.
    EXPECT_EQ(StoredData("Clean vertex attributes?"), WithNul("FALSE"));
    EXPECT_EQ(StoredData("Snap To Grid?"), WithNul("TRUE"));
    EXPECT_EQ(StoredData("CXP Filename"), WithNul("/data/new.cxp"));
    EXPECT_EQ(StoredData("Welding Distance"), WithNul("0.100000"));
}

// The one check box whose option is not in the store, so it is tested in memory only.
TEST_F(OptionsDialogTest, LightFormatBoxShowsAndSetsItsOption) {
    exportOptions.varnockLightFormat = true;
    EXPECT_EQ(RunDialog({}), 1);
    EXPECT_TRUE(Checked(IDC_VARNOCK_LIGHT_FORMAT));
    EXPECT_EQ(RunDialog({Check(IDC_VARNOCK_LIGHT_FORMAT, false)}), 1);
    EXPECT_FALSE(exportOptions.varnockLightFormat);
}

TEST_F(OptionsDialogTest, BrowseAsksForCatalogsAndShowsTheChoice) {
    const std::string chosen = "/data/levels/bridge.cxp";
    EXPECT_EQ(RunDialog({Browse(chosen)}), 1);
    EXPECT_EQ(services.openFileRequests, 1);
    // A filter is a label and a pattern, each closed by a NUL: 6 + 1 + 5 + 1 = 13 bytes. The
    // length is passed because a plain literal would end at the first NUL.
    EXPECT_EQ(services.dialog.LastFilter(), std::string("(.cxp)\0*.cxp\0", 13));
    // With no folder and no title to suggest, null is passed and not an empty text.
    EXPECT_EQ(services.lastInitialFolder, nullptr);
    EXPECT_EQ(services.lastTitle, nullptr);
    EXPECT_EQ(services.lastFlags, 0u);
    EXPECT_EQ(services.lastFileNameSize, 255u);
    EXPECT_EQ(BoxText(IDC_CXP_FILENAME), chosen);
    EXPECT_EQ(exportOptions.cxpFilename, chosen);

    // The longest path that fits the 255-character buffer, then one that does
    // not: a path cut short would name another file, so it is refused.
    const std::string longest = "/" + std::string(249, 'd') + ".cxp";
    EXPECT_EQ(RunDialog({Browse(longest)}), 1);
    EXPECT_EQ(exportOptions.cxpFilename, longest);
    EXPECT_EQ(RunDialog({Browse(longest + "x")}), 1);
    // A refused choice counts as no choice: the option and the box both keep the path from the run
    // before.
    EXPECT_EQ(exportOptions.cxpFilename, longest);
    EXPECT_EQ(BoxText(IDC_CXP_FILENAME), longest);
}

TEST_F(OptionsDialogTest, BrowseForFileBuildsTheFilterItFits) {
    // The extensions come without dots in fixed 256-character rows; the dots and stars are added
    // while the filter is built.
    const char two[2][256] = {"cxp", "txt"};
    host::CStr out("before");
    services.dialog = ScriptedDialog({}, false);
    // The script has no browse action, so the open-file dialog behaves as if it had been
    // cancelled.
    EXPECT_FALSE(options::BrowseForFile(nullptr, 2, two, "/start", out));
    // "(.cxp,.txt)" and "*.cxp;*.txt" have 11 characters each, and with a NUL after both that
    // makes 24.
    EXPECT_EQ(services.dialog.LastFilter(), std::string("(.cxp,.txt)\0*.cxp;*.txt\0", 24));
    EXPECT_STREQ(services.lastInitialFolder, "/start");
    EXPECT_EQ(out, "before") << "a cancelled dialog leaves the name";

    // Three long extensions do not fit 255 bytes: no dialog rather than a cut
    // filter.
    char long3[3][256];
    for (auto& entry : long3) {
        // Three extensions of 60 characters give a label of 187 and a pattern of 188 characters,
        // 377 bytes with both NULs and so well past the limit.
        std::memset(entry, 'e', 60);
        entry[60] = '\0';
    }
    // The call above did open a dialog, so the count starts again from zero.
    services.openFileRequests = 0;
    EXPECT_FALSE(options::BrowseForFile(nullptr, 3, long3, nullptr, out));
    EXPECT_EQ(services.openFileRequests, 0);
}

TEST_F(OptionsDialogTest, ProcedureAnswersOnlyInitialisation) {
    services.dialog = ScriptedDialog({}, false);
    // The procedure is called directly here, without a script run, and is given the dialog's
    // address as its handle.
    WindowHandle dialog = &services.dialog;
    EXPECT_EQ(options::OptionsDialog(dialog, platform::kMsgInitDialog, 0, 0), 1);
    // A mix of the dialog's own controls, an id it does not have, and the two closing buttons 1
    // and 2. The answer must be 0 for each, whether or not the command was acted on.
    const int commands[] = {IDC_WELD_VERTICES,
                            IDC_SNAP_TO_GRID,
                            IDC_COORDINATE_SYSTEM,
                            IDC_BROWSE,
                            IDC_WELD_DISTANCE,
                            9999,
                            1,
                            2};
    for (int id : commands) {
        EXPECT_EQ(options::OptionsDialog(dialog, platform::kMsgCommand,
                                         platform::MakeCommandParam(id, 0), 0),
                  0)
            << id;
    }
    const ExportOptions before = exportOptions;
    // These messages carry the parameter that means OK in a command. The procedure must look at
    // the message first, or one of them could be taken for a confirmation.
    for (std::uint32_t message : {0x0002u, 0x0010u, 0x0113u}) {
        EXPECT_EQ(options::OptionsDialog(dialog, message, platform::MakeCommandParam(1, 0), 0), 0);
    }
    EXPECT_EQ(exportOptions.weldDistance, before.weldDistance);
}

// --- The scripted dialog -----------------------------------------------------

std::vector<std::tuple<std::uint32_t, int, int>> sent;
// A dialog procedure is a plain function without an object behind it, so this setting and the log
// of messages have to be global.
int endOnCommand = 0;

// Stands in for the options dialog in the tests below. It logs what it receives and ends the
// dialog on one chosen command.
std::intptr_t RecordingProc(WindowHandle dialog, std::uint32_t message, std::uintptr_t wordParam,
                            std::intptr_t) {
    EXPECT_NE(dialog, nullptr);
    // Other messages carry no control, so they are logged with id 0.
    const int id = message == platform::kMsgCommand ? platform::CommandControlId(wordParam) : 0;
    sent.emplace_back(message, id, platform::CommandNotification(wordParam));
    if (message == platform::kMsgInitDialog) {
        // Two entries make index 1 the last valid one and index 2 the first invalid one for the
        // selection tests.
        platform::Current().ListAddString(dialog, 30, "a");
        platform::Current().ListAddString(dialog, 30, "b");
    }
    if (message == platform::kMsgCommand && id == endOnCommand) {
        // 5 differs from the 1 and 0 of OK and cancel, so it shows that the result was passed
        // through from here.
        platform::Current().EndModalDialog(dialog, 5);
    }
    return 0;
}

class DialogScript : public OptionsFixture {
protected:
    std::intptr_t Run(int resource, std::vector<DialogAction> actions, bool cancel, int endOn) {
        // The log is global, so without this it would still hold the messages of the previous run.
        sent.clear();
        endOnCommand = endOn;
        // Has to be the platform's own dialog object: the procedure reaches it through
        // platform::Current() to fill the list and to end the dialog.
        services.dialog = ScriptedDialog(std::move(actions), cancel);
        return services.dialog.Run(resource, RecordingProc, 0);
    }
};

TEST_F(DialogScript, SendsWhatTheDialogWouldForEachAction) {
    using Sent = std::tuple<std::uint32_t, int, int>;
    const auto init = Sent{platform::kMsgInitDialog, 0, 0};
    const auto command = [](int id, int notification) {
        return Sent{platform::kMsgCommand, id, notification};
    };

    // Six actions, but only four commands before the closing one: the second tick of control 10
    // changes nothing, and typing sends no command.
    EXPECT_EQ(Run(IDD_EXPORT_OPTIONS,
                  {Check(10, true), Check(10, true), Check(10, false), Type(20, "typed"),
                   Select(30, 1), Browse("/f.cxp")},
                  false, 1),
              5);
    // The list reports a selection with notification 1, while the buttons and check boxes use 0.
    // The final command presses control 1 because the run was not cancelled.
    EXPECT_EQ(sent, (std::vector<Sent>{init, command(10, 0), command(10, 0), command(30, 1),
                                       command(IDC_BROWSE, 0), command(1, 0)}));
    EXPECT_EQ(services.dialog.ListGetSelection(nullptr, 30), 1);
    EXPECT_FALSE(services.dialog.IsChecked(nullptr, 10));

    // An entry outside the list selects nothing.
    Run(IDD_EXPORT_OPTIONS, {Select(30, 1), Select(30, 2)}, false, 1);
    // The earlier valid selection is cleared as well and does not survive the bad index.
    EXPECT_EQ(services.dialog.ListGetSelection(nullptr, 30), -1);

    // Cancel presses control 2; actions stop once the dialog has ended.
    EXPECT_EQ(Run(IDD_EXPORT_OPTIONS, {Check(10, true), Check(11, true)}, true, 10), 5);
    // The first click already ended the dialog, so neither control 11 nor the cancel button is
    // pressed.
    EXPECT_EQ(sent, (std::vector<Sent>{init, command(10, 0)}));
    EXPECT_EQ(Run(IDD_EXPORT_OPTIONS, {}, true, 2), 5);
    EXPECT_EQ(sent, (std::vector<Sent>{init, command(2, 0)}));

    // The script is for the options dialog; another one is only confirmed.
    EXPECT_EQ(Run(IDD_PORTAL_ERRORS, {Check(10, true)}, true, 1), 5);
    // Neither the click nor the cancel flag is used for another dialog; it receives control 1 and
    // nothing else.
    EXPECT_EQ(sent, (std::vector<Sent>{init, command(1, 0)}));
}

TEST_F(DialogScript, DialogNeverEndedCountsAsCancel) {
    // No control has the id -1, so the procedure never ends the dialog. The result is 0 even
    // though the script pressed OK.
    EXPECT_EQ(Run(IDD_EXPORT_OPTIONS, {Check(10, true)}, false, -1), 0);
}

TEST_F(DialogScript, ControlTextIsCutToTheBuffer) {
    services.dialog.SetControlText(nullptr, 40, "abcdef");
    // Filled with other characters, so a closing NUL that was not written would be noticed.
    char text[4] = {'x', 'x', 'x', 'x'};
    // Three characters and the NUL fill the four bytes. The result counts the characters without
    // the NUL.
    EXPECT_EQ(services.dialog.GetControlText(nullptr, 40, text, sizeof text), 3);
    EXPECT_STREQ(text, "abc");
    // No text was ever set for this control. It reads as empty, and the NUL written at the start
    // replaces the "abc" left from before.
    EXPECT_EQ(services.dialog.GetControlText(nullptr, 41, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

}  // namespace
