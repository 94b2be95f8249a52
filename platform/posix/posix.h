// The POSIX substitutes of the platform services, as the `orvend` command
// and the tests use them: a settings file in the registry editor's text form
// stands in for the registry, message boxes go to standard output, the options
// dialog runs over a scripted set of controls, the debugger output goes to
// standard error on request, and cursors become a status line on a terminal.
#pragma once

#include <signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::posix {

// --- Settings store ----------------------------------------------------------

namespace settings_text {
class Key;
class Table;
}  // namespace settings_text

// The registry below HKEY_LOCAL_MACHINE kept in a text file of the form
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\Software\Orvend\Varnock\Exporter]
//   "Name"="text"
//   "Count"=dword:0000000a
// Key and value names compare without case, as in the registry.
// The file is read once, when first needed. Changes reach it at once, or, for
// a store that saves at a flush, all of a run's changes together. A write
// locks the file, reads it again, applies this store's changes to what it
// holds now, and replaces it whole (a new file beside it, then a rename), so
// runs sharing one file keep each other's keys. A file that exists but cannot
// be read or parsed is never written: every key open then fails, as the
// host's registry does without access, and the reason is given once to the
// diagnostics stream. Comment lines are not kept across a rewrite.
class SettingsStore {
public:
    enum class Saving {
        EachChange,  // every created key and changed value is written at once
        AtFlush,     // changes are collected and written by Flush
    };

    SettingsStore(std::string path, std::ostream& diagnostics, Saving saving = Saving::EachChange);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool CreateKey(RegistryRoot root, const char* keyPath, const char* className, unsigned access,
                   RegistryKey* key);
    bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                    std::uint32_t* size);
    bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                  std::uint32_t size);
    void CloseKey(RegistryKey key);

    // Writes the changes not yet written, in one replacement of the file.
    // True when there were none or they are in the file.
    bool Flush();

    // Whether the file could be used (false after a read or parse failure).
    bool Usable();
    const std::string& Path() const { return path_; }

private:
    // A change of this store, applied again to the file as it is when written.
    struct Change {
        bool createsKey = false;  // the key, else a value of it
        std::string keyPath;
        std::string className;
        std::string valueName;
        std::uint32_t type = 0;
        std::vector<unsigned char> data;
    };
    struct OpenKey {
        std::string path;  // full path; indices move when keys are added
        unsigned access = 0;
    };

    void Load();
    void Refuse(int line, const std::string& problem, const char* consequence);
    bool WriteFailed(int code);
    // Whether a new file can be made beside the store: a change that could
    // not be kept fails as the registry's does without the right to write.
    bool CanWrite();
    // Records a change; with EachChange it is written at once, and dropped
    // again when it cannot be.
    bool Record(Change change);
    // Locks the file, applies the changes to its current content and puts
    // the result in its place.
    bool WriteChanges();
    settings_text::Key* KeyOf(RegistryKey handle, unsigned access);

    std::string path_;
    std::ostream& diagnostics_;
    Saving saving_;
    bool loaded_ = false;
    bool usable_ = true;
    bool writeFailureShown_ = false;
    bool writable_ = false;  // a new file could be made beside the store
    std::unique_ptr<settings_text::Table> table_;
    std::vector<Change> changes_;
    // Where a value's latest change is in changes_, by folded key and name.
    std::map<std::string, std::size_t> changed_;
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
    std::unique_ptr<WritableFile> OpenLogFile(const std::string& path, std::string* error) override;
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
std::unique_ptr<TemporaryFile> CreateTemporaryBeside(const std::string& target, std::string* error);
// path created or truncated for writing, refused when it is a link.
std::unique_ptr<WritableFile> OpenWithoutFollowing(const std::string& path, std::string* error);
// False, with the reason, when path names a folder, a device or a pipe: a
// rename would swap it for a plain file (as root, /dev/null itself). A
// missing path, a file or a link passes.
bool IsReplaceable(const std::string& path, std::string* error);

// Writes all of data to fd, going on after interrupted writes; false with
// the reason in error (which may be null) when a write fails.
bool WriteAllTo(int fd, const void* data, std::size_t size, std::string* error);

// SIGINT, SIGTERM and SIGHUP (unless ignored from the start) remove the
// temporary files alive at that moment and end the process with 128 + the
// signal's number; a second signal ends it at once.
void RemoveTemporariesOnSignals();
// Enters path (copied) among the files the handler removes; returns its
// slot, or -1 when the table is full (the file is then not removed).
int RegisterTemporary(const char* path);
void UnregisterTemporary(int slot);

// Holds back SIGINT, SIGTERM and SIGHUP for its lifetime, so that a file
// created and registered inside it is never there unregistered: a signal in
// between would leave it behind.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t previous_;
};

// The settings file to use when none is given: $ORVEND_SETTINGS, else
// $XDG_CONFIG_HOME/orvend/settings.reg, else ~/.config/orvend/settings.reg.
std::string DefaultSettingsPath();

}  // namespace platform::posix
