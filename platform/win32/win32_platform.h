// The platform services inside the host, on the Win32 API.
//
// This header stays free of <windows.h> so that the plug-in frame can use it;
// only win32_platform.cpp sees the Windows headers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace support {
class RandomSource;
}

namespace platform::win32 {

class Win32Platform final : public Platform {
public:
    // Registry below HKEY_LOCAL_MACHINE. Access kQueryValue and kSetValue map
    // to KEY_QUERY_VALUE and KEY_SET_VALUE.
    bool CreateKey(RegistryRoot root, const char* keyPath, const char* className, unsigned access,
                   RegistryKey* key) override;
    bool QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                    std::uint32_t* size) override;
    bool SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                  std::uint32_t size) override;
    void CloseKey(RegistryKey key) override;

    int ShowMessageBox(WindowHandle owner, const char* text, const char* caption,
                       unsigned style) override;

    // The dialog runs modally with proc; proc sees the dialog's own window
    // handle in every message from WM_INITDIALOG on.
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
    // timeGetTime.
    std::uint32_t MillisecondClock() override;
    void SetResourceCursor(ModuleHandle module, int resourceId) override;
    void SetWaitCursor() override;
    int LoadResourceText(ModuleHandle module, unsigned id, char* buffer, int size) override;
    // A ".orvend-XXXXXX" file beside target made with CREATE_NEW; Commit
    // flushes it (FlushFileBuffers), closes it and moves it over target with
    // MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
    std::unique_ptr<TemporaryFile> CreateTemporaryFile(const std::string& target,
                                                       std::string* error) override;
    // Opened without following a reparse point at path, which is refused.
    std::unique_ptr<WritableFile> OpenLogFile(const std::string& path,
                                              std::string* error) override;
    // LowerPathCase: the seam's own, the whole path, as Windows file names
    // ignore case in every folder.
};

// The services of the plug-in, alive until the process ends (the debug log
// still writes through them while the library unloads).
Win32Platform& Services();

// The host's InitCustomControls(module), looked up by name in the host
// program; false when the host does not export one.
bool InitHostCustomControls(ModuleHandle module);
// Registers the common-control window classes for the process.
void InitCommonControlClasses();

// Seeds the plug-in's voxel sampling for an export: from ORVEND_SEED (a decimal
// number 0 to 4294967295) at every export when it is set, so that pipelines
// get the same file as `orvend export --seed N`; otherwise from the
// millisecond clock, once per process. A malformed ORVEND_SEED is reported
// on the debugger output and the clock is used.
void SeedForExport(support::RandomSource& random);

}  // namespace platform::win32
