// The POSIX substitutes of the platform services, as the `orvend` command
// and the tests use them: a settings file in the registry editor's text form
// stands in for the registry, message boxes go to standard output, the options
// dialog runs over a scripted set of controls, the debugger output goes to
// standard error on request, and cursors become a status line on a terminal.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

// --- Settings store ----------------------------------------------------------

// The registry below HKEY_LOCAL_MACHINE kept in a text file of the form
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\Software\Orvend\Varnock\Exporter]
//   "Name"="text"
//   "Count"=dword:0000000a
// Key and value names compare without regard to case, as in the registry.
// The file is read once, when first needed; every change replaces it whole
// (a new file beside it, then a rename). A file that exists but cannot be
// read or parsed is never written: every key open then fails, as the host's
// registry does without access, and the reason is given once to the
// diagnostics stream. Comment lines are not kept across a rewrite.
class SettingsStore {
public:
    SettingsStore(std::string path, std::ostream& diagnostics);

    bool CreateKey(RegistryRoot root, const char* keyPath, const char* className, unsigned access,
                   RegistryKey* key);
    bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                    std::uint32_t* size);
    bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                  std::uint32_t size);
    void CloseKey(RegistryKey key);

    // Whether the file could be used (false after a read or parse failure).
    bool Usable();
    const std::string& Path() const { return path_; }

private:
    struct Value {
        std::string name;        // as first written
        std::uint32_t type = 0;  // registry type number
        std::vector<unsigned char> data;
    };
    struct Key {
        std::string path;  // with its root ("HKEY_LOCAL_MACHINE\\..."), as first written
        std::string className;
        std::vector<Value> values;  // in file order
    };
    struct OpenKey {
        std::string path;  // full path; indices move when keys are added
        unsigned access = 0;
    };

    void Load();
    bool Save();
    // Parses the file's bytes into keys_; on failure line and problem say why.
    bool Parse(const std::string& bytes, int* line, std::string* problem);
    std::string Serialize() const;
    void Refuse(int line, const std::string& problem);
    Key* FindKey(const std::string& fullPath);
    Value* FindValue(Key& key, const std::string& name);
    // The key's index, created with its missing parents where an export would
    // list them.
    std::size_t EnsureKey(const std::string& fullPath, const std::string& className);
    Key* KeyOf(RegistryKey handle, unsigned access);

    std::string path_;
    std::ostream& diagnostics_;
    bool loaded_ = false;
    bool usable_ = true;
    bool regedit4_ = false;  // the file had the older header: keep it
    bool writeFailureShown_ = false;
    std::vector<Key> keys_;
    std::map<std::uintptr_t, OpenKey> open_;
    std::uintptr_t nextHandle_ = 1;
};

// --- Scripted dialog ---------------------------------------------------------

// One user action on the options dialog, applied in order.
struct DialogAction {
    enum class Kind {
        Check,   // click check box `control` unless it already shows `checked`
        Type,    // type `text` into edit box `control`, replacing its content
        Select,  // select entry `index` of list box `control`
        Browse,  // press push button `control` and choose file `text`
    };
    Kind kind = Kind::Check;
    int control = 0;
    bool checked = false;
    std::string text;
    int index = 0;
};

// Runs a dialog procedure over controls kept in memory: initialises it, applies
// the actions as a user would (each sends the command message the real dialog
// would send), then presses OK (control 1) or Cancel (control 2).
class ScriptedDialog {
public:
    ScriptedDialog(std::vector<DialogAction> actions, bool cancel);

    std::intptr_t Run(int resourceId, DialogProc proc, std::intptr_t param);

    void EndDialog(WindowHandle dialog, std::intptr_t result);
    void SetControlText(WindowHandle dialog, int id, const char* text);
    int GetControlText(WindowHandle dialog, int id, char* buffer, int size);
    void SetCheck(WindowHandle dialog, int id, bool checked);
    bool IsChecked(WindowHandle dialog, int id);
    void ListAddString(WindowHandle dialog, int id, const char* text);
    void ListSetSelection(WindowHandle dialog, int id, int index);
    int ListGetSelection(WindowHandle dialog, int id);
    // The open-file dialog answers with the file of the Browse action being
    // applied, if any; otherwise it is cancelled.
    bool ShowOpenFileDialog(const char* filter, char* fileName, std::uint32_t fileNameSize);

    // The filter text of the last open-file request, for tests.
    const std::string& LastFilter() const { return lastFilter_; }
    // The entries of list box id in the last dialog run.
    std::vector<std::string> ListEntries(int id) const;

private:
    struct Control {
        std::string text;
        bool checked = false;
        std::vector<std::string> entries;
        int selection = -1;
    };

    std::vector<DialogAction> actions_;
    bool cancel_ = false;
    std::map<int, Control> controls_;
    bool ended_ = false;
    std::intptr_t result_ = -1;
    const std::string* pendingFile_ = nullptr;
    std::string lastFilter_;
};

// --- The services ------------------------------------------------------------

struct PosixSettings {
    std::string settingsPath;
    std::vector<DialogAction> dialogActions;
    bool cancelDialog = false;
    bool verbose = false;         // debugger output on the error stream
    bool quiet = false;           // no message boxes on the output stream
    std::ostream* out = nullptr;  // standard output unless set
    std::ostream* err = nullptr;  // standard error unless set
    bool statusLine = false;      // cursors as a status line on err
};

class PosixPlatform : public Platform {
public:
    explicit PosixPlatform(PosixSettings settings);
    ~PosixPlatform() override;

    bool CreateKey(RegistryRoot root, const char* keyPath, const char* className, unsigned access,
                   RegistryKey* key) override;
    bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                    std::uint32_t* size) override;
    bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                  std::uint32_t size) override;
    void CloseKey(RegistryKey key) override;

    int ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                       unsigned style) override;

    std::intptr_t RunModalDialog(ModuleHandle module, int resourceId, WindowHandle owner,
                                 DialogProc proc, std::intptr_t param) override;
    void EndModalDialog(WindowHandle dialog, std::intptr_t result) override;
    void SetControlText(WindowHandle dialog, int id, const char* text) override;
    int GetControlText(WindowHandle dialog, int id, char* buffer, int size) override;
    void SetCheck(WindowHandle dialog, int id, bool checked) override;
    bool IsChecked(WindowHandle dialog, int id) override;
    void ListAddString(WindowHandle dialog, int id, const char* text) override;
    void ListSetSelection(WindowHandle dialog, int id, int index) override;
    int ListGetSelection(WindowHandle dialog, int id) override;
    bool ShowOpenFileDialog(WindowHandle owner, const char* filter, char* fileName,
                            std::uint32_t fileNameSize, const char* initialFolder,
                            const char* title, unsigned flags) override;

    void DebugOutput(const char* text) override;
    std::uint32_t MillisecondClock() override;
    void SetResourceCursor(ModuleHandle module, int resourceId) override;
    void SetWaitCursor() override;
    int LoadResourceText(ModuleHandle module, unsigned id, char* buffer, int size) override;
    std::unique_ptr<TemporaryFile> CreateTemporaryFile(const std::string& target,
                                                       std::string* error) override;
    std::unique_ptr<WritableFile> OpenLogFile(const std::string& path,
                                              std::string* error) override;
    std::string LowerPathCase(const std::string& path) override;

    SettingsStore& Settings() { return store_; }
    ScriptedDialog& Dialog() { return dialog_; }
    // Clears a status line left on the terminal.
    void EndStatusLine();

private:
    void ShowStatus(const char* text);

    PosixSettings settings_;
    std::ostream& out_;
    std::ostream& err_;
    SettingsStore store_;
    ScriptedDialog dialog_;
    bool statusShown_ = false;
};

// --- Output files -------------------------------------------------------------

// The one writer of every output: a file "FOLDER/.orvend-XXXXXX" made with
// O_EXCL beside target (mode 0666 less the umask), written, fsync'ed,
// renamed over target and the folder fsync'ed. While it exists its path is
// known to the signal handler below.
std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& target,
                                                     std::string* error);
// path created or truncated for writing, refused when it is a link.
std::unique_ptr<WritableFile> OpenWithoutFollowing(const std::string& path, std::string* error);
// False, with the reason, when path names a folder, a device or a pipe: a
// rename would swap it for a plain file (as root, /dev/null itself). A
// missing path, a file or a link passes.
bool IsReplaceable(const std::string& path, std::string* error);

// SIGINT, SIGTERM and SIGHUP (unless ignored from the start) remove the
// temporary files alive at that moment and end the process with 128 + the
// signal's number; a second signal ends it at once.
void RemoveTemporariesOnSignals();
// Enters path (copied) among the files the handler removes; returns its
// slot, or -1 when the table is full (the file is then not removed).
int RegisterTemporary(const char* path);
void UnregisterTemporary(int slot);

// The settings file to use when none is given: $ORVEND_SETTINGS, else
// $XDG_CONFIG_HOME/orvend/settings.reg, else ~/.config/orvend/settings.reg.
std::string DefaultSettingsPath();

}  // namespace platform::posix
