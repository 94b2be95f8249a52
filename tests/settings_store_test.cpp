// The settings store: the registry editor's text form read and written, other
// keys and values kept across a rewrite, and the store never damaged.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "test_support.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::posix::SettingsStore;
using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Query opens its keys with both rights, although it only reads; tests of the access check ask for
// one right alone.
constexpr unsigned kReadWrite = platform::kQueryValue | platform::kSetValue;
constexpr const char* kExporter = "Software\\Orvend\\Varnock\\Exporter";

// Takes ints because a value such as 0xFF in a braced list of char would be a narrowing error;
// each is cast to one byte, and zeros are kept as data.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// Lines joined with CR LF, as the registry editor writes them.
std::string Crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        // The last line is ended too, so a final "" in the list stands for a blank line at the end
        // of the file.
        text += "\r\n";
    }
    return text;
}

// Little-endian UTF-16 with its byte-order mark FF FE. Each char becomes one unit with a zero high
// byte, so 'W' gives 57 00 and the byte E9 gives U+00E9; characters above U+00FF have to be
// appended with Bytes.
std::string Utf16(const std::string& text) {
    std::string out = Bytes({0xFF, 0xFE});
    for (char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Names come in whatever order readdir gives, so a caller that expects several must sort them. A
// folder that cannot be opened gives an empty list, the same as an empty folder.
std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // The type is kept as a plain number so that tests can compare types by the value stored in
    // the file, such as 7 or 0x1234. When found is false, the other two fields stay at their
    // defaults.
    struct Read {
        bool found = false;
        std::uint32_t type = 0;
        std::string data;
    };

    // Builds the store on first use, so a test can still write the file or change path before
    // that. Later calls share the same store until Reopen drops it.
    SettingsStore& Store() {
        if (store_ == nullptr) {
            store_ = std::make_unique<SettingsStore>(path, diagnostics);
        }
        return *store_;
    }
    // A new store on the same file, as the next run would see it.
    void Reopen() { store_.reset(); }

    // Opens the key through CreateKey, the call that also makes missing keys, so asking about a
    // key that the store lacks can add it. A key that cannot be opened and a value that is missing
    // both come back as found == false.
    Read Query(const char* key, const char* name, std::uint32_t capacity = 4096) {
        Read result;
        RegistryKey handle = nullptr;
        if (!Store().CreateKey(RegistryRoot::LocalMachine, key, "", kReadWrite, &handle)) {
            return result;
        }
        std::string buffer(capacity, '\0');
        RegistryType type = RegistryType::String;
        // Goes in as the room in the buffer and comes out as the number of bytes stored, which is
        // where the data is cut below. A value longer than capacity counts as not found.
        std::uint32_t size = capacity;
        result.found = Store().QueryValue(handle, name, &type, buffer.data(), &size);
        Store().CloseKey(handle);
        if (result.found) {
            result.type = static_cast<std::uint32_t>(type);
            result.data = buffer.substr(0, size);
        }
        return result;
    }

    // Asks for the set right only, and passes type and data through unchecked, so tests can store
    // unusual types and sizes. False means that either the key could not be opened or the value
    // was not stored.
    bool Set(const char* key, const char* name, std::uint32_t type, const std::string& data) {
        RegistryKey handle = nullptr;
        if (!Store().CreateKey(RegistryRoot::LocalMachine, key, "", platform::kSetValue, &handle)) {
            return false;
        }
        const bool stored = Store().SetValue(handle, name, static_cast<RegistryType>(type),
                                             data.data(), static_cast<std::uint32_t>(data.size()));
        Store().CloseKey(handle);
        return stored;
    }
    bool SetText(const char* key, const char* name, const std::string& text) {
        // Type 1 is a string whose size counts its ending NUL: "FALSE" is stored as 6 bytes. The
        // NUL is added as a one-character string because appending the literal "\0" would add
        // nothing.
        return Set(key, name, 1, text + std::string(1, '\0'));
    }

    TempDir dir;
    // Initialised from dir, so it must stay declared after it. Tests that need another place
    // assign it before the first call of Store.
    std::string path = dir.File("settings.reg");
    std::ostringstream diagnostics;

private:
    // Declared last and so destroyed first, while the diagnostics stream given to the store still
    // exists.
    std::unique_ptr<SettingsStore> store_;
};

// --- Reading -----------------------------------------------------------------

TEST_F(SettingsStoreTest, ReadsEveryValueForm) {
    // The Expand value runs over three lines, each but the last ending in a backslash, and the
    // indentation of the following lines is not part of the data. The comment line and the spaces
    // around = must be skipped as well.
    WriteFile(path, Crlf({
                        "Windows Registry Editor Version 5.00",
                        "",
                        "; written by hand",
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]",
                        "\"Plain\"=\"C:\\\\Data\\\\orvend.cxp\"",
                        "\"Quoted \\\"name\\\"\"=\"say \\\"hi\\\"\"",
                        "\"Empty\"=\"\"",
                        "@=\"the default\"",
                        "\"Count\"=dword:0000000A",
                        "\"Short\"=dword:7",
                        "\"Spaced\" = \"x\"",
                        "\"Bin\"=hex:01,ff,7F",
                        "\"None\"=hex:",
                        "\"Expand\"=hex(2):25,00,54,00,\\",
                        "  4d,00,50,00,\\",
                        "  25,00,00,00",
                        "\"Quad\"=hex(b):01,00,00,00,00,00,00,00",
                    }));
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    };
    // Strings come back with their NUL, so Empty is one byte long, while None has no bytes at all.
    // Numbers are little-endian: dword:0000000A gives 0A 00 00 00, and dword:7 shows that fewer
    // than eight digits are allowed. Expand joins its three lines of four bytes into 12. The @
    // value is asked for by an empty name.
    const Case cases[] = {
        {"Plain", 1, std::string("C:\\Data\\orvend.cxp") + '\0'},
        {"Quoted \"name\"", 1, std::string("say \"hi\"") + '\0'},
        {"Empty", 1, std::string(1, '\0')},
        {"", 1, std::string("the default") + '\0'},
        {"Count", 4, Bytes({10, 0, 0, 0})},
        {"Short", 4, Bytes({7, 0, 0, 0})},
        {"Spaced", 1, std::string("x") + '\0'},
        {"Bin", 3, Bytes({1, 0xFF, 0x7F})},
        {"None", 3, ""},
        {"Expand", 2, Bytes({0x25, 0, 0x54, 0, 0x4D, 0, 0x50, 0, 0x25, 0, 0, 0})},
        {"Quad", 11, Bytes({1, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        const Read read = Query(kExporter, c.name);
        ASSERT_TRUE(read.found) << c.name;
        EXPECT_EQ(read.type, c.type) << c.name;
        EXPECT_EQ(read.data, c.data) << c.name;
    }
    // None of these forms may cause even a warning.
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(SettingsStoreTest, ReadsOldHeaderLineFeedsAndUtf16) {
    // The lines end in LF alone, and E9 is a single byte outside ASCII. In the UTF-16 form it is
    // stored as E9 00 and must still read back as the one byte E9.
    const std::string body =
        "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]\n"
        "\"CXP Filename\"=\"D:\\\\caf\xE9.cxp\"\n";
    const std::string forms[] = {
        "REGEDIT4\n\n" + body,
        "Windows Registry Editor Version 5.00\n\n" + body,
        Utf16("Windows Registry Editor Version 5.00\r\n\r\n" + body),
    };
    for (const std::string& file : forms) {
        WriteFile(path, file);
        // Without this, the second and third rounds would ask the store that had already loaded
        // the first form.
        Reopen();
        const Read read = Query(kExporter, "CXP Filename");
        EXPECT_TRUE(read.found);
        EXPECT_EQ(read.data, std::string("D:\\caf\xE9.cxp") + '\0');
    }
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(SettingsStoreTest, KeyAndValueNamesCompareWithoutCase) {
    WriteFile(path, Crlf({
                        "Windows Registry Editor Version 5.00",
                        "",
                        "[hkey_local_machine\\SOFTWARE\\orvend\\VARNOCK\\exporter]",
                        "\"weld VERTICES?\"=\"TRUE\"",
                    }));
    // The key path and the value name both differ in case from the file, so either comparison
    // being exact would make this fail.
    EXPECT_EQ(Query(kExporter, "Weld Vertices?").data, std::string("TRUE") + '\0');

    // Replacing keeps the stored spellings and adds no second key or value.
    ASSERT_TRUE(SetText(kExporter, "WELD vertices?", "FALSE"));
    // Only the data changes. The rewrite also puts a blank line after the last key, which the
    // input did not have.
    EXPECT_EQ(ReadFile(path), Crlf({
                                  "Windows Registry Editor Version 5.00",
                                  "",
                                  "[hkey_local_machine\\SOFTWARE\\orvend\\VARNOCK\\exporter]",
                                  "\"weld VERTICES?\"=\"FALSE\"",
                                  "",
                              }));
}

TEST_F(SettingsStoreTest, AKeyOfManyValuesFindsThemWithoutCase) {
    // Twenty names that share a prefix, with numbers that repeat every ten, so a lookup that picks
    // a wrong neighbour is likely to show in the data.
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n";
    for (int i = 0; i < 20; ++i) {
        text += "\"Value " + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\r\n";
    }
    WriteFile(path, text + "\"value 3\"=dword:9\r\n");  // a repeat replaces the first
    for (int i = 0; i < 20; ++i) {
        const std::string name = "VALUE " + std::to_string(i);
        // Value 3 must give 9, from the repeated line at the end of the file; the others give i %
        // 10, so value 13 gives 3.
        EXPECT_EQ(Query("Software\\A", name.c_str()).data, Bytes({i == 3 ? 9 : i % 10, 0, 0, 0}))
            << name;
    }
    ASSERT_TRUE(Set("Software\\A", "vALUE 7", 4, Bytes({1, 0, 0, 0})));
    ASSERT_TRUE(SetText("Software\\A", "Value 20", "new"));
    const std::string written = ReadFile(path);
    // A replaced value keeps its place between its neighbours and its stored spelling, although it
    // was set as "vALUE 7".
    EXPECT_NE(written.find("\"Value 6\"=dword:00000006\r\n\"Value 7\"=dword:00000001\r\n"
                           "\"Value 8\""),
              std::string::npos)
        << written;
    // The new value comes straight after Value 19. The repeated "value 3" line stood there in the
    // input, so this also shows that it was merged into the first one and not written out again.
    EXPECT_NE(written.find("\"Value 19\"=dword:00000009\r\n\"Value 20\"=\"new\"\r\n\r\n"),
              std::string::npos)
        << written;
}

TEST_F(SettingsStoreTest, QueryKeepsTheRegistryContract) {
    // The key follows the header without a blank line between them, which the reader must accept.
    WriteFile(path, Crlf({
                        "Windows Registry Editor Version 5.00",
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]",
                        "\"Name\"=\"abcdef\"",
                    }));
    // Larger than the buffer: fails, telling the size needed.
    RegistryKey handle = nullptr;
    ASSERT_TRUE(Store().CreateKey(RegistryRoot::LocalMachine, kExporter, "", kReadWrite, &handle));
    char small[4] = {};
    std::uint32_t size = sizeof small;
    RegistryType type{};
    EXPECT_FALSE(Store().QueryValue(handle, "Name", &type, small, &size));
    // "abcdef" and its NUL make 7 bytes, although the buffer holds only 4.
    EXPECT_EQ(size, 7u);
    // The failed call left 7 here. Passing that on would claim more room than the 4-byte buffer
    // has.
    size = sizeof small;
    EXPECT_FALSE(Store().QueryValue(handle, "Missing", &type, small, &size));
    Store().CloseKey(handle);

    // A key opened only for setting cannot be queried, and the other way round.
    ASSERT_TRUE(
        Store().CreateKey(RegistryRoot::LocalMachine, kExporter, "", platform::kSetValue, &handle));
    char buffer[16] = {};
    size = sizeof buffer;
    EXPECT_FALSE(Store().QueryValue(handle, "Name", &type, buffer, &size));
    Store().CloseKey(handle);
    ASSERT_TRUE(Store().CreateKey(RegistryRoot::LocalMachine, kExporter, "", platform::kQueryValue,
                                  &handle));
    // Refused because of the handle's rights alone: the key exists and the file can be written.
    EXPECT_FALSE(Store().SetValue(handle, "Name", RegistryType::String, "x", 2));
    Store().CloseKey(handle);
    // A closed key is gone.
    size = sizeof buffer;
    // The handle still has its old value here; the store must recognise it as closed and not find
    // the key through it.
    EXPECT_FALSE(Store().QueryValue(handle, "Name", &type, buffer, &size));
}

// --- Writing -----------------------------------------------------------------

TEST_F(SettingsStoreTest, NewKeyIsWrittenWithItsParentsInRegistryEditorForm) {
    ASSERT_FALSE(FileExists(path));
    // This query already opens the exporter key in a store without a file, so the first value set
    // below goes into a key that exists in the store.
    EXPECT_FALSE(Query(kExporter, "Anything").found);  // missing file: empty store
    ASSERT_TRUE(SetText(kExporter, "Welding Distance", "0.100000"));
    ASSERT_TRUE(Set(kExporter, "Export Coordinates", 4, Bytes({7, 0, 0, 0})));
    ASSERT_TRUE(SetText("Software\\Orvend\\Other", "", "x"));

    // Each parent gets a heading of its own, even without values. Other is a child of Orvend, so
    // it comes after everything below Varnock. Its unnamed value is written as @, and the four
    // bytes 07 00 00 00 as dword:00000007.
    EXPECT_EQ(ReadFile(path), Crlf({
                                  "Windows Registry Editor Version 5.00",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software]",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvend]",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock]",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]",
                                  "\"Welding Distance\"=\"0.100000\"",
                                  "\"Export Coordinates\"=dword:00000007",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Other]",
                                  "@=\"x\"",
                                  "",
                              }));
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(SettingsStoreTest, RewriteKeepsForeignKeysValuesAndOrder) {
    // A byte takes three columns in hex form ("5a,"), so 100 bytes need about 300 and have to be
    // wrapped.
    const std::string blob(100, '\x5A');
    WriteFile(path, Crlf({
                        "Windows Registry Editor Version 5.00",
                        "",
                        "[HKEY_CURRENT_USER\\Software\\Someone]",
                        "\"Theme\"=\"dark\"",
                        "",
                        "[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]",
                        "\"Zeta\"=dword:ffffffff",
                        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00",
                        "",
                        "[HKEY_LOCAL_MACHINE\\Software\\Zed]",
                        "@=\"kept\"",
                    }));
    // The changes go to the last key first, then to the one before it, then to a new subkey, so
    // the order in the file cannot come from the order of the calls.
    ASSERT_TRUE(Set("Software\\Zed", "Blob", 3, blob));
    ASSERT_TRUE(SetText(kExporter, "Alpha", "a \"quoted\" \\ text"));
    ASSERT_TRUE(SetText("Software\\Orvend\\Varnock\\Exporter\\Sub", "S", "s"));

    const std::string written = ReadFile(path);
    // New keys go after their parent's subtree; long binary data wraps with
    // continuations under 80 columns.
    const std::size_t someone = written.find("[HKEY_CURRENT_USER\\Software\\Someone]");
    const std::size_t exporter =
        written.find("[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter]");
    const std::size_t sub =
        written.find("[HKEY_LOCAL_MACHINE\\Software\\Orvend\\Varnock\\Exporter\\Sub]");
    const std::size_t zed = written.find("[HKEY_LOCAL_MACHINE\\Software\\Zed]");
    ASSERT_NE(someone, std::string::npos);
    // These comparisons fix the order of the headings: the foreign key stays first, and Sub goes
    // between its parent and Zed and not to the end of the file.
    EXPECT_LT(someone, exporter);
    EXPECT_LT(exporter, sub);
    EXPECT_LT(sub, zed);
    // Zeta stays before Multi, so values are not sorted, and Alpha is added after them. Quotes and
    // backslashes in its text are each escaped with a backslash.
    EXPECT_NE(written.find("\"Zeta\"=dword:ffffffff\r\n\"Multi\"=hex(7):61,00,00,00,62,00,00,00,"
                           "00,00\r\n\"Alpha\"=\"a \\\"quoted\\\" \\\\ text\"\r\n"),
              std::string::npos)
        << written;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the LF only, so the CR is counted here and the visible text has at most
        // 79 columns.
        EXPECT_LE(line.size(), 80u) << line;
    }
    // A wrapped line ends in a comma and a backslash, and the next starts with two spaces, the
    // form that the reader joins again.
    EXPECT_NE(written.find(",\\\r\n  5a,"), std::string::npos);

    // Everything reads back the same in the next run.
    Reopen();
    EXPECT_EQ(Query("Software\\Zed", "Blob").data, blob);
    EXPECT_EQ(Query("Software\\Zed", "").data, std::string("kept") + '\0');
    EXPECT_EQ(Query(kExporter, "Zeta").data, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // Type 7 is written in its hex(7) form and must keep its number, not turn into plain binary
    // data of type 3.
    EXPECT_EQ(Query(kExporter, "Multi").type, 7u);
    EXPECT_EQ(Query(kExporter, "Alpha").data, std::string("a \"quoted\" \\ text") + '\0');
    EXPECT_NE(
        ReadFile(path).find("[HKEY_CURRENT_USER\\Software\\Someone]\r\n\"Theme\"=\"dark\"\r\n"),
        std::string::npos);
}

TEST_F(SettingsStoreTest, DataReadsBackAsGivenAcrossARewrite) {
    // Data that the "..." or dword: forms cannot hold exactly goes out in hex.
    struct Case {
        const char* name;
        std::uint32_t type;
        std::string data;
    };
    // Quoted text always reads back with one NUL at its end, so NoNul and Nothing would each come
    // back a byte longer in that form. InnerNul is built with its length of 3 because a plain
    // literal would stop at the first NUL. ShortDword has 3 bytes where dword: stands for 4, and
    // Odd has a type without a form of its own.
    const Case cases[] = {
        {"Text", 1, std::string("abc") + '\0'},
        {"NoNul", 1, "abc"},
        {"InnerNul", 1, std::string("a\0b", 3) + '\0'},
        {"LineBreak", 1, std::string("a\r\nb") + '\0'},
        {"Nothing", 1, ""},
        {"ShortDword", 4, Bytes({1, 2, 3})},
        {"Odd", 0x1234, Bytes({9})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Set(kExporter, c.name, c.type, c.data)) << c.name;
    }
    EXPECT_NE(ReadFile(path).find("\"Text\"=\"abc\"\r\n"), std::string::npos)
        << "the NUL counted in the size is not written";
    // Drops the values held in memory, so that the checks below read what was really written to
    // the file.
    Reopen();
    for (const Case& c : cases) {
        const Read read = Query(kExporter, c.name);
        ASSERT_TRUE(read.found) << c.name;
        EXPECT_EQ(read.type, c.type) << c.name;
        EXPECT_EQ(read.data, c.data) << c.name;
    }
}

TEST_F(SettingsStoreTest, OldHeaderIsKeptSoHexTextKeepsItsMeaning) {
    // Under this header, hex(2) data is text of one byte per character, so 41,00 is "A" and its
    // NUL. Under the version 5 header the same two bytes would be a single UTF-16 character with
    // no NUL after it.
    WriteFile(path, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"E\"=hex(2):41,00\r\n");
    ASSERT_TRUE(SetText("Software\\A", "N", "n"));
    EXPECT_EQ(ReadFile(path), Crlf({"REGEDIT4", "", "[HKEY_LOCAL_MACHINE\\Software\\A]",
                                    "\"E\"=hex(2):41,00", "\"N\"=\"n\"", ""}));
}

TEST_F(SettingsStoreTest, ReplacesTheStoreWholeThroughANewFile) {
    WriteFile(path, Crlf({"Windows Registry Editor Version 5.00", "",
                          "[HKEY_LOCAL_MACHINE\\Software\\A]", "\"V\"=\"old\"", ""}));
    ::chmod(path.c_str(), 0640);
    const std::string before = ReadFile(path);
    // A second name for the old file: written in place, it would change too.
    const std::string snapshot = dir.File("snapshot");
    // A hard link shares the file itself. If the store puts a new file under its name, the link
    // keeps the old content.
    ASSERT_EQ(::link(path.c_str(), snapshot.c_str()), 0);

    ASSERT_TRUE(SetText("Software\\A", "V", "new"));
    EXPECT_EQ(ReadFile(snapshot), before);
    EXPECT_NE(ReadFile(path).find("\"V\"=\"new\""), std::string::npos);
    // Nothing is left beside it, and the store keeps its permissions.
    std::vector<std::string> entries = FolderEntries(dir.Path());
    // readdir promises no order, so the names are sorted before the comparison.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"settings.reg", "snapshot"}));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. 0640 was set by chmod above, so a new file left with
    // ordinary default permissions, such as 0644, would not match.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SettingsStoreTest, CreatesTheStoreFolder) {
    // Neither config nor config/orvend exists yet, so the store has to create more than one level.
    // The path is changed before the first use of Store, which builds the store with it.
    path = dir.File("config/orvend/settings.reg");
    ASSERT_TRUE(SetText(kExporter, "V", "x"));
    EXPECT_NE(ReadFile(path).find("\"V\"=\"x\""), std::string::npos);
}

// Root passes every permission check, so the test drops to another user while
// the folder is read-only.
class AsOtherUser {
public:
    AsOtherUser() {
        if (::geteuid() == 0) {
            // The group is changed first, because after the user is dropped the process no longer
            // has the right to change it. The destructor goes the other way round and takes back
            // the user first.
            switched_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
            failed_ = !switched_;
        }
    }
    ~AsOtherUser() {
        if (switched_) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    // True only if the process was root and could not switch. An ordinary user needs no switch and
    // does not count as failed.
    bool Failed() const { return failed_; }

private:
    bool switched_ = false;
    bool failed_ = false;
};

TEST_F(SettingsStoreTest, WriteIntoReadOnlyFolderFailsAndKeepsTheOldFile) {
    const std::string original = Crlf({"Windows Registry Editor Version 5.00", "",
                                       "[HKEY_LOCAL_MACHINE\\Software\\A]", "\"V\"=\"old\"", ""});
    WriteFile(path, original);
    // Others may read the file, and the folder's 0555 below lets them search it, so the dropped
    // user can load the store and only writing fails.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
    {
        // Lives in a block of its own, so that the former rights are back before the folder's
        // permissions are restored below.
        AsOtherUser user;
        if (user.Failed()) {
            ::chmod(dir.Path().c_str(), 0755);
            GTEST_SKIP() << "cannot drop root rights here";
        }
        // The first use of Store in this test, so the file is also loaded with the dropped rights.
        EXPECT_FALSE(SetText("Software\\A", "V", "new"));
        EXPECT_FALSE(SetText("Software\\A", "W", "added"));
        // A key that would have to be created cannot be opened.
        RegistryKey handle = nullptr;
        EXPECT_FALSE(
            Store().CreateKey(RegistryRoot::LocalMachine, "Software\\B", "", kReadWrite, &handle));
        // The store still answers with what the file holds.
        EXPECT_EQ(Query("Software\\A", "V").data, std::string("old") + '\0');
        // The key exists, so it opens even though nothing can be written. The value refused above
        // must not linger in memory as if it had been stored.
        EXPECT_FALSE(Query("Software\\A", "W").found);
    }
    ::chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(ReadFile(path), original);
    // The one entry is the store itself, so the failed writes left no temporary file behind.
    EXPECT_EQ(FolderEntries(dir.Path()).size(), 1u);
}

// --- A run's changes, stored at its end ---------------------------------------

TEST_F(SettingsStoreTest, ARunsChangesGoOverWhatOthersStoredMeanwhile) {
    WriteFile(path, Crlf({"Windows Registry Editor Version 5.00", "",
                          "[HKEY_LOCAL_MACHINE\\Software\\A]", "\"V\"=\"old\"", ""}));
    // Keeps its changes to itself until Flush, unlike the fixture's store, which writes with each
    // call.
    SettingsStore run(path, diagnostics, SettingsStore::Saving::AtFlush);
    RegistryKey handle = nullptr;
    ASSERT_TRUE(run.CreateKey(RegistryRoot::LocalMachine, "Software\\A", "", kReadWrite, &handle));
    ASSERT_TRUE(run.SetValue(handle, "V", RegistryType::String, "run", 4));
    run.CloseKey(handle);
    // Opened and closed without setting a value; the new key alone is a change that Flush has to
    // store.
    ASSERT_TRUE(run.CreateKey(RegistryRoot::LocalMachine, "Software\\B", "", kReadWrite, &handle));
    run.CloseKey(handle);
    const std::string before = ReadFile(path);
    // Another run stores its own while this one goes on.
    ASSERT_TRUE(SetText("Software\\A", "W", "other"));
    ASSERT_TRUE(SetText("Software\\C", "X", "other"));
    EXPECT_NE(ReadFile(path), before);

    ASSERT_TRUE(run.Flush());
    // V gets the run's value in its old place, and W and C from the other store survive. The other
    // store added the Software heading after A when it made C. B then goes after C, at the end of
    // Software's keys, although the run created it before C was there.
    EXPECT_EQ(ReadFile(path), Crlf({
                                  "Windows Registry Editor Version 5.00",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\A]",
                                  "\"V\"=\"run\"",
                                  "\"W\"=\"other\"",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software]",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\C]",
                                  "\"X\"=\"other\"",
                                  "",
                                  "[HKEY_LOCAL_MACHINE\\Software\\B]",
                                  "",
                              }));
    EXPECT_TRUE(diagnostics.str().empty()) << diagnostics.str();
}

TEST_F(SettingsStoreTest, ARunsChangesAreNotWrittenOverAStoreDamagedMeanwhile) {
    WriteFile(path, Crlf({"Windows Registry Editor Version 5.00", "",
                          "[HKEY_LOCAL_MACHINE\\Software\\A]", "\"V\"=\"old\"", ""}));
    SettingsStore run(path, diagnostics, SettingsStore::Saving::AtFlush);
    RegistryKey handle = nullptr;
    ASSERT_TRUE(run.CreateKey(RegistryRoot::LocalMachine, "Software\\A", "", kReadWrite, &handle));
    ASSERT_TRUE(run.SetValue(handle, "V", RegistryType::String, "run", 4));
    run.CloseKey(handle);
    const std::string damaged = "[settings]\nweld=1\n";
    WriteFile(path, damaged);

    // Flush reads the file again before it writes, so damage done after the run loaded its copy is
    // still noticed.
    EXPECT_FALSE(run.Flush());
    EXPECT_EQ(ReadFile(path), damaged);
    // The options were already loaded when the damage was found, so the message speaks only of
    // storing; a store damaged from the start says "loaded or stored".
    EXPECT_EQ(diagnostics.str(),
              path +
                  ":1: not a registry editor file (the first line must be \"Windows Registry "
                  "Editor Version 5.00\"); options will not be stored\n");
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"settings.reg"});
}

// --- Files that cannot be used -----------------------------------------------

TEST_F(SettingsStoreTest, UnparseableStoreIsNeverWrittenAndSaysWhereOnce) {
    const std::string header = "Windows Registry Editor Version 5.00\r\n";
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n";
    struct Case {
        std::string content;
        // The line that the message must name, counted from 1. With 0 the message must give the
        // path without a line.
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"[settings]\nweld=1\n", 1, "not a registry editor file"},
        {header + "\"V\"=\"x\"\r\n", 2, "before the first key"},
        {header + key + "\"V\"=\"open\r\n", 3, "not closed"},
        {header + key + "\"V\"=\"a\\nb\"\r\n", 3, "backslash"},
        {header + key + "\"V\"=\"x\" trailing\r\n", 3, "after the closing quote"},
        {header + key + "\"V\"=dword:123456789\r\n", 3, "dword"},
        {header + key + "\"V\"=dword:xyz\r\n", 3, "dword"},
        {header + key + "\"V\"=hex:01,2g\r\n", 3, "hex bytes"},
        {header + key + "\"V\"=hex:01,,02\r\n", 3, "hex bytes"},
        {header + key + "\"V\"=hex(zz):01\r\n", 3, "hex(type)"},
        {header + key + "\"V\"=hex:01,\\\r\n", 3, "past the end"},
        {header + key + "\"V\"=-\r\n", 3, "deletion"},
        {header + "[-HKEY_LOCAL_MACHINE\\Software\\A]\r\n", 2, "deletion"},
        {header + "[HKEY_LOCAL_MACHINE\\Software\\A\r\n", 2, "not closed"},
        {header + "[HKEY_LOCAL_MACHINE\\\\A]\r\n", 2, "empty name"},
        {header + key + "\"V\" \"x\"\r\n", 3, "= expected"},
        {header + key + "\"V\"=str:x\r\n", 3, "unknown value form"},
        {header + key + "V=\"x\"\r\n", 3, "neither"},
        {header + key + std::string("\"V\"=\"a\0b\"\r\n", 11), 3, "NUL"},
        {Utf16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n") +
             Bytes({0x22, 0, 0x3A, 0x04, 0x22, 0}),
         4, "U+043A"},
        {Utf16("Windows Registry Editor Version 5.00\r\n") + "x", 0, "middle of a character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        WriteFile(path, c.content);
        // Clears what the previous case reported, so that the count of lines below covers this
        // case alone.
        diagnostics.str("");
        Reopen();
        EXPECT_FALSE(Store().Usable());
        RegistryKey handle = nullptr;
        EXPECT_FALSE(
            Store().CreateKey(RegistryRoot::LocalMachine, "Software\\A", "", kReadWrite, &handle));
        // A key that the file does not mention is refused too, since creating it would mean
        // writing over content that was not understood.
        EXPECT_FALSE(Store().CreateKey(RegistryRoot::LocalMachine, "Software\\New", "",
                                       platform::kSetValue, &handle));
        EXPECT_EQ(ReadFile(path), c.content);

        const std::string said = diagnostics.str();
        const std::string place =
            c.line > 0 ? path + ":" + std::to_string(c.line) + ": " : path + ": ";
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // place.
        EXPECT_EQ(said.rfind(place, 0), 0u) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("options will not be loaded or stored\n"), std::string::npos) << said;
        // One line in all, although the store was asked three times: the reason is reported once
        // and not for each refused call.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST_F(SettingsStoreTest, UnreadableStoreIsNeverWritten) {
    // A folder where the file should be: it exists but cannot be read.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_FALSE(Store().Usable());
    EXPECT_FALSE(SetText(kExporter, "V", "x"));
    // Nothing was created inside the folder that stands in the store's place.
    EXPECT_TRUE(FolderEntries(path).empty());
    EXPECT_EQ(diagnostics.str().rfind(path + ": ", 0), 0u) << diagnostics.str();
}

TEST_F(SettingsStoreTest, EmptyFileIsAnEmptyStore) {
    // Only blank lines and spaces, with no header. This counts as empty, while any other first
    // line that is not a header makes the store unusable.
    WriteFile(path, "\r\n  \r\n");
    EXPECT_TRUE(Store().Usable());
    ASSERT_TRUE(SetText(kExporter, "V", "x"));
    // With no header to keep, the store writes the version 5 one.
    EXPECT_EQ(ReadFile(path).rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u);
}

}  // namespace
