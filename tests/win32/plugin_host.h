// The test host: a Windows program that loads the plug-in library as the
// modelling host does and drives it, with a second thread in the user's
// place for the dialogs and message boxes. Run under Wine by
// scripts/test-win32.sh; prints its checks and exits non-zero on a failure.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace testhost {

// --- Checks --------------------------------------------------------------------

// Records checks from either thread and prints the failures as they happen.
void BeginSection(const std::string& name);
bool Check(bool ok, const std::string& what);
bool CheckText(const std::string& actual, const std::string& expected, const std::string& what);
bool CheckNumber(long long actual, long long expected, const std::string& what);
// Prints the closing count; the process exit code.
int Finish();

std::string Quoted(const std::string& text);

// --- The user --------------------------------------------------------------------

// The second thread, acting on the windows of the thread that runs the
// export. Every wait ends early once that thread's call has returned.
class User {
public:
    explicit User(DWORD exportThread) : exportThread_(exportThread) {}

    // A visible top-level window of the export thread with this caption, or
    // null after the timeout.
    HWND WaitForWindow(const std::string& caption, DWORD timeoutMs = 20000);
    // The first such window with one of captions, its caption in found.
    HWND WaitForAnyWindow(const std::vector<std::string>& captions, std::string& found,
                          DWORD timeoutMs = 20000);
    // A visible dialog window owned by owner (the open-file dialog).
    HWND WaitForOwnedDialog(HWND owner, DWORD timeoutMs = 20000);
    void WaitGone(HWND window, DWORD timeoutMs = 20000);

    std::string Text(HWND dialog, int id);
    bool Checked(HWND dialog, int id);
    std::vector<std::string> ListEntries(HWND dialog, int id);
    int ListSelection(HWND dialog, int id);
    std::vector<std::string> ComboEntries(HWND dialog, int id);

    // A click that returns once the control has handled it (check boxes).
    void Click(HWND dialog, int id);
    // A click that does not wait: for buttons that end the dialog or open
    // another modal window.
    void Press(HWND dialog, int id);
    void Type(HWND dialog, int id, const std::string& text);
    // Selects an entry as a user's click does: the list notifies the dialog.
    void Select(HWND dialog, int id, int index);

    // Waits for a message box with the caption, returns its text (and its
    // owner window) and presses its OK button; empty (and a failed check)
    // when none appears.
    std::string AnswerMessageBox(const std::string& caption, HWND* owner = nullptr);

    // Asks the test script for a screenshot of the screen now; no-op unless
    // the host was given an artefacts folder.
    void Screenshot(const std::string& name);

    void SetExportReturned() { InterlockedExchange(&exportReturned_, 1); }
    bool ExportReturned() const { return exportReturned_ != 0; }

private:
    DWORD exportThread_;
    volatile LONG exportReturned_ = 0;
};

// Runs call on this thread while script plays the user on a second one.
// When call returns, whatever is still open is reported as unexpected and
// closed, and the second thread is awaited.
void WithUser(const std::function<void(User&)>& script, const std::function<void()>& call);

// The artefacts folder for screenshots (empty: none are taken).
extern std::string artefactsFolder;

// --- Resources -------------------------------------------------------------------

// Checks dialogs 102 and 110 of module against their layout, control by
// control in tab order, and the cursors 104, 106, 107 and 109.
void CheckDialogTemplates(HMODULE module);
void CheckCursors(HMODULE module);

}  // namespace testhost
