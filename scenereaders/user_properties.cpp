// User-property text as the FBX importer hands it: the host writes line
// breaks into the file as "&cr;" and "&lf;", which the importer passes on
// undecoded.
#include "scenereaders/scenereaders.h"

namespace scenereaders {

std::string DecodeUserProperties(std::string_view text) {
    static constexpr std::string_view kCr = "&cr;";
    static constexpr std::string_view kLf = "&lf;";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::string_view rest = text.substr(amp);
        if (rest.compare(0, kCr.size(), kCr) == 0) {
            out += '\r';
            i = amp + kCr.size();
        } else if (rest.compare(0, kLf.size(), kLf) == 0) {
            out += '\n';
            i = amp + kLf.size();
        } else {
            out += '&';
            i = amp + 1;
        }
    }
    // Host texts end at their first NUL.
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos) {
        out.resize(nul);
    }
    return out;
}

}  // namespace scenereaders
