// What an export shows the user while it runs: message boxes, the busy
// cursors and the portal-errors list. The core only says what to show; the
// front end decides how (real boxes and cursors over the host's window in the
// plug-in, printed boxes in orvend).
#pragma once

#include <string>
#include <vector>

namespace host {

class ExportFeedback {
public:
    // Who owns a box: the host's main window, or nobody (the boxes of the
    // clean-up pass and the model reader have no owner).
    enum class Owner { None, MainWindow };
    enum class Cursor {
        Weld,     // welding runs
        Clean,    // attribute cleaning runs
        Wait,     // the system's wait cursor, for what follows
        Gather1,  // the map gather's two alternating cursors
        Gather2,
    };

    virtual ~ExportFeedback() = default;

    // An OK box with text and caption.
    virtual void ShowMessage(const char* text, const char* caption, Owner owner) = 0;
    // A warning: the export goes on, but its result needs the user's look.
    virtual void ShowWarning(const char* text) = 0;
    virtual void SetCursor(Cursor cursor) = 0;
    // The "Portal Errors" dialog listing errors, one line an entry; returns
    // when the user closes it.
    virtual void ShowPortalErrors(const std::vector<std::string>& errors) = 0;
};

}  // namespace host
