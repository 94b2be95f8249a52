// Reading the settings file: its bytes into the store's keys and values, line
// by line, or the line and problem that make it unusable.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/settings_text.h"

namespace platform::posix::settings_text {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// 1 to 8 hex digits and nothing else.
bool ParseHex32(std::string_view text, std::uint32_t* value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    std::uint32_t result = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return false;
        }
        result = (result << 4) | static_cast<std::uint32_t>(digit);
    }
    *value = result;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (text.size() - at < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (LowerAscii(text[at + i]) != LowerAscii(prefix[i])) {
            return false;
        }
    }
    return true;
}

// A quoted text starting at text[at] == '"', with the \\ and \" escapes.
// On success at is just past the closing quote.
bool ParseQuoted(std::string_view text, std::size_t* at, std::string* out, std::string* problem) {
    out->clear();
    std::size_t i = *at + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (c == '\\') {
            if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
                out->push_back(text[i + 1]);
                i += 2;
                continue;
            }
            *problem = "a backslash in a quoted text must be \\\\ or \\\"";
            return false;
        }
        out->push_back(c);
        ++i;
    }
    *problem = "quoted text not closed";
    return false;
}

// Turns a UTF-16LE file (after its byte-order mark) into 8-bit text; only
// characters up to 0xFF can be kept.
bool DecodeUtf16(const std::string& bytes, std::string* text, int* line, std::string* problem) {
    *line = 1;
    if ((bytes.size() - 2) % 2 != 0) {
        *line = 0;
        *problem = "UTF-16 text ends in the middle of a character";
        return false;
    }
    text->clear();
    text->reserve((bytes.size() - 2) / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const unsigned unit =
            static_cast<unsigned char>(bytes[i]) |
            (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8);
        if (unit > 0xFF) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", unit);
            *problem = std::string("character ") + hex + " cannot be kept in 8-bit text";
            return false;
        }
        if (unit == '\n') {
            ++*line;
        }
        text->push_back(static_cast<char>(unit));
    }
    return true;
}

// Where and why a parse stopped: the index of the line, and the problem.
struct ParseFault {
    std::size_t at = 0;
    std::string what;
};

// The file's bytes as 8-bit text: UTF-16 decoded into decoded, a UTF-8
// byte-order mark dropped.
bool DecodeText(const std::string& bytes, std::string* decoded, std::string_view* text, int* line,
                std::string* problem) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (!DecodeUtf16(bytes, decoded, line, problem)) {
            return false;
        }
        *text = *decoded;
        return true;
    }
    *text = bytes;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text->remove_prefix(3);
    }
    return true;
}

// A LF ends a line; a CR before it goes with the trimming.
std::vector<std::string_view> SplitLines(std::string_view all) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = all.find('\n', start);
        lines.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// True, with the fault, when a line holds a NUL byte.
bool FindNul(const std::vector<std::string_view>& lines, ParseFault* fault) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find('\0') != std::string::npos) {
            *fault = {i, "NUL byte in the text"};
            return true;
        }
    }
    return false;
}

// The header on lines[n], the first line that is not blank; regedit4 says
// whether it is the older one.
bool ReadHeader(const std::vector<std::string_view>& lines, std::size_t n, bool* regedit4,
                ParseFault* fault) {
    const std::string_view header = Trim(lines[n]);
    if (header == kHeader) {
        *regedit4 = false;
    } else if (header == kOldHeader) {
        *regedit4 = true;
    } else {
        *fault = {n, std::string("not a registry editor file (the first line must be \"") +
                         kHeader + "\")"};
        return false;
    }
    return true;
}

// The path of a key line, "[path]".
bool ReadKeyPath(std::string_view entry, std::string* path, std::string* problem) {
    if (entry.back() != ']') {
        *problem = "key line not closed with ]";
        return false;
    }
    *path = std::string(entry.substr(1, entry.size() - 2));
    if (!path->empty() && (*path)[0] == '-') {
        *problem = "key deletion ([-...]) is not supported";
        return false;
    }
    if (path->empty() || path->front() == '\\' || path->back() == '\\' ||
        path->find("\\\\") != std::string::npos) {
        *problem = "key path with an empty name";
        return false;
    }
    return true;
}

void SkipSpace(std::string_view entry, std::size_t* at) {
    while (*at < entry.size() && IsSpace(entry[*at])) {
        ++*at;
    }
}

// The name of a value line, "name" or @ for the default value, and its '=';
// at ends on the data.
bool ReadValueName(std::string_view entry, std::size_t* at, std::string* name,
                   std::string* problem) {
    *at = 0;
    std::string what;
    if (entry[0] == '@') {
        *at = 1;
    } else if (!ParseQuoted(entry, at, name, &what)) {
        *problem = "value name: " + what;
        return false;
    }
    SkipSpace(entry, at);
    if (*at >= entry.size() || entry[*at] != '=') {
        *problem = "= expected after the value name";
        return false;
    }
    ++*at;
    SkipSpace(entry, at);
    return true;
}

// "text": the text with its closing NUL.
bool ReadStringData(std::string_view entry, std::size_t at, std::vector<unsigned char>* data,
                    std::string* problem) {
    std::string text;
    if (!ParseQuoted(entry, &at, &text, problem)) {
        return false;
    }
    if (at != entry.size()) {
        *problem = "text after the closing quote";
        return false;
    }
    data->assign(text.begin(), text.end());
    data->push_back(0);
    return true;
}

// dword:12345678, stored little-endian.
bool ReadDwordData(std::string_view entry, std::size_t at, std::vector<unsigned char>* data,
                   std::string* problem) {
    std::uint32_t number = 0;
    if (!ParseHex32(entry.substr(at + 6), &number)) {
        *problem = "dword value must be 1 to 8 hex digits";
        return false;
    }
    for (int b = 0; b < 4; ++b) {
        data->push_back(static_cast<unsigned char>((number >> (8 * b)) & 0xFFu));
    }
    return true;
}

// The byte list of a hex value, "12,ab,...".
bool ReadHexBytes(std::string_view list, std::vector<unsigned char>* data, std::string* problem) {
    if (list.empty()) {
        return true;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string_view token = Trim(
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        std::uint32_t byte = 0;
        if (token.size() > 2 || !ParseHex32(token, &byte)) {
            *problem = "hex bytes must be two hex digits each, separated by commas";
            return false;
        }
        data->push_back(static_cast<unsigned char>(byte));
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// hex:... or hex(type):..., whose bytes may go on over lines that end with a
// backslash; *n ends on the value's last line.
bool ReadHexData(const std::vector<std::string_view>& lines, std::size_t* n, std::string_view entry,
                 std::size_t at, std::uint32_t* type, std::vector<unsigned char>* data,
                 ParseFault* fault) {
    at += 3;
    *type = kTypeBinary;
    if (at < entry.size() && entry[at] == '(') {
        const std::size_t close = entry.find(')', at);
        if (close == std::string::npos || !ParseHex32(entry.substr(at + 1, close - at - 1), type)) {
            *fault = {*n, "hex(type) must name the type in 1 to 8 hex digits"};
            return false;
        }
        at = close + 1;
    }
    if (at >= entry.size() || entry[at] != ':') {
        *fault = {*n, ": expected after hex"};
        return false;
    }
    std::string list(Trim(entry.substr(at + 1)));
    const std::size_t first = *n;
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (++*n >= lines.size() || Trim(lines[*n]).empty()) {
            *fault = {first, "hex value continued past the end of the file or onto a blank line"};
            return false;
        }
        list += Trim(lines[*n]);
    }
    if (!ReadHexBytes(list, data, &fault->what)) {
        fault->at = *n;
        return false;
    }
    return true;
}

// The value on lines[*n] (trimmed: entry), in one of the forms "text",
// dword: and hex:; *n ends on the value's last line.
bool ReadValue(const std::vector<std::string_view>& lines, std::size_t* n, std::string_view entry,
               std::string* name, std::uint32_t* type, std::vector<unsigned char>* data,
               ParseFault* fault) {
    fault->at = *n;
    std::size_t at = 0;
    if (!ReadValueName(entry, &at, name, &fault->what)) {
        return false;
    }
    if (at < entry.size() && entry[at] == '"') {
        *type = kTypeString;
        return ReadStringData(entry, at, data, &fault->what);
    }
    if (StartsWithNoCase(entry, at, "dword:")) {
        *type = kTypeDword;
        return ReadDwordData(entry, at, data, &fault->what);
    }
    if (StartsWithNoCase(entry, at, "hex")) {
        return ReadHexData(lines, n, entry, at, type, data, fault);
    }
    if (at < entry.size() && entry[at] == '-') {
        fault->what = "value deletion (=-) is not supported";
    } else {
        fault->what = "unknown value form (expected \"text\", dword: or hex:)";
    }
    return false;
}

}  // namespace

bool Table::Parse(const std::string& bytes, int* line, std::string* problem) {
    Clear();
    std::string decoded;
    std::string_view text;
    if (!DecodeText(bytes, &decoded, &text, line, problem)) {
        return false;
    }
    const std::vector<std::string_view> lines = SplitLines(text);
    ParseFault fault;
    const auto fail = [&] {
        Clear();
        *line = static_cast<int>(fault.at + 1);
        *problem = fault.what;
        return false;
    };
    if (FindNul(lines, &fault)) {
        return fail();
    }
    std::size_t n = 0;
    while (n < lines.size() && Trim(lines[n]).empty()) {
        ++n;
    }
    // Nothing but white space: nothing to lose, so it is an empty store.
    if (n == lines.size()) {
        return true;
    }
    if (!ReadHeader(lines, n, &regedit4, &fault)) {
        return fail();
    }

    std::size_t sections = 0;
    for (const std::string_view& entry : lines) {
        sections += !entry.empty() && entry[0] == '[';
    }
    Reserve(sections);

    Key* current = nullptr;
    for (++n; n < lines.size(); ++n) {
        const std::string_view entry = Trim(lines[n]);
        if (entry.empty() || entry[0] == ';') {
            continue;
        }
        if (entry[0] == '[') {
            std::string path;
            if (!ReadKeyPath(entry, &path, &fault.what)) {
                fault.at = n;
                return fail();
            }
            current = &Section(path);
            continue;
        }
        if (entry[0] != '"' && entry[0] != '@') {
            fault = {n, "neither a key, a value nor a comment"};
            return fail();
        }
        if (current == nullptr) {
            fault = {n, "value before the first key"};
            return fail();
        }
        Value value;
        if (!ReadValue(lines, &n, entry, &value.name, &value.type, &value.data, &fault)) {
            return fail();
        }
        // A repeated name replaces the earlier value, as an import would.
        current->Set(value.name, value.type, std::move(value.data));
    }
    return true;
}

}  // namespace platform::posix::settings_text
