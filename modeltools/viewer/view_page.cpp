// The page: a fixed frame around the structure JSON, the glTF binary in
// base64 and the viewer script, each in a script element of its own so that
// the page opens from disk with nothing else to load.
#include "modeltools/viewer/view_page.h"

#include "modeltools/viewer/viewer_script.h"

namespace orvend::viewer {

namespace {

// Turns each three bytes into four digits of six bits, with '=' filling up the last group, so the
// result's length is a multiple of four and empty input gives an empty string.
std::string Base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for every started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts through unsigned char matter where char is signed: a byte of 0x80 or more
        // would sign-extend, set bits above the 24 in use and push the first index past the table.
        const std::uint32_t v =
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
            static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left over. The missing ones count as zero bits: "M" gives "TQ==" and
    // "Ma" gives "TWE=".
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// JSON inside a script element: '<' only occurs in strings, where \u003c
// reads the same and no "</script" can end the element early.
std::string ScriptSafeJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        if (c == '<') {
            out += "\\u003c";
        } else {
            out += c;
        }
    }
    return out;
}

// Works one character at a time, so the '&' of an entity it has just written is not escaped again.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

bool BuildViewPage(const ModelFile& model, const ViewSource& source, std::string& html,
                   std::string& error) {
    const std::string_view script = ViewerScript();
    if (script.empty()) {
        error =
            "this orvend was built without the viewer script (tools/node_modules was missing: "
            "run scripts/setup.sh and build again)";
        return false;
    }
    ViewModel view;
    // Both failure returns come before html is cleared, so a failed call leaves the caller's html
    // as it was.
    if (!BuildViewModel(model, source, view, error)) return false;
    html.clear();
    html +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"orvend view\">\n<title>";
    html += HtmlText(source.title);
    html += " - orvend view</title>\n</head>\n<body>\n";
    html += "<script id=\"orvend-structure\" type=\"application/json\">";
    html += ScriptSafeJson(view.structure);
    html += "</script>\n<script id=\"orvend-inspect\" type=\"application/json\">";
    // An empty string is not valid JSON; null keeps the element parseable.
    html += ScriptSafeJson(source.inspectJson.empty() ? "null" : source.inspectJson);
    html += "</script>\n<script id=\"orvend-model\" type=\"application/octet-stream\">";
    // The base64 alphabet has no '<', so this text needs no escaping.
    html += Base64(view.glb);
    html += "</script>\n<script>";
    // Goes in unescaped, as entities are not decoded inside a script element, so the text must not
    // contain "</script". It comes last because an inline script runs as soon as it is parsed, and
    // by then the three data elements exist.
    html += script;
    html += "</script>\n</body>\n</html>\n";
    return true;
}

}  // namespace orvend::viewer
