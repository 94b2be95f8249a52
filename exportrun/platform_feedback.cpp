/*
 * Carries what an export tells the user and the log to platform::Current(), which is asked for at
 * each call and not kept. The log gets its services as closures, while PlatformFeedback adds the
 * module that holds the cursors and the dialog, and the window that owns them.
 */
#include <memory>

#include "exportrun/exportrun.h"
#include "resources/resource_ids.h"

namespace exportrun {

support::LogServices PlatformLogServices() {
    support::LogServices services;
    services.debugOutput = [](const char* text) { platform::Current().DebugOutput(text); };
    services.clock = [] { return platform::Current().MillisecondClock(); };
    services.openFile = [](const char* fileName) -> support::LogFileWriter {
        // Shared because the closure returned below can be copied: the file object lives until the
        // last copy is gone.
        std::shared_ptr<platform::WritableFile> file =
            platform::Current().OpenLogFile(fileName, nullptr);
        // A file that did not open gives an empty writer, not a closure that would dereference
        // null.
        if (!file) {
            return {};
        }
        // A failed write (disk full) loses its line, not the later ones.
        return [file](const char* data, std::size_t size) { file->Write(data, size, nullptr); };
    };
    return services;
}

void PlatformFeedback::ShowMessage(const char* text, const char* caption, Owner owner) {
    platform::Current().ShowMessageBox(owner == Owner::MainWindow ? mainWindow_ : nullptr, text,
                                       caption, platform::kMessageBoxOk);
}

void PlatformFeedback::ShowWarning(const char* text) {
    platform::Current().ShowMessageBox(nullptr, text, "Warning", platform::kMessageBoxIconWarning);
}

void PlatformFeedback::SetCursor(Cursor cursor) {
    platform::Platform& services = platform::Current();
    switch (cursor) {
        case Cursor::Weld: services.SetResourceCursor(module_, IDC_CURSOR_WELD); break;
        case Cursor::Clean: services.SetResourceCursor(module_, IDC_CURSOR_CLEAN); break;
        case Cursor::Wait: services.SetWaitCursor(); break;
        case Cursor::Gather1: services.SetResourceCursor(module_, IDC_CURSOR_BUSY1); break;
        case Cursor::Gather2: services.SetResourceCursor(module_, IDC_CURSOR_BUSY2); break;
    }
}

void PlatformFeedback::ShowPortalErrors(const std::vector<std::string>& errors) {
    // The dialog gets the address of errors, not a copy, so the vector must stay alive until this
    // modal call returns.
    platform::Current().RunModalDialog(module_, IDD_PORTAL_ERRORS, mainWindow_, PortalErrorsDialog,
                                       reinterpret_cast<std::intptr_t>(&errors));
}

}  // namespace exportrun
