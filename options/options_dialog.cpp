#include <cstring>
#include <string>

#include "options/options.h"
#include "resources/resource_ids.h"

namespace options {

namespace {

// Edit boxes are read up to 255 characters.
constexpr int kEditTextSize = 256;
constexpr std::size_t kFilterSize = 255;
constexpr std::uint32_t kFileNameSize = 255;

struct FloatBox {
    int id;
    float ExportOptions::*option;
};

constexpr FloatBox kFloatBoxes[] = {
    {IDC_WELD_DISTANCE, &ExportOptions::weldDistance},
    {IDC_TVERTEX_DISTANCE, &ExportOptions::tVertexDistance},
    {IDC_SNAP_DISTANCE, &ExportOptions::snapDistance},
    {IDC_LIGHTING_MULTIPLIER, &ExportOptions::lightingMultiplier},
    {IDC_VOXEL_SIZE, &ExportOptions::voxelSize},
};

void FillList(platform::WindowHandle dialog, int id, const ListTable& table, std::int32_t index) {
    platform::Platform& p = platform::Current();
    for (int i = 0; i < table.count; ++i) {
        p.ListAddString(dialog, id, table.entries[i]);
    }
    // A stored index outside the table (e.g. edited in the registry) shows no
    // selection but is kept in the option.
    p.ListSetSelection(dialog, id, index >= 0 && index < table.count ? index : -1);
}

void InitDialog(platform::WindowHandle dialog) {
    platform::Platform& p = platform::Current();
    ExportOptions& o = exportOptions;

    for (const FloatBox& box : kFloatBoxes) {
        p.SetControlText(dialog, box.id, support::FormatFixed6(o.*box.option).c_str());
    }
    p.SetControlText(dialog, IDC_CXP_FILENAME, o.cxpFilename.data());

    p.SetCheck(dialog, IDC_WELD_VERTICES, o.weldVertices);
    p.SetCheck(dialog, IDC_REMOVE_TVERTICES, o.removeTVertices);
    p.SetCheck(dialog, IDC_SNAP_TO_GRID, o.snapToGrid);
    p.SetCheck(dialog, IDC_CLEAN_ATTRIBUTES, o.cleanVertexAttributes);
    // The light-format box shows the option too: it keeps its value for the
    // whole host run, and a box that came up clear while the option is on
    // would mislead.
    p.SetCheck(dialog, IDC_VARNOCK_LIGHT_FORMAT, o.varnockLightFormat);

    FillList(dialog, IDC_COORDINATE_SYSTEM, coordinateSystemEntries, o.coordinateSystem);
    FillList(dialog, IDC_TEXTURE_COORDINATES, textureCoordinateEntries, o.textureCoordinates);
}

void ReadEditBoxes(platform::WindowHandle dialog) {
    platform::Platform& p = platform::Current();
    ExportOptions& o = exportOptions;
    char text[kEditTextSize];

    for (const FloatBox& box : kFloatBoxes) {
        text[0] = '\0';
        p.GetControlText(dialog, box.id, text, kEditTextSize);
        o.*box.option = ParseFloatText(text);
    }
    text[0] = '\0';
    p.GetControlText(dialog, IDC_CXP_FILENAME, text, kEditTextSize);
    o.cxpFilename = text;
}

void Browse(platform::WindowHandle dialog) {
    const char extensions[1][256] = {"cxp"};
    host::CStr chosen;
    if (BrowseForFile(dialog, 1, extensions, nullptr, chosen)) {
        exportOptions.cxpFilename = chosen;
        platform::Current().SetControlText(dialog, IDC_CXP_FILENAME, chosen.data());
    }
}

// Check boxes and lists take effect at once; Cancel does not undo them.
void OnCommand(platform::WindowHandle dialog, int id, std::uint16_t notification) {
    platform::Platform& p = platform::Current();
    ExportOptions& o = exportOptions;

    switch (id) {
        case IDC_WELD_VERTICES:
            o.weldVertices = p.IsChecked(dialog, IDC_WELD_VERTICES);
            // T-vertex removal needs welding: the box cannot be cleared while it is on.
            if (o.removeTVertices) {
                p.SetCheck(dialog, IDC_WELD_VERTICES, true);
                o.weldVertices = true;
            }
            break;
        case IDC_REMOVE_TVERTICES:
            o.removeTVertices = p.IsChecked(dialog, IDC_REMOVE_TVERTICES);
            if (o.removeTVertices) {
                p.SetCheck(dialog, IDC_WELD_VERTICES, true);
                o.weldVertices = true;
            }
            break;
        case IDC_SNAP_TO_GRID: o.snapToGrid = p.IsChecked(dialog, IDC_SNAP_TO_GRID); break;
        case IDC_CLEAN_ATTRIBUTES:
            o.cleanVertexAttributes = p.IsChecked(dialog, IDC_CLEAN_ATTRIBUTES);
            break;
        case IDC_VARNOCK_LIGHT_FORMAT:
            o.varnockLightFormat = p.IsChecked(dialog, IDC_VARNOCK_LIGHT_FORMAT);
            break;
        case IDC_COORDINATE_SYSTEM:
            if (notification == platform::kNotifySelectionChange) {
                o.coordinateSystem = p.ListGetSelection(dialog, IDC_COORDINATE_SYSTEM);
            }
            break;
        case IDC_TEXTURE_COORDINATES:
            if (notification == platform::kNotifySelectionChange) {
                o.textureCoordinates = p.ListGetSelection(dialog, IDC_TEXTURE_COORDINATES);
            }
            break;
        case IDC_BROWSE: Browse(dialog); break;
        case 1:  // OK
            ReadEditBoxes(dialog);
            p.EndModalDialog(dialog, 1);
            break;
        case 2:  // Cancel, Escape and the close box
            p.EndModalDialog(dialog, 0);
            break;
        default: break;
    }
}

}  // namespace

std::intptr_t OptionsDialog(platform::WindowHandle dialog, std::uint32_t message,
                            std::uintptr_t wordParam, std::intptr_t /*longParam*/) {
    switch (message) {
        case platform::kMsgInitDialog:
            InitDialog(dialog);
            return 1;  // let the system set the focus
        case platform::kMsgCommand:
            OnCommand(dialog, platform::CommandControlId(wordParam),
                      platform::CommandNotification(wordParam));
            return 0;
        default: return 0;
    }
}

bool BrowseForFile(platform::WindowHandle owner, int extensionCount, const char (*extensions)[256],
                   const char* initialFolder, host::CStr& out) {
    // "(.a,.b)" NUL "*.a;*.b" NUL; the zero-filled buffer gives the final NUL.
    std::string description = "(";
    std::string pattern;
    for (int i = 0; i < extensionCount; ++i) {
        const void* end = std::memchr(extensions[i], '\0', sizeof extensions[i]);
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - extensions[i])
                           : sizeof extensions[i];
        const std::string extension(extensions[i], length);
        description += (i == 0 ? "." : ",.") + extension;
        pattern += (i == 0 ? "*." : ";*.") + extension;
    }
    description += ")";

    char filter[kFilterSize] = {};
    const std::size_t needed = description.size() + 1 + pattern.size() + 1;
    // The final NUL must stay inside the buffer; a filter that does not fit
    // would be cut into a wrong pattern.
    if (needed + 1 > kFilterSize) {
        return false;
    }
    std::memcpy(filter, description.c_str(), description.size() + 1);
    std::memcpy(filter + description.size() + 1, pattern.c_str(), pattern.size() + 1);

    char fileName[kFileNameSize] = {};
    if (!platform::Current().ShowOpenFileDialog(owner, filter, fileName, kFileNameSize,
                                                initialFolder, nullptr, 0)) {
        return false;
    }
    fileName[kFileNameSize - 1] = '\0';
    out = fileName;
    return true;
}

}  // namespace options
