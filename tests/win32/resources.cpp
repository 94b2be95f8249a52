// The module's dialogs and cursors, read back from the library's resources.
#include <cstring>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "resources/resource_ids.h"

namespace testhost {

namespace {

// Picks the case in CheckKind. DefaultButton and Button share a case and differ only in the button
// type expected; Edit and ReadOnlyEdit differ only in whether ES_READONLY must be set.
enum class Kind { DefaultButton, Button, Edit, ReadOnlyEdit, Label, CheckBox, List };

// One row per control. CheckDialog compares row i with the i-th item stored in the template, so
// moving a row changes the tab order being tested.
struct Expected {
    int id;  // -1: none
    Kind kind;
    const char* text;
    // Dialog units as stored in the template, not pixels, so the figures do not depend on the
    // screen or the font in use.
    short x, y, cx, cy;
};

// Dialog 102 in tab order.
const Expected kOptionsDialog[] = {
    {1, Kind::DefaultButton, "OK", 147, 213, 50, 14},
    {2, Kind::Button, "Cancel", 222, 213, 50, 14},
    {1042, Kind::Edit, "", 210, 15, 40, 12},
    {1043, Kind::Label, "Weld Distance:", 147, 15, 50, 8},
    {1044, Kind::CheckBox, "Weld Vertices", 20, 15, 60, 10},
    {1046, Kind::CheckBox, "Remove T-Vertices", 20, 36, 77, 10},
    {-1, Kind::Label, "Min Triangle Area:", 147, 36, 58, 8},
    {1047, Kind::Edit, "", 210, 36, 40, 12},
    {1048, Kind::CheckBox, "Snap To Grid", 20, 58, 58, 10},
    {1049, Kind::Edit, "", 210, 58, 40, 12},
    {1050, Kind::Label, "Snap Dimension:", 147, 58, 54, 8},
    {1051, Kind::CheckBox, "Clean Vertex Attributes", 20, 80, 87, 10},
    {1055, Kind::Label, "Lighting Multiplier:", 147, 80, 57, 8},
    {1056, Kind::Edit, "", 210, 80, 40, 12},
    {1061, Kind::Label, "Export Coordinate System", 20, 154, 82, 8},
    {1059, Kind::List, "", 20, 167, 112, 35},
    {1060, Kind::Label, "Texture Coordinates", 147, 154, 64, 8},
    {1062, Kind::List, "", 147, 167, 117, 36},
    {1052, Kind::CheckBox, "Varnock Light Format", 20, 102, 85, 10},
    {1057, Kind::Label, "Voxel Size:", 147, 102, 36, 8},
    {1058, Kind::Edit, "", 210, 102, 40, 12},
    {1064, Kind::Button, "Browse", 210, 133, 39, 14},
    {1065, Kind::Label, "CXP Filename", 20, 123, 45, 8},
    {1066, Kind::ReadOnlyEdit, "", 20, 133, 175, 14},
};

const Expected kPortalErrorsDialog[] = {
    {1, Kind::DefaultButton, "OK", 259, 154, 50, 14},
    {IDC_PORTAL_ERROR_LIST, Kind::List, "", 22, 16, 272, 125},
};

// Reads a dialog template with bounds checks; a read past the end sets bad.
class TemplateReader {
public:
    // Borrows the bytes without copying them; they must outlive the reader.
    TemplateReader(const BYTE* data, DWORD size) : data_(data), size_(size) {}

    WORD Word() {
        // With 10 bytes, a read at 8 still fits, while one at 9 sets bad. A failed read returns 0
        // and leaves the position alone, and nothing in the class clears bad again, so one test
        // after many reads is enough.
        if (at_ + 2 > size_) {
            bad = true;
            return 0;
        }
        // Copied bytewise because the data pointer carries no promise of alignment for a WORD.
        WORD value;
        std::memcpy(&value, data_ + at_, 2);
        at_ += 2;
        return value;
    }
    DWORD Dword() {
        // The low word comes first in the data. It is read in a statement of its own because C++
        // does not fix the order in which the two operands of | are evaluated. Words 0x0040 and
        // 0x80C8 give 0x80C80040.
        const DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    // A NUL-terminated UTF-16 text, kept as ASCII.
    std::string Text() {
        std::string text;
        // A text without its terminator also ends here: past the end Word returns 0 and sets bad.
        for (WORD c = Word(); c != 0 && !bad; c = Word()) {
            // The replacement keeps one character per UTF-16 unit, so an unexpected non-ASCII
            // character still shows up as a difference from the expected text.
            text += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return text;
    }
    // A text or 0xFFFF and an ordinal (given back as "#n").
    std::string TextOrOrdinal() {
        const WORD first = Word();
        if (first == 0xFFFF) {
            return "#" + std::to_string(Word());
        }
        // A lone zero word is an empty text and is already consumed. A failed read also returns 0
        // and leaves here, so the step back below only follows a successful read.
        if (first == 0) {
            return "";
        }
        // The word was the first character of a text, so it is handed back for Text to read again.
        at_ -= 2;
        return Text();
    }
    // Rounds up to a multiple of four, counted from the start of the template: 46 becomes 48, and
    // 48 stays 48.
    void AlignDword() { at_ = (at_ + 3) & ~static_cast<DWORD>(3); }
    // Makes no bounds check itself; the next Word that falls past the end sets bad.
    void Skip(DWORD bytes) { at_ += bytes; }

    bool bad = false;

private:
    const BYTE* data_;
    DWORD size_;
    DWORD at_ = 0;
};

// Window class names are case-insensitive in Windows, so they are compared in lower case. Only A
// to Z change, whatever the locale.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The predefined window classes a template may name by ordinal.
std::string ClassName(const std::string& raw) {
    // TextOrOrdinal writes ordinals in decimal, so 0x80 arrives as "#128". An ordinal not listed
    // here passes through unchanged and then fails the class check in CheckKind.
    if (raw == "#128") return "button";
    if (raw == "#129") return "edit";
    if (raw == "#130") return "static";
    if (raw == "#131") return "listbox";
    return Lower(raw);
}

// The style bits each kind of control must show.
void CheckKind(const Expected& e, const std::string& className, DWORD style,
               const std::string& what) {
    // The low style bits mean something different for each window class, so this value is used
    // only in the button and check box cases.
    const DWORD buttonType = style & BS_TYPEMASK;
    Check((style & WS_CHILD) != 0 && (style & WS_VISIBLE) != 0, what + " is a visible child");
    switch (e.kind) {
        case Kind::DefaultButton:
        case Kind::Button:
            CheckText(className, "button", what + " class");
            CheckNumber(buttonType,
                        e.kind == Kind::DefaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                        what + " button type");
            Check((style & WS_TABSTOP) != 0, what + " is a tab stop");
            break;
        case Kind::CheckBox:
            CheckText(className, "button", what + " class");
            CheckNumber(buttonType, BS_AUTOCHECKBOX, what + " is an automatic check box");
            Check((style & WS_TABSTOP) != 0, what + " is a tab stop");
            break;
        case Kind::Edit:
        case Kind::ReadOnlyEdit:
            CheckText(className, "edit", what + " class");
            Check((style & ES_AUTOHSCROLL) != 0, what + " scrolls horizontally");
            // Compares two truths, so an editable field that carries ES_READONLY fails just as a
            // read-only field without it does.
            Check(((style & ES_READONLY) != 0) == (e.kind == Kind::ReadOnlyEdit),
                  what + (e.kind == Kind::ReadOnlyEdit ? " is read-only" : " is editable"));
            Check((style & WS_TABSTOP) != 0, what + " is a tab stop");
            break;
        case Kind::Label:
            CheckText(className, "static", what + " class");
            // SS_LEFT is zero and cannot be tested as a bit; the whole type field has to be
            // compared.
            CheckNumber(style & SS_TYPEMASK, SS_LEFT, what + " is left-aligned text");
            break;
        case Kind::List:
            CheckText(className, "listbox", what + " class");
            // Without this style a list box does not tell its dialog about selection changes.
            Check((style & LBS_NOTIFY) != 0, what + " notifies");
            // A sorted list would place added strings alphabetically, so an entry's index would no
            // longer follow the order of insertion.
            Check((style & LBS_SORT) == 0, what + " keeps its order");
            Check((style & WS_VSCROLL) != 0, what + " has a vertical scroll bar");
            Check((style & WS_TABSTOP) != 0, what + " is a tab stop");
            break;
    }
}

// Reads the template strictly front to back: header, optional font, then one item per control. A
// missing resource, another template format or a wrong control count ends the check; a differing
// field is recorded and the reading goes on.
void CheckDialog(HMODULE module, int resourceId, const std::string& caption, short cx, short cy,
                 const Expected* controls, std::size_t controlCount) {
    const std::string name = "dialog " + std::to_string(resourceId);
    // The type is the number behind RT_DIALOG, written through the ANSI macro because RT_DIALOG
    // itself becomes a wide pointer when UNICODE is defined.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(5));
    if (!Check(found != nullptr, name + " is in the library")) {
        return;
    }
    const DWORD size = SizeofResource(module, found);
    // The pointer leads into the loaded module, so there is nothing to free and it stays valid as
    // long as the module is loaded.
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    if (!Check(data != nullptr && size > 0, name + " can be read")) {
        return;
    }
    TemplateReader in(data, size);
    const DWORD style = in.Dword();
    // An extended template starts with the words 1 and 0xFFFF, which read as 0xFFFF0001. Its
    // fields are laid out differently, so the reads below would misinterpret it.
    if (!Check(HIWORD(style) != 0xFFFF, name + " is a plain dialog template")) {
        return;
    }
    in.Dword();  // extended style
    const WORD count = in.Word();
    // The dialog's position is not compared, but both values must be consumed to reach the size.
    in.Short();
    in.Short();
    const short width = in.Short();
    const short height = in.Short();
    CheckText(in.TextOrOrdinal(), "", name + " menu");
    CheckText(in.TextOrOrdinal(), "", name + " window class");
    CheckText(in.Text(), caption, name + " caption");
    CheckNumber(width, cx, name + " width");
    CheckNumber(height, cy, name + " height");
    const DWORD frame = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    CheckNumber(style & frame, frame, name + " has a modal frame, caption, system menu and font");
    // Font size and face name are present only with this style bit; reading them without it would
    // shift every later field.
    if ((style & DS_SETFONT) != 0) {
        CheckNumber(in.Word(), 8, name + " font size");
        CheckText(in.Text(), "MS Sans Serif", name + " font");
    }
    // With a different count the rows would no longer pair up with the items, and each later
    // comparison would only add noise.
    if (!CheckNumber(count, static_cast<long long>(controlCount), name + " control count")) {
        return;
    }
    for (std::size_t i = 0; i < controlCount && !in.bad; ++i) {
        const Expected& e = controls[i];
        // Each item starts on a four-byte boundary, while the texts before it may end on any even
        // offset.
        in.AlignDword();
        const DWORD itemStyle = in.Dword();
        in.Dword();  // extended style
        const short x = in.Short();
        const short y = in.Short();
        const short w = in.Short();
        const short h = in.Short();
        const WORD id = in.Word();
        const std::string className = ClassName(in.TextOrOrdinal());
        const std::string text = in.TextOrOrdinal();
        in.Skip(in.Word());
        const std::string what = name + " control " + std::to_string(i) + " (" +
                                 (e.id < 0 ? std::string("no id") : std::to_string(e.id)) + ")";
        // The item stores its id in 16 bits, so the -1 of a control without an id is compared as
        // 65535.
        CheckNumber(id, static_cast<WORD>(e.id), what + " id, in tab order");
        CheckText(text, e.text, what + " text");
        Check(x == e.x && y == e.y && w == e.cx && h == e.cy,
              what + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::to_string(w) + "x" + std::to_string(h) + ", expected " +
                  std::to_string(e.x) + "," + std::to_string(e.y) + " " + std::to_string(e.cx) +
                  "x" + std::to_string(e.cy));
        CheckKind(e, className, itemStyle, what);
    }
    // Catches a template that ran out of data, including one that ended the loop early.
    Check(!in.bad, name + " template is complete");
}

}  // namespace

void CheckDialogTemplates(HMODULE module) {
    CheckDialog(module, IDD_EXPORT_OPTIONS, "MAP Export Options", 279, 234, kOptionsDialog,
                sizeof kOptionsDialog / sizeof kOptionsDialog[0]);
    CheckDialog(module, IDD_PORTAL_ERRORS, "Portal Errors", 316, 175, kPortalErrorsDialog,
                sizeof kPortalErrorsDialog / sizeof kPortalErrorsDialog[0]);
}

void CheckCursors(HMODULE module) {
    struct Cursor {
        int id;
        DWORD hotX;
        DWORD hotY;
    };
    // The busy cursors turn about their middle.
    const Cursor cursors[] = {
        {IDC_CURSOR_WELD, 15, 15},
        {IDC_CURSOR_BUSY1, 15, 15},
        {IDC_CURSOR_BUSY2, 15, 15},
        {IDC_CURSOR_CLEAN, 0, 0},
    };
    for (const Cursor& c : cursors) {
        const std::string what = "cursor " + std::to_string(c.id);
        // A cursor loaded this way is shared and owned by the system, so it is not destroyed here.
        HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(c.id));
        if (!Check(cursor != nullptr, what + " loads")) {
            continue;
        }
        ICONINFO info{};
        // On success this creates new bitmaps that belong to the caller, hence the deletions at
        // the end of the loop body.
        if (!Check(GetIconInfo(cursor, &info) != FALSE, what + " has its bitmaps")) {
            continue;
        }
        Check(info.fIcon == FALSE, what + " is a cursor");
        CheckNumber(info.xHotspot, c.hotX, what + " hot spot x");
        CheckNumber(info.yHotspot, c.hotY, what + " hot spot y");
        // Monochrome: one mask bitmap, AND and XOR halves stacked.
        Check(info.hbmColor == nullptr, what + " is monochrome");
        BITMAP mask{};
        if (info.hbmMask != nullptr && GetObjectA(info.hbmMask, sizeof mask, &mask) != 0) {
            CheckNumber(mask.bmWidth, 32, what + " width");
            CheckNumber(mask.bmHeight, 64, what + " mask height (32 rows twice)");
        } else {
            Check(false, what + " mask bitmap can be read");
        }
        // Reached whether or not the checks above passed, so a failed check leaks nothing. A
        // monochrome cursor has no colour bitmap, which is why each handle is tested first.
        if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    }
}

}  // namespace testhost
