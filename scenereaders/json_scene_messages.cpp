// The JSON scene reader's messages: the texts they quote values in, and the
// JSON path of the value at fault, built only when a read fails.
#include "scenereaders/json_scene_reader.h"
#include "scenereaders/json_text.h"

#include <string>
#include <vector>

namespace scenereaders::json {

// For numbers only: a value of another kind would reach GetDouble, which asserts. The whole-number
// checks come first so that large integers keep all their digits; 9007199254740993 read as a
// double would be quoted as 9007199254740992.
std::string NumberText(const Value& v) {
    if (v.IsInt64()) {
        return NumberToText(v.GetInt64());
    }
    // Only values above 9223372036854775807 get here, since RapidJSON answers IsInt64 for smaller
    // unsigned ones too.
    if (v.IsUint64()) {
        return NumberToText(v.GetUint64());
    }
    return NumberToText(v.GetDouble());
}

// The kind with its article, ready to stand behind "found " in Expected. The result is a string
// literal, so nobody has to free it.
const char* KindOf(const Value& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: return "null";
        case rapidjson::kFalseType:
        case rapidjson::kTrueType: return "a boolean";
        case rapidjson::kObjectType: return "an object";
        case rapidjson::kArrayType: return "an array";
        case rapidjson::kStringType: return "a string";
        case rapidjson::kNumberType: return "a number";
    }
    return "a value";
}

// Only a count of exactly 1 takes the singular: "1 entry", but "0 entries" and "2 entries".
std::string Counted(std::size_t count, const char* singular, const char* plural) {
    return NumberToText(count) + " " + (count == 1 ? singular : plural);
}

const char* SyntaxMessage(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty: return "no JSON value in the text";
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return "more text after the top-level value";
        case rapidjson::kParseErrorValueInvalid: return "invalid value";
        case rapidjson::kParseErrorObjectMissName: return "expected a key in double quotes";
        case rapidjson::kParseErrorObjectMissColon: return "expected ':' after the key";
        case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
            return "expected ',' or '}' after an object member";
        case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
            return "expected ',' or ']' after an array element";
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
            return "invalid hex digits in a \\u escape";
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
            return "invalid surrogate pair in a \\u escape";
        // The parser gives this one for raw control characters too.
        case rapidjson::kParseErrorStringEscapeInvalid:
            return "invalid escape or control character in a string";
        case rapidjson::kParseErrorStringMissQuotationMark:
            return "string without its closing quotation mark";
        case rapidjson::kParseErrorStringInvalidEncoding: return "invalid character in a string";
        case rapidjson::kParseErrorNumberTooBig: return "number too big for a 64-bit float";
        case rapidjson::kParseErrorNumberMissFraction:
            return "expected digits after the decimal point";
        case rapidjson::kParseErrorNumberMissExponent: return "expected digits in the exponent";
        // Codes without a text of their own, such as kParseErrorTermination, end here.
        default: return "syntax error";
    }
}

std::string Position(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            // Continuation bytes have the form 10xxxxxx and are not counted, so that a character
            // of several bytes moves the column once, at its first byte.
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + NumberToText(line) + ", column " + NumberToText(column);
}

// The links lead from the value at fault up to the top, so they are gathered first and written in
// reverse. A node link for the second child of the root, the key "faces" and the index 3 give
// root.children[1].faces[3].
std::string SceneReader::Render(const Path& path) const {
    std::vector<const Path*> links;
    for (const Path* p = &path; p != nullptr; p = p->parent) {
        links.push_back(p);
    }
    std::string out;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        const Path& link = **it;
        switch (link.kind) {
            case Path::Kind::kTop: break;
            // RenderNode gives a whole path from the root and puts no separator before it, so this
            // reads right only while out is still empty.
            case Path::Kind::kNode: out += RenderNode(link.number); break;
            case Path::Kind::kKey:
                if (!IsIdentifier(link.key)) {
                    out += '[';
                    out += Quoted(link.key);
                    out += ']';
                } else {
                    // No dot before the first part: a key at the top level reads "name", not
                    // ".name".
                    if (!out.empty()) {
                        out += '.';
                    }
                    out += link.key;
                }
                break;
            case Path::Kind::kIndex:
                out += '[';
                out += NumberToText(link.number);
                out += ']';
                break;
        }
    }
    // A path of the top link alone has written nothing so far.
    return out.empty() ? std::string("(top level)") : out;
}

// Follows the parent records up to the one with kNoParent, which is the root and adds no index. A
// record with index 2 whose parent has index 0 under the root gives root.children[0].children[2].
std::string SceneReader::RenderNode(std::size_t record) const {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t r = static_cast<std::uint32_t>(record); nodeRecords_[r].parent != kNoParent;
         r = nodeRecords_[r].parent) {
        indices.push_back(nodeRecords_[r].index);
    }
    std::string out = "root";
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        out += ".children[";
        out += NumberToText(*it);
        out += ']';
    }
    return out;
}

// Does not return. Callers rely on that: ReadLightClass has no return value behind its last call.
// ParseOnce catches the fault and puts the source name before it.
void SceneReader::Fail(const Path& path, std::string message) const {
    // The path becomes a string before the stack unwinds, since its links may lie in the frames
    // that the throw leaves.
    throw SceneFault{Render(path), std::move(message)};
}

void SceneReader::Expected(const Path& path, const char* what, const Value& v) const {
    Fail(path, std::string("expected ") + what + ", found " + KindOf(v));
}

}  // namespace scenereaders::json
