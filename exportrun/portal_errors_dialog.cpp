/*
 * Fills the portal error list once, when the dialog is initialised, from the vector whose address
 * ShowPortalErrors passes, then waits for a button to end it.
 */
#include <string>
#include <vector>

#include "exportrun/exportrun.h"
#include "resources/resource_ids.h"

namespace exportrun {

namespace {

constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
constexpr int kErrorList = IDC_PORTAL_ERROR_LIST;

}  // namespace

std::intptr_t PortalErrorsDialog(platform::WindowHandle dialog, std::uint32_t message,
                                 std::uintptr_t wordParam, std::intptr_t longParam) {
    platform::Platform& services = platform::Current();
    if (message == platform::kMsgInitDialog) {
        // The type must match what ShowPortalErrors casts from, as nothing checks it; a null
        // parameter leaves the list empty.
        const auto* messages = reinterpret_cast<const std::vector<std::string>*>(longParam);
        if (messages != nullptr) {
            for (const std::string& text : *messages) {
                services.ListAddString(dialog, kErrorList, text.c_str());
            }
        }
        return 1;
    }
    if (message == platform::kMsgCommand) {
        const int control = platform::CommandControlId(wordParam);
        if (control == kOkButton || control == kCancelButton) {
            // Both buttons close the dialog; OK gives the result 1, Cancel 0.
            services.EndModalDialog(dialog, control == kOkButton ? 1 : 0);
        }
    }
    return 0;
}

}  // namespace exportrun
