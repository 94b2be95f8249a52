// The platform seam: the few Windows services the exporter uses.
//
// The export core calls these and nothing else of the operating system. There
// are two implementations: win32/ binds them to the real services inside the
// host, posix/ gives the substitutes that the `orvend` command uses (a settings
// file for the registry, standard output for message boxes, a scripted options
// dialog). Handles cross the seam as opaque values, so no platform header is
// ever included by the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

using WindowHandle = void*;
using ModuleHandle = void*;
using RegistryKey = void*;

// --- Registry ----------------------------------------------------------------

enum class RegistryRoot { LocalMachine };

// The access a key is opened with.
enum RegistryAccess : unsigned {
    kQueryValue = 1u,
    kSetValue = 2u,
};

// Value types, with the Win32 numbers.
enum class RegistryType : std::uint32_t {
    String = 1,  // REG_SZ
    Dword = 4,   // REG_DWORD
};

// --- Dialogs -----------------------------------------------------------------

// Dialog messages and notifications, with the Win32 numbers so that the real
// dialog manager's messages pass through unchanged.
constexpr std::uint32_t kMsgInitDialog = 0x0110;
constexpr std::uint32_t kMsgCommand = 0x0111;
constexpr std::uint16_t kNotifyButtonClicked = 0;
constexpr std::uint16_t kNotifySelectionChange = 1;  // list box LBN_SELCHANGE

// A dialog procedure: (dialog, message, word parameter, long parameter).
using DialogProc = std::intptr_t (*)(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);

inline std::uintptr_t MakeCommandParam(int controlId, std::uint16_t notification) {
    return (static_cast<std::uintptr_t>(notification) << 16) |
           (static_cast<std::uintptr_t>(controlId) & 0xFFFFu);
}
inline int CommandControlId(std::uintptr_t wordParam) {
    return static_cast<int>(wordParam & 0xFFFFu);
}
inline std::uint16_t CommandNotification(std::uintptr_t wordParam) {
    return static_cast<std::uint16_t>((wordParam >> 16) & 0xFFFFu);
}

// Message box styles, with the Win32 numbers.
constexpr unsigned kMessageBoxOk = 0x0;
constexpr unsigned kMessageBoxIconError = 0x10;
constexpr unsigned kMessageBoxIconWarning = 0x30;

// --- Files -------------------------------------------------------------------

// A file open for writing, closed at destruction.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Writes all of size bytes; on failure error says why.
    virtual bool Write(const void* data, std::size_t size, std::string* error) = 0;
    // Moves the write position to offset bytes from the start, for fields
    // filled in once what they count is written.
    virtual bool Seek(std::uint64_t offset, std::string* error) = 0;
};

// A new file beside its target. Commit writes it through to the disk,
// closes it and renames it over the target, which is refused when it exists
// and is not a regular file (a link there is replaced, not followed). A file
// destroyed uncommitted, or whose Commit failed, is removed.
class TemporaryFile : public WritableFile {
public:
    virtual bool Commit(std::string* error) = 0;
};

// --- The services ------------------------------------------------------------

class Platform {
public:
    virtual ~Platform() = default;

    // Registry. CreateKey opens keyPath below the root, creating missing keys
    // (non-volatile, with className); the key must be closed with CloseKey.
    virtual bool CreateKey(RegistryRoot root, const char* keyPath, const char* className,
                           unsigned access, RegistryKey* key) = 0;
    // Queries a value into buffer; size is its capacity in and the data size
    // out. Fails when the value is missing or larger than the buffer.
    virtual bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                            std::uint32_t* size) = 0;
    virtual bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                          std::uint32_t size) = 0;
    virtual void CloseKey(RegistryKey key) = 0;

    // Message box; returns the button pressed (1 for OK).
    virtual int ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                               unsigned style) = 0;

    // Modal dialog from the module's resources, run with proc; returns the
    // value given to EndModalDialog, or −1 when it cannot be shown.
    virtual std::intptr_t RunModalDialog(ModuleHandle module, int resourceId, WindowHandle owner,
                                         DialogProc proc, std::intptr_t param) = 0;
    virtual void EndModalDialog(WindowHandle dialog, std::intptr_t result) = 0;
    virtual void SetControlText(WindowHandle dialog, int id, const char* text) = 0;
    // Copies at most size − 1 characters and a NUL; returns the length copied.
    virtual int GetControlText(WindowHandle dialog, int id, char* buffer, int size) = 0;
    virtual void SetCheck(WindowHandle dialog, int id, bool checked) = 0;
    virtual bool IsChecked(WindowHandle dialog, int id) = 0;
    virtual void ListAddString(WindowHandle dialog, int id, const char* text) = 0;
    // An index outside the list selects nothing.
    virtual void ListSetSelection(WindowHandle dialog, int id, int index) = 0;
    // −1 when nothing is selected.
    virtual int ListGetSelection(WindowHandle dialog, int id) = 0;

    // The open-file dialog. filter is the double-NUL-terminated filter text;
    // fileName receives the chosen path (capacity fileNameSize). initialFolder
    // and title may be null for the system's defaults.
    virtual bool ShowOpenFileDialog(WindowHandle owner, const char* filter, char* fileName,
                                    std::uint32_t fileNameSize, const char* initialFolder,
                                    const char* title, unsigned flags) = 0;

    // One text to the debugger output.
    virtual void DebugOutput(const char* text) = 0;
    // Milliseconds since system start; wraps at 2^32.
    virtual std::uint32_t MillisecondClock() = 0;

    // Cursors: one from the module's resources, or the system wait cursor.
    virtual void SetResourceCursor(ModuleHandle module, int resourceId) = 0;
    virtual void SetWaitCursor() = 0;

    // String-table entry id of module into buffer; returns its length, 0 when
    // there is no such entry.
    virtual int LoadResourceText(ModuleHandle module, unsigned id, char* buffer, int size) = 0;

    // A new file in target's folder, created exclusively under a short name
    // of its own (never an existing file or link, whatever target's length),
    // that Commit puts in target's place; null, with the reason in error,
    // when it cannot be made. Each call makes a different file, so writers of
    // one target never share one.
    virtual std::unique_ptr<TemporaryFile> CreateTemporaryFile(const std::string& target,
                                                               std::string* error) = 0;
    // The debug log's file, created or truncated, never through a link at
    // path; null, with the reason, when it cannot be opened.
    virtual std::unique_ptr<WritableFile> OpenLogFile(const std::string& path,
                                                      std::string* error) = 0;
    // Lowers the letters of a path that the file system compares without
    // case: the whole path on Windows; only the file name where folders that
    // differ in case are different folders.
    virtual std::string LowerPathCase(const std::string& path);
};

// The services in use. The front end installs them before any export.
Platform& Current();
void Install(Platform* services);

// Six characters for the name of a new file, from entropy (the platform mixes
// its clock and process id into it) and a counter, so that each call of a
// process differs; letters of one case only when caseless names must not
// collide.
std::string UniqueFileSuffix(std::uint64_t entropy, bool oneCase);

}  // namespace platform
