// A warning of an export run: the run goes on and writes its file, but the
// user should look at what it says. The code is a short stable name that
// machines (build reports) key on; the text is what the user reads.
#pragma once

#include <string>

namespace support {

struct ExportWarning {
    std::string code;
    std::string text;
};

}  // namespace support
