/*
 * Plays a list of user actions against a dialog procedure, with the controls held in a map by id.
 * Run sends the initialising message, applies the actions and presses a closing button; meanwhile
 * the procedure reads and changes the same controls through the other methods. Setters create a
 * control on first use, while getters answer a missing one with a default. Ending the dialog
 * merely sets a flag that Run checks between steps, and the controls stay readable until the next
 * run.
 */
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/posix/posix.h"
#include "resources/resource_ids.h"

namespace platform::posix {

namespace {

constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;

}  // namespace

ScriptedDialog::ScriptedDialog(std::vector<DialogAction> actions, bool cancel)
    : actions_(std::move(actions)), cancel_(cancel) {}

std::intptr_t ScriptedDialog::Run(int resourceId, DialogProc proc, std::intptr_t param) {
    // Each run starts with no controls, so nothing carries over from an earlier dialog; the
    // actions are kept and apply again.
    controls_.clear();
    ended_ = false;
    result_ = 0;
    pendingFile_ = nullptr;

    // The handle is just a value to pass around: the methods below ignore it, as one object holds
    // one dialog at a time.
    WindowHandle dialog = this;
    const auto command = [&](int id, std::uint16_t notification) {
        proc(dialog, kMsgCommand, MakeCommandParam(id, notification), 0);
    };

    // Must come before the actions, which depend on the checks and list entries the procedure sets
    // up here. If it ends the dialog already, neither actions nor a button follow.
    proc(dialog, kMsgInitDialog, 0, param);

    // The script is meant for the options dialog; any other dialog (the
    // portal errors) is only acknowledged.
    const bool scripted = resourceId == IDD_EXPORT_OPTIONS;
    if (scripted) {
        for (const DialogAction& action : actions_) {
            // An earlier action's command may have ended the dialog; the rest of the script is
            // then dropped.
            if (ended_) {
                break;
            }
            switch (action.kind) {
                case DialogAction::Kind::Check: {
                    Control& box = controls_[action.control];
                    if (box.checked != action.checked) {
                        // The box changes before the command is sent, so a procedure that asks
                        // IsChecked sees the new state. A box already as wanted sends nothing.
                        box.checked = !box.checked;
                        command(action.control, kNotifyButtonClicked);
                    }
                    break;
                }
                // Sends no command; the procedure finds the new text when it next reads the
                // control.
                case DialogAction::Kind::Type: controls_[action.control].text = action.text; break;
                case DialogAction::Kind::Select:
                    ListSetSelection(dialog, action.control, action.index);
                    command(action.control, kNotifySelectionChange);
                    break;
                case DialogAction::Kind::Browse:
                    // Points into actions_ and is set just while this command runs, so a file
                    // request made at another time finds null and is cancelled.
                    pendingFile_ = &action.text;
                    command(action.control, kNotifyButtonClicked);
                    pendingFile_ = nullptr;
                    break;
            }
        }
    }
    if (!ended_) {
        // The cancel setting applies to the scripted dialog alone; others get OK.
        command(scripted && cancel_ ? kCancelButton : kOkButton, kNotifyButtonClicked);
    }
    // A procedure that never ends the dialog leaves it as if cancelled.
    return ended_ ? result_ : 0;
}

void ScriptedDialog::EndDialog(WindowHandle /*dialog*/, std::intptr_t result) {
    // The procedure goes on running after this call, and a second call before it returns replaces
    // the result.
    ended_ = true;
    result_ = result;
}

void ScriptedDialog::SetControlText(WindowHandle /*dialog*/, int id, const char* text) {
    controls_[id].text = text != nullptr ? text : "";
}

int ScriptedDialog::GetControlText(WindowHandle /*dialog*/, int id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    const auto found = controls_.find(id);
    const std::string empty;
    const std::string& text = found != controls_.end() ? found->second.text : empty;
    // Cuts the text to leave room for the NUL: with size 4, "12.5" is returned as "12." and the
    // count is 3.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return static_cast<int>(count);
}

void ScriptedDialog::SetCheck(WindowHandle /*dialog*/, int id, bool checked) {
    controls_[id].checked = checked;
}

bool ScriptedDialog::IsChecked(WindowHandle /*dialog*/, int id) {
    const auto found = controls_.find(id);
    return found != controls_.end() && found->second.checked;
}

void ScriptedDialog::ListAddString(WindowHandle /*dialog*/, int id, const char* text) {
    controls_[id].entries.emplace_back(text != nullptr ? text : "");
}

void ScriptedDialog::ListSetSelection(WindowHandle /*dialog*/, int id, int index) {
    Control& list = controls_[id];
    // The entries must be added first, as the index is checked against them now. With 3 entries, 0
    // to 2 are kept, while 3 or a negative index clears the selection to -1.
    list.selection =
        index >= 0 && static_cast<std::size_t>(index) < list.entries.size() ? index : -1;
}

int ScriptedDialog::ListGetSelection(WindowHandle /*dialog*/, int id) {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second.selection : -1;
}

std::vector<std::string> ScriptedDialog::ListEntries(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second.entries : std::vector<std::string>{};
}

bool ScriptedDialog::ShowOpenFileDialog(const char* filter, char* fileName,
                                        std::uint32_t fileNameSize) {
    // The filter is pairs of NUL-terminated texts ending with an empty one.
    lastFilter_.clear();
    if (filter != nullptr) {
        const char* part = filter;
        while (*part != '\0') {
            const std::size_t length = std::strlen(part);
            // The length + 1 keeps each part's NUL, so "Text\0*.txt\0\0" is stored as 11
            // characters, without the final empty part. This happens even when the request is then
            // cancelled.
            lastFilter_.append(part, length + 1);
            part += length + 1;
        }
    }
    if (pendingFile_ == nullptr || fileName == nullptr || fileNameSize == 0) {
        return false;
    }
    // Like the system dialog, a path that does not fit fails rather than
    // coming back cut to another file's name.
    if (pendingFile_->size() > fileNameSize - 1) {
        return false;
    }
    std::memcpy(fileName, pendingFile_->c_str(), pendingFile_->size() + 1);
    return true;
}

}  // namespace platform::posix
