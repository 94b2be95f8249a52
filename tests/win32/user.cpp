/*
 * Plays a scripted user against the windows that a blocking call opens. WithUser makes the call on
 * its own thread while a second thread runs the script, whose User methods poll the first thread's
 * windows, work their controls through messages and report to Check. Once the script ends, the
 * second thread keeps closing leftover windows until the call has returned. The calling thread
 * then pumps messages until the second thread finishes.
 */
#include <string>
#include <vector>

#include "plugin_host.h"

namespace testhost {

// While this is empty, Screenshot does nothing. It is joined to file names with a backslash, so it
// needs none at its end.
std::string artefactsFolder;

namespace {

constexpr DWORD kPollMs = 20;

std::string WindowText(HWND window) {
    // WM_GETTEXT reaches the control itself, also from another thread.
    const LRESULT length = SendMessageA(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) {
        return "";
    }
    // WM_GETTEXT counts the terminating null in the buffer size: a text of 5 characters needs a
    // buffer of 6, and the reply is 5.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT copied = SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(text.data()));
    // The text may have changed since its length was asked for, so the number of characters really
    // copied decides the final size.
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// Carries the criteria into the enumeration callback and the result back out. The caption is
// borrowed and must outlive the search; when it is set, the owner is ignored.
struct WindowSearch {
    const std::string* caption = nullptr;  // match the caption, or
    HWND owner = nullptr;                  // a dialog owned by this window
    HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    // A caption must match exactly, including case. Without one, the owner and the class are
    // compared; "#32770" is the system's class for dialogs, message boxes included.
    const bool match = search->caption != nullptr ? WindowText(window) == *search->caption
                                                  : GetWindow(window, GW_OWNER) == search->owner &&
                                                        ClassOf(window) == "#32770";
    if (match) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Enumerates top-level windows only, so controls inside a dialog are never found. The result comes
// from the search struct and stays null when nothing matched.
HWND FindThreadWindow(DWORD thread, WindowSearch& search) {
    search.found = nullptr;
    EnumThreadWindows(thread, MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Joins the visible, non-empty static texts with line breaks: "Saved" and "Continue?" become two
// lines, with no break before the first or after the last.
BOOL CALLBACK CollectStaticText(HWND child, LPARAM param) {
    auto* texts = reinterpret_cast<std::string*>(param);
    if (ClassOf(child) == "Static" && IsWindowVisible(child)) {
        const std::string text = WindowText(child);
        if (!text.empty()) {
            if (!texts->empty()) {
                texts->push_back('\n');
            }
            *texts += text;
        }
    }
    return TRUE;
}

std::string MessageText(HWND box) {
    std::string texts;
    EnumChildWindows(box, CollectStaticText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The host's own main window is expected; anything else still open once the
// script is done is not.
BOOL CALLBACK FindStray(HWND window, LPARAM param) {
    if (IsWindowVisible(window) && ClassOf(window) != "OrvendTestHost") {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// Holds borrowed pointers into WithUser's frame, so they must stay valid while the user thread
// runs. exportThread is the thread that makes the call and owns the windows to watch.
struct UserRun {
    const std::function<void(User&)>* script;
    User* user;
    DWORD exportThread;
};

DWORD WINAPI UserThread(LPVOID param) {
    auto* run = static_cast<UserRun*>(param);
    (*run->script)(*run->user);

    HWND seen = nullptr;
    DWORD seenSince = 0;
    while (!run->user->ExportReturned()) {
        HWND stray = nullptr;
        EnumThreadWindows(run->exportThread, FindStray, reinterpret_cast<LPARAM>(&stray));
        // The same window has to stay for more than 500 ms before it counts as stray, so one that
        // is just closing is not reported. A different window, or none, restarts the clock.
        if (stray == nullptr || stray != seen) {
            seen = stray;
            seenSince = GetTickCount();
        } else if (GetTickCount() - seenSince > 500) {
            Check(false, "unexpected window " + Quoted(WindowText(stray)) + " saying " +
                             Quoted(MessageText(stray)));
            // Posted, so this thread does not wait for the window's handler. Forgetting the window
            // restarts the clock, so one that ignores the close is reported again later.
            PostMessageA(stray, WM_CLOSE, 0, 0);
            seen = nullptr;
        }
        Sleep(kPollMs);
    }
    return 0;
}

}  // namespace

HWND User::WaitForWindow(const std::string& caption, DWORD timeoutMs) {
    WindowSearch search;
    search.caption = &caption;
    const DWORD start = GetTickCount();
    for (;;) {
        // Decided before the search, so one more search always follows the timeout or the call's
        // return, and a window that appeared during the last sleep is still found. The unsigned
        // subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
        const bool last = ExportReturned() || GetTickCount() - start > timeoutMs;
        if (HWND found = FindThreadWindow(exportThread_, search)) {
            Check(true, "window " + Quoted(caption) + " appears");
            return found;
        }
        if (last) {
            Check(false, "window " + Quoted(caption) + " appears");
            return nullptr;
        }
        Sleep(kPollMs);
    }
}

HWND User::WaitForAnyWindow(const std::vector<std::string>& captions, std::string& found,
                            DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        const bool last = ExportReturned() || GetTickCount() - start > timeoutMs;
        // If several of the windows are open, the earliest caption in the list wins. The list must
        // not be empty, since the failure message uses its first entry.
        for (const std::string& caption : captions) {
            WindowSearch search;
            search.caption = &caption;
            if (HWND window = FindThreadWindow(exportThread_, search)) {
                found = caption;
                return window;
            }
        }
        if (last) {
            Check(false, "a window of " + Quoted(captions.front()) + " or another appears");
            return nullptr;
        }
        Sleep(kPollMs);
    }
}

HWND User::WaitForOwnedDialog(HWND owner, DWORD timeoutMs) {
    WindowSearch search;
    search.owner = owner;
    const DWORD start = GetTickCount();
    for (;;) {
        const bool last = ExportReturned() || GetTickCount() - start > timeoutMs;
        if (HWND found = FindThreadWindow(exportThread_, search)) {
            return found;
        }
        if (last) {
            Check(false, "a dialog owned by " + Quoted(WindowText(owner)) + " appears");
            return nullptr;
        }
        Sleep(kPollMs);
    }
}

void User::WaitGone(HWND window, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    // A window that is merely hidden counts as gone, as does a destroyed one.
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start > timeoutMs) {
            Check(false, "window " + Quoted(WindowText(window)) + " closes");
            return;
        }
        Sleep(kPollMs);
    }
}

std::string User::Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

bool User::Checked(HWND dialog, int id) {
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::vector<std::string> User::ListEntries(HWND dialog, int id) {
    std::vector<std::string> entries;
    const LRESULT count = SendDlgItemMessageA(dialog, id, LB_GETCOUNT, 0, 0);
    // An error count is -1, so the loop does not run and the list comes back empty.
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendDlgItemMessageA(dialog, id, LB_GETTEXTLEN, i, 0);
        // LB_GETTEXT is given no buffer size, so the buffer must already hold the text and its
        // null. An entry whose length fails becomes an empty string, which keeps positions equal
        // to list indices.
        std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
        SendDlgItemMessageA(dialog, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        entries.push_back(text);
    }
    return entries;
}

int User::ListSelection(HWND dialog, int id) {
    const LRESULT selection = SendDlgItemMessageA(dialog, id, LB_GETCURSEL, 0, 0);
    return selection == LB_ERR ? -1 : static_cast<int>(selection);
}

std::vector<std::string> User::ComboEntries(HWND dialog, int id) {
    std::vector<std::string> entries;
    const LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, i, 0);
        std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
        SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        entries.push_back(text);
    }
    return entries;
}

// Sent, so it returns only after the click has been handled. A button that opens a modal dialog
// would block the script here; use Press for those.
void User::Click(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }

void User::Press(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void User::Type(HWND dialog, int id, const std::string& text) {
    SendDlgItemMessageA(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// LB_SETCURSEL does not notify the dialog, so the LBN_SELCHANGE that a real click would cause is
// sent by hand.
void User::Select(HWND dialog, int id, int index) {
    SendDlgItemMessageA(dialog, id, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string User::AnswerMessageBox(const std::string& caption, HWND* owner) {
    HWND box = WaitForWindow(caption);
    if (box == nullptr) {
        return "";
    }
    if (owner != nullptr) {
        *owner = GetWindow(box, GW_OWNER);
    }
    // The text has to be read before OK is pressed, because the box is destroyed afterwards.
    const std::string text = MessageText(box);
    Press(box, IDOK);
    WaitGone(box);
    return text;
}

void User::Screenshot(const std::string& name) {
    if (artefactsFolder.empty()) {
        return;
    }
    // The script watches for the request, shoots the X screen and answers.
    const std::string request = artefactsFolder + "\\" + name + ".request";
    const std::string done = artefactsFolder + "\\" + name + ".done";
    // A leftover answer from an earlier run would end the wait below at once.
    DeleteFileA(done.c_str());
    Sleep(500);  // let the window finish painting
    HANDLE file = CreateFileA(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Check(file != INVALID_HANDLE_VALUE, "screenshot request " + name + " can be written")) {
        return;
    }
    // The file was opened without sharing, so it must be closed before another process can open
    // it. It stays empty; its existence is the signal.
    CloseHandle(file);
    const DWORD start = GetTickCount();
    while (!FileExists(done) && GetTickCount() - start < 30000) {
        Sleep(50);
    }
    Check(FileExists(done), "screenshot " + name + " is taken");
    DeleteFileA(done.c_str());
}

void WithUser(const std::function<void(User&)>& script, const std::function<void()>& call) {
    User user(GetCurrentThreadId());
    UserRun run{&script, &user, GetCurrentThreadId()};
    HANDLE thread = CreateThread(nullptr, 0, UserThread, &run, 0, nullptr);
    if (!Check(thread != nullptr, "the user thread starts")) {
        return;
    }
    call();
    // Ends the pending waits early and lets the user thread leave its stray window loop, so it
    // must come after the call and before the wait for that thread.
    user.SetExportReturned();
    // Sent messages from the user thread need this thread to answer them.
    for (;;) {
        // With one handle, WAIT_OBJECT_0 means the thread ended and the next value means messages
        // arrived. The 60 seconds start anew after each batch of messages.
        const DWORD wait = MsgWaitForMultipleObjects(1, &thread, FALSE, 60000, QS_ALLINPUT);
        if (wait == WAIT_OBJECT_0 + 1) {
            MSG message;
            // The queue is emptied completely, because the wait wakes only for new input and not
            // for messages already seen.
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            continue;
        }
        Check(wait == WAIT_OBJECT_0, "the user thread ends");
        break;
    }
    CloseHandle(thread);
}

}  // namespace testhost
