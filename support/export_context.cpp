/*
 * Passes one warning to each of the log, user feedback and warnings list that is set.
 */
#include "support/export_context.h"

#include <utility>

namespace support {

void ExportContext::Warn(std::string code, std::string text) const {
    if (log != nullptr) {
        LogLine(*log, "Warning (" + code + "): " + text);
    }
    if (feedback != nullptr) {
        feedback->ShowWarning(text.c_str());
    }
    if (warnings != nullptr) {
        // The strings are moved only here, after their last use above.
        warnings->push_back(ExportWarning{std::move(code), std::move(text)});
    }
}

}  // namespace support
