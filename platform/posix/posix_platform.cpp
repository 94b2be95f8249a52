/*
 * Carries out the platform services for a command line run: registry calls go to store_, dialog
 * calls to dialog_, and messages, debug text and cursors become text on out_ and err_. The status
 * line is drawn on err_ without a line feed, so the methods here that print something else call
 * EndStatusLine first. Settings changes gather in the store and are flushed when the platform is
 * destroyed, so both streams must outlive it.
 */
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/posix/posix.h"
#include "resources/resource_ids.h"
#include "resources/string_table.h"

namespace platform::posix {

namespace {

// What each cursor of the module says, shown as a status line.
const char* CursorStatus(int resourceId) {
    // Both busy cursors share one text, and an id not listed still gives a usable one.
    switch (resourceId) {
        case IDC_CURSOR_WELD: return "welding vertices";
        case IDC_CURSOR_CLEAN: return "cleaning vertex attributes";
        case IDC_CURSOR_BUSY1:
        case IDC_CURSOR_BUSY2: return "gathering the map";
        default: return "working";
    }
}

}  // namespace

// The initialisers after the first read settings_, not the parameter, which has been moved from by
// then. This relies on settings_ being declared first in the class, and on err_ being declared
// before store_, which takes it for its diagnostics.
PosixPlatform::PosixPlatform(PosixSettings settings)
    : settings_(std::move(settings)),
      out_(settings_.out ? *settings_.out : std::cout),
      err_(settings_.err ? *settings_.err : std::cerr),
      store_(settings_.settingsPath, err_, SettingsStore::Saving::AtFlush),
      dialog_(settings_.dialogActions, settings_.cancelDialog) {}

// The run's options go to the store once, as the command's services end.
PosixPlatform::~PosixPlatform() {
    // Cleared before the flush, since the store may report a failed write on the same stream.
    EndStatusLine();
    store_.Flush();
}

bool PosixPlatform::CreateKey(RegistryRoot root, const char* keyPath, const char* className,
                              unsigned access, RegistryKey* key) {
    return store_.CreateKey(root, keyPath, className, access, key);
}

bool PosixPlatform::QueryValue(RegistryKey key, const char* name, RegistryType* type, void* buffer,
                               std::uint32_t* size) {
    return store_.QueryValue(key, name, type, buffer, size);
}

bool PosixPlatform::SetValue(RegistryKey key, const char* name, RegistryType type, const void* data,
                             std::uint32_t size) {
    return store_.SetValue(key, name, type, data, size);
}

void PosixPlatform::CloseKey(RegistryKey key) { store_.CloseKey(key); }

int PosixPlatform::ShowMessageBox(WindowHandle /*owner*/, const char* text, const char* caption,
                                  unsigned style) {
    EndStatusLine();
    // A null text prints as an empty message.
    std::string line = text ? text : "";
    // A box's text may end in a line feed; the printed form is one line.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // Warnings (0x30) are tested first: their bits include the error's.
    if ((style & kMessageBoxIconWarning) == kMessageBoxIconWarning) {
        err_ << "orvend: warning: " << line << std::endl;
    } else if ((style & kMessageBoxIconError) != 0) {
        err_ << "orvend: " << line << std::endl;
    } else if (!settings_.quiet) {
        // Only this branch heeds quiet; warnings and errors are printed regardless.
        out_ << (caption ? caption : "") << ": " << line << std::endl;
    }
    // The answer is OK whatever buttons style asks for, as nobody is there to choose.
    return 1;
}

std::intptr_t PosixPlatform::RunModalDialog(ModuleHandle /*module*/, int resourceId,
                                            WindowHandle /*owner*/, DialogProc proc,
                                            std::intptr_t param) {
    // Calls that proc makes through the control methods below act on this same dialog_, whose list
    // entries can still be read after the run.
    const std::intptr_t result = dialog_.Run(resourceId, proc, param);
    // The portal errors are read, not answered: their list goes to the
    // output like a message box, one line each.
    if (resourceId == IDD_PORTAL_ERRORS && !settings_.quiet) {
        EndStatusLine();
        for (const std::string& entry : dialog_.ListEntries(IDC_PORTAL_ERROR_LIST)) {
            out_ << "Portal Errors: " << entry << '\n';
        }
        out_.flush();
    }
    return result;
}

void PosixPlatform::EndModalDialog(WindowHandle dialog, std::intptr_t result) {
    dialog_.EndDialog(dialog, result);
}

void PosixPlatform::SetControlText(WindowHandle dialog, int id, const char* text) {
    dialog_.SetControlText(dialog, id, text);
}

int PosixPlatform::GetControlText(WindowHandle dialog, int id, char* buffer, int size) {
    return dialog_.GetControlText(dialog, id, buffer, size);
}

void PosixPlatform::SetCheck(WindowHandle dialog, int id, bool checked) {
    dialog_.SetCheck(dialog, id, checked);
}

bool PosixPlatform::IsChecked(WindowHandle dialog, int id) { return dialog_.IsChecked(dialog, id); }

void PosixPlatform::ListAddString(WindowHandle dialog, int id, const char* text) {
    dialog_.ListAddString(dialog, id, text);
}

void PosixPlatform::ListSetSelection(WindowHandle dialog, int id, int index) {
    dialog_.ListSetSelection(dialog, id, index);
}

int PosixPlatform::ListGetSelection(WindowHandle dialog, int id) {
    return dialog_.ListGetSelection(dialog, id);
}

bool PosixPlatform::ShowOpenFileDialog(WindowHandle /*owner*/, const char* filter, char* fileName,
                                       std::uint32_t fileNameSize, const char* /*initialFolder*/,
                                       const char* /*title*/, unsigned /*flags*/) {
    // The answer comes from the script alone, so the folder, title and flags have no effect.
    return dialog_.ShowOpenFileDialog(filter, fileName, fileNameSize);
}

void PosixPlatform::DebugOutput(const char* text) {
    if (settings_.verbose && text != nullptr) {
        EndStatusLine();
        // No line feed is added; text has to bring its own.
        err_ << text << std::flush;
    }
}

std::uint32_t PosixPlatform::MillisecondClock() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits, so the count wraps about every 49.7 days. Only differences mean
    // anything, and unsigned subtraction gets them right across one wrap: 5 - 4294967290 is 11.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void PosixPlatform::SetResourceCursor(ModuleHandle /*module*/, int resourceId) {
    ShowStatus(CursorStatus(resourceId));
}

void PosixPlatform::SetWaitCursor() { ShowStatus("writing"); }

void PosixPlatform::ShowStatus(const char* text) {
    if (!settings_.statusLine) {
        return;
    }
    // The carriage return and erase sequence remove the previous status, so a shorter text leaves
    // no tail of a longer one. With no line feed to end it, the text needs the explicit flush to
    // show at once.
    err_ << "\r\033[K"
         << "orvend: " << text << "..." << std::flush;
    statusShown_ = true;
}

void PosixPlatform::EndStatusLine() {
    // Without this test the escape sequence would reach err_ even in runs that never show a status
    // line.
    if (statusShown_) {
        err_ << "\r\033[K" << std::flush;
        statusShown_ = false;
    }
}

int PosixPlatform::LoadResourceText(ModuleHandle /*module*/, unsigned id, char* buffer, int size) {
    const char* text = resources::FindString(id);
    // Must come before the size arithmetic below: with size 0, size - 1 would convert to a huge
    // length. The buffer is left untouched here.
    if (text == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t length = std::strlen(text);
    // Cuts the text to leave room for the closing NUL, which the result doesn't count: "welding"
    // with size 5 copies 4 characters, giving "weld" and returning 4.
    const std::size_t copied =
        length < static_cast<std::size_t>(size - 1) ? length : static_cast<std::size_t>(size - 1);
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<int>(copied);
}

std::string PosixPlatform::LowerPathCase(const std::string& path) {
    std::string lowered = path;
    // Only the name after the last slash is lowered, because folders that differ in case are
    // different folders here: "/Maps/Base.MAP" becomes "/Maps/base.map". Bytes outside A to Z,
    // UTF-8 sequences included, stay as they are.
    const std::size_t slash = lowered.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    for (std::size_t i = start; i < lowered.size(); ++i) {
        char& c = lowered[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

std::string DefaultSettingsPath() {
    // A variable that is set but empty counts as unset, here and for the two below.
    if (const char* explicitPath = std::getenv("ORVEND_SETTINGS"); explicitPath && *explicitPath) {
        return explicitPath;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return std::string(config) + "/orvend/settings.reg";
    }
    const char* home = std::getenv("HOME");
    // Without a home folder the path is relative to the current one.
    return std::string(home && *home ? home : ".") + "/.config/orvend/settings.reg";
}

}  // namespace platform::posix
