/*
 * Implements the platform interface as thin calls into the Win32 ANSI API, turning the opaque
 * handles of the interface into typed ones at each call. Dialogs go through one trampoline that
 * finds the caller's procedure and parameter in the dialog window itself. Files come in two kinds,
 * a log opened in place and a temporary that replaces its target on Commit; both share the same
 * write and seek helpers and report failures as text through an optional error string. The free
 * functions at the end serve start-up and the seeding of an export.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <mmsystem.h>

#include <charconv>
#include <cstring>
#include <string>

#include "platform/win32/win32_platform.h"
#include "support/support.h"

namespace platform::win32 {

namespace {

HKEY KeyOf(RegistryKey key) { return static_cast<HKEY>(key); }
HWND WindowOf(WindowHandle window) { return static_cast<HWND>(window); }
HINSTANCE InstanceOf(ModuleHandle module) { return static_cast<HINSTANCE>(module); }

// What the dialog procedure of the core needs from the trampoline.
struct DialogRun {
    DialogProc proc;
    std::intptr_t param;
};

// During WM_INITDIALOG the long parameter is the DialogRun address that RunModalDialog passed in.
// It is kept in the dialog's DWLP_USER slot, so later messages find the same run without any
// global, and the procedure gets its own param in place of that address. The procedure must leave
// DWLP_USER alone, since overwriting it would break the lookup for the next message.
INT_PTR CALLBACK DialogTrampoline(HWND dialog, UINT message, WPARAM wordParam, LPARAM longParam) {
    if (message == WM_INITDIALOG) {
        auto* run = reinterpret_cast<DialogRun*>(longParam);
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(run));
        return run->proc(dialog, message, wordParam, run->param);
    }
    auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // WM_SETFONT and a few others arrive before WM_INITDIALOG.
    if (run == nullptr) {
        // FALSE leaves the message to the default dialog handling.
        return FALSE;
    }
    return run->proc(dialog, message, wordParam, longParam);
}

// FormatMessage allocates the text itself, which is why the address of the pointer is passed as
// the buffer and LocalFree releases it. Inserts are ignored because no arguments are supplied for
// them. The trailing line break and full stop are cut so that the text can sit inside a longer
// message: "Access is denied.\r\n" becomes "Access is denied". A code without a system text gives,
// for example, "error 1234".
std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
    if (text != nullptr) {
        LocalFree(text);
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// Decimal digits only, as `orvend --seed` takes them.
bool ParseSeed(const char* text, std::uint32_t* seed) {
    const char* end = text + std::strlen(text);
    if (text == end) {
        return false;
    }
    const auto [ptr, ec] = std::from_chars(text, end, *seed);
    return ec == std::errc() && ptr == end;
}

}  // namespace

// Opens the key, or creates it when absent, without telling the caller which happened. The key is
// written only on success, and the caller then owes it a CloseKey. Access bits other than the two
// mapped here are dropped.
bool Win32Platform::CreateKey(RegistryRoot root, const char* keyPath, const char* className,
                              unsigned access, RegistryKey* key) {
    if (root != RegistryRoot::LocalMachine || keyPath == nullptr || key == nullptr) {
        return false;
    }
    REGSAM desired = 0;
    if ((access & kQueryValue) != 0) {
        desired |= KEY_QUERY_VALUE;
    }
    if ((access & kSetValue) != 0) {
        desired |= KEY_SET_VALUE;
    }
    // The API wants the class as writable text.
    std::string keyClass = className != nullptr ? className : "";
    HKEY opened = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, keyClass.data(), REG_OPTION_NON_VOLATILE,
                        desired, nullptr, &opened, &disposition) != ERROR_SUCCESS) {
        return false;
    }
    *key = opened;
    return true;
}

// On entry size holds the buffer's capacity in bytes, on success the bytes used. A value that does
// not fit returns false but still reports its type and needed size: with a 4-byte buffer and a
// 10-byte value, size becomes 10. Any other failure leaves size and type untouched. A null buffer
// asks for the size alone and counts as success.
bool Win32Platform::QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                               std::uint32_t* size) {
    if (size == nullptr) {
        return false;
    }
    DWORD valueType = 0;
    DWORD bytes = *size;
    const LONG status =
        RegQueryValueExA(KeyOf(key), name, nullptr, &valueType, static_cast<BYTE*>(buffer), &bytes);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
        return false;
    }
    *size = bytes;
    if (type != nullptr) {
        *type = static_cast<RegistryType>(valueType);
    }
    return status == ERROR_SUCCESS;
}

bool Win32Platform::SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                             std::uint32_t size) {
    return RegSetValueExA(KeyOf(key), name, 0, static_cast<DWORD>(type),
                          static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

void Win32Platform::CloseKey(RegistryKey key) { RegCloseKey(KeyOf(key)); }

int Win32Platform::ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                                  unsigned style) {
    return MessageBoxA(WindowOf(owner), text, caption, style);
}

// Returns what EndModalDialog was given, or -1 from the API when the dialog could not be created.
std::intptr_t Win32Platform::RunModalDialog(ModuleHandle module, int resourceId, WindowHandle owner,
                                            DialogProc proc, std::intptr_t param) {
    // Lives on this frame for the whole modal loop; nested dialogs each have
    // their own.
    DialogRun run{proc, param};
    return DialogBoxParamA(InstanceOf(module), MAKEINTRESOURCEA(resourceId), WindowOf(owner),
                           DialogTrampoline, reinterpret_cast<LPARAM>(&run));
}

void Win32Platform::EndModalDialog(WindowHandle dialog, std::intptr_t result) {
    EndDialog(WindowOf(dialog), result);
}

void Win32Platform::SetControlText(WindowHandle dialog, int id, const char* text) {
    SetDlgItemTextA(WindowOf(dialog), id, text != nullptr ? text : "");
}

int Win32Platform::GetControlText(WindowHandle dialog, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    // A missing control leaves the buffer as it was.
    buffer[0] = '\0';
    return static_cast<int>(GetDlgItemTextA(WindowOf(dialog), id, buffer, size));
}

void Win32Platform::SetCheck(WindowHandle dialog, int id, bool checked) {
    CheckDlgButton(WindowOf(dialog), id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Win32Platform::IsChecked(WindowHandle dialog, int id) {
    return IsDlgButtonChecked(WindowOf(dialog), id) == BST_CHECKED;
}

void Win32Platform::ListAddString(WindowHandle dialog, int id, const char* text) {
    SendDlgItemMessageA(WindowOf(dialog), id, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(text != nullptr ? text : ""));
}

void Win32Platform::ListSetSelection(WindowHandle dialog, int id, int index) {
    // The list box does not promise to clear the selection for an index it
    // does not hold; -1 does.
    const LRESULT count = SendDlgItemMessageA(WindowOf(dialog), id, LB_GETCOUNT, 0, 0);
    // With three entries, indices 0 to 2 are selected as they are; 3 or -2 becomes -1.
    const bool inside = index >= 0 && count != LB_ERR && index < count;
    SendDlgItemMessageA(WindowOf(dialog), id, LB_SETCURSEL,
                        static_cast<WPARAM>(inside ? index : -1), 0);
}

int Win32Platform::ListGetSelection(WindowHandle dialog, int id) {
    const LRESULT selection = SendDlgItemMessageA(WindowOf(dialog), id, LB_GETCURSEL, 0, 0);
    return selection == LB_ERR ? -1 : static_cast<int>(selection);
}

// The fileName buffer is both input and output: its text on entry preselects a name, so it must be
// terminated before the call. The filter follows the API's layout of paired strings ended by an
// extra null. False covers a cancelled dialog as well as a failed one.
bool Win32Platform::ShowOpenFileDialog(WindowHandle owner, const char* filter, char* fileName,
                                       std::uint32_t fileNameSize, const char* initialFolder,
                                       const char* title, unsigned flags) {
    if (fileName == nullptr || fileNameSize == 0) {
        return false;
    }
    OPENFILENAMEA request;
    std::memset(&request, 0, sizeof request);
    request.lStructSize = sizeof request;
    request.hwndOwner = WindowOf(owner);
    request.lpstrFilter = filter;
    request.lpstrFile = fileName;
    request.nMaxFile = fileNameSize;
    request.lpstrInitialDir = initialFolder;
    request.lpstrTitle = title;
    request.Flags = flags;
    return GetOpenFileNameA(&request) != FALSE;
}

void Win32Platform::DebugOutput(const char* text) {
    if (text != nullptr) {
        OutputDebugStringA(text);
    }
}

// The count wraps to 0 after 2^32 milliseconds, about 49.7 days, so elapsed time has to be taken
// as an unsigned difference.
std::uint32_t Win32Platform::MillisecondClock() { return timeGetTime(); }

void Win32Platform::SetResourceCursor(ModuleHandle module, int resourceId) {
    // Resource cursors are shared by the system: loading one again costs
    // nothing and needs no release.
    if (HCURSOR cursor = LoadCursorA(InstanceOf(module), MAKEINTRESOURCEA(resourceId))) {
        SetCursor(cursor);
    }
}

void Win32Platform::SetWaitCursor() { SetCursor(LoadCursorA(nullptr, IDC_WAIT)); }

int Win32Platform::LoadResourceText(ModuleHandle module, unsigned id, char* buffer, int size) {
    // A size of 0 would ask LoadString for a pointer into the resource.
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    buffer[0] = '\0';
    return LoadStringA(InstanceOf(module), id, buffer, size);
}

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB: 2.5 GiB
// takes at least three calls. The loop advances by what was really written, and a call that writes
// nothing counts as failure, as it would otherwise repeat forever. A size of 0 succeeds without a
// call.
bool WriteAllTo(HANDLE file, const void* data, std::size_t size, std::string* error) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD put = 0;
        if (::WriteFile(file, bytes, chunk, &put, nullptr) == FALSE || put == 0) {
            SetError(error, SystemMessage(GetLastError()));
            return false;
        }
        bytes += put;
        size -= put;
    }
    return true;
}

bool SeekTo(HANDLE file, std::uint64_t offset, std::string* error) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(file, to, nullptr, FILE_BEGIN) == FALSE) {
        SetError(error, SystemMessage(GetLastError()));
        return false;
    }
    return true;
}

// Owns the handle from construction on and closes it when destroyed.
class Win32File final : public WritableFile {
public:
    explicit Win32File(HANDLE file) : file_(file) {}
    ~Win32File() override { CloseHandle(file_); }
    bool Write(const void* data, std::size_t size, std::string* error) override {
        return WriteAllTo(file_, data, size, error);
    }
    bool Seek(std::uint64_t offset, std::string* error) override {
        return SeekTo(file_, offset, error);
    }

private:
    HANDLE file_;
};

// Owns both the handle and the file on disk. Unless Commit has succeeded, destruction closes and
// deletes the temporary, so an abandoned or failed write leaves the target as it was.
class Win32Temporary final : public TemporaryFile {
public:
    Win32Temporary(HANDLE file, std::string path, std::string target)
        : file_(file), path_(std::move(path)), target_(std::move(target)) {}
    ~Win32Temporary() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
        if (!committed_) {
            DeleteFileA(path_.c_str());
        }
    }
    bool Write(const void* data, std::size_t size, std::string* error) override {
        return WriteAllTo(file_, data, size, error);
    }
    bool Seek(std::uint64_t offset, std::string* error) override {
        return SeekTo(file_, offset, error);
    }
    bool Commit(std::string* error) override {
        // Flushing comes first so that the data is on disk before the name changes. The handle
        // must be closed before the move, because the file was opened without sharing and could
        // not be renamed while open.
        if (FlushFileBuffers(file_) == FALSE) {
            SetError(error, SystemMessage(GetLastError()));
            return false;
        }
        const HANDLE file = file_;
        // Cleared before the close is checked, so that the destructor does not close the same
        // handle again after a failure.
        file_ = INVALID_HANDLE_VALUE;
        if (CloseHandle(file) == FALSE) {
            SetError(error, SystemMessage(GetLastError()));
            return false;
        }
        if (MoveFileExA(path_.c_str(), target_.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == FALSE) {
            SetError(error, SystemMessage(GetLastError()));
            return false;
        }
        // Set only after the move, so that each earlier failure still has the destructor delete
        // the temporary.
        committed_ = true;
        return true;
    }

private:
    HANDLE file_;
    std::string path_;
    std::string target_;
    bool committed_ = false;
};

// The folder part of target with its separator ("" for a name alone).
std::string FolderOf(const std::string& target) {
    const std::size_t slash = target.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Six letters or digits, different for each call and process; one case, as
// the file system ignores it.
std::string UniqueSuffix() {
    // The process id fills the upper 32 bits, which keeps two processes reading the same tick
    // count apart.
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    return UniqueFileSuffix(static_cast<std::uint64_t>(ticks.QuadPart) ^
                                (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32),
                            true);
}

}  // namespace

std::unique_ptr<TemporaryFile> Win32Platform::CreateTemporaryFile(const std::string& target,
                                                                  std::string* error) {
    // The temporary is made in the target's own folder because the move in Commit does not allow
    // copying to another volume.
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + ".orvend-" + UniqueSuffix();
        // CREATE_NEW fails on an existing name instead of opening it, so no other file is
        // overwritten. Only that failure is worth another suffix; an error such as a missing
        // folder ends the loop at once.
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return std::make_unique<Win32Temporary>(file, std::move(path), target);
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            SetError(error, SystemMessage(code));
            return nullptr;
        }
    }
    SetError(error, "no unused temporary name");
    return nullptr;
}

std::unique_ptr<WritableFile> Win32Platform::OpenLogFile(const std::string& path,
                                                         std::string* error) {
    // The reparse point itself is opened, so a link is seen and refused
    // before anything is truncated.
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, SystemMessage(GetLastError()));
        return nullptr;
    }
    // The checks run in order and stop at the first failure, so SetEndOfFile is reached only for a
    // file that is no reparse point. The position is still 0 there, which cuts the file to empty.
    // OPEN_ALWAYS itself keeps the old contents until then.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == FALSE ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        SetEndOfFile(file) == FALSE) {
        SetError(error, "a link or not a file to truncate");
        CloseHandle(file);
        return nullptr;
    }
    return std::make_unique<Win32File>(file);
}

Win32Platform& Services() {
    static Win32Platform services;
    return services;
}

bool InitHostCustomControls(ModuleHandle module) {
    // A plain C function of the host program taking the module handle.
    using InitCustomControlsFunction = void (*)(HINSTANCE);
    // A null module name means the program that started the process, not this library.
    const FARPROC found = GetProcAddress(GetModuleHandleA(nullptr), "InitCustomControls");
    if (found == nullptr) {
        return false;
    }
    const auto init =
        reinterpret_cast<InitCustomControlsFunction>(reinterpret_cast<void (*)()>(found));
    init(InstanceOf(module));
    return true;
}

void InitCommonControlClasses() {
    INITCOMMONCONTROLSEX classes;
    classes.dwSize = sizeof classes;
    classes.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&classes);
}

void SeedForExport(support::RandomSource& random) {
    static bool seededFromClock = false;
    char text[16];
    const DWORD length = GetEnvironmentVariableA("ORVEND_SEED", text, sizeof text);
    if (length > 0) {
        std::uint32_t seed = 0;
        // When the value does not fit, the returned length is the size needed with its terminator,
        // at least 17 here, and text is not usable. The comparison therefore has to come before
        // ParseSeed. An unset or empty variable gives 0 and goes straight to the clock.
        if (length < sizeof text && ParseSeed(text, &seed)) {
            random.Seed(seed);
            return;
        }
        OutputDebugStringA(
            "ORVEND_SEED is not a number from 0 to 4294967295; the clock seeds the voxel "
            "placement\n");
    }
    // Later exports without a usable ORVEND_SEED carry on the running sequence instead of
    // restarting it. Seeding from the variable does not set the flag, so the first export after it
    // is unset still takes the clock.
    if (!seededFromClock) {
        seededFromClock = true;
        random.Seed(timeGetTime());
    }
}

}  // namespace platform::win32
