// The inspection's result: the JSON document printed with the shortest float
// texts, and the problem list in offset order.
#include "modeltools/inspect_session.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvend {
namespace inspection {

namespace {

// Prints the document two spaces an indent, rows of numbers on one line.
struct Emitter {
    rapidjson::PrettyWriter<rapidjson::StringBuffer>& out;

    // Recurses once per nesting level and keeps object members in their stored order, so the
    // output follows the order in which the document was built.
    void Emit(const Value& value) {
        switch (value.GetType()) {
            case rapidjson::kNullType: out.Null(); break;
            case rapidjson::kFalseType:
            case rapidjson::kTrueType: out.Bool(value.GetBool()); break;
            case rapidjson::kStringType:
                // The length is passed along so that a string holding a zero character is printed
                // whole.
                out.String(value.GetString(), value.GetStringLength());
                break;
            case rapidjson::kNumberType: EmitNumber(value); break;
            case rapidjson::kObjectType:
                out.StartObject();
                for (const auto& member : value.GetObject()) {
                    out.Key(member.name.GetString(), member.name.GetStringLength());
                    Emit(member.value);
                }
                out.EndObject();
                break;
            case rapidjson::kArrayType: {
                // Rows of numbers stay on one line; anything holding
                // objects or arrays gets a line per element.
                const bool leaf = std::none_of(
                    value.Begin(), value.End(),
                    [](const Value& element) { return element.IsObject() || element.IsArray(); });
                // The array must open before the single-line option is set. The option also
                // governs the break before a value, so setting it earlier would pull this row onto
                // the line of the row before it.
                out.StartArray();
                if (leaf) out.SetFormatOptions(rapidjson::kFormatSingleLineArray);
                for (const Value& element : value.GetArray()) {
                    Emit(element);
                }
                out.EndArray();
                // Reset only after EndArray, which would otherwise put the closing bracket on its
                // own line. A plain reset is enough because a leaf holds no arrays, so no
                // enclosing array can have had the option on.
                out.SetFormatOptions(rapidjson::kFormatDefault);
                break;
            }
        }
    }

    // Every double here came from a file float: print the shortest text
    // that reads back as that float, and name the values JSON lacks.
    void EmitNumber(const Value& value) {
        // Integers skip the float path and keep all their digits. Only those above the signed
        // 64-bit range reach Uint64.
        if (!value.IsDouble()) {
            if (value.IsInt64()) {
                out.Int64(value.GetInt64());
            } else {
                out.Uint64(value.GetUint64());
            }
            return;
        }
        // Narrowing comes first because the shortest text depends on the type: 0.1f held as a
        // double would print as 0.10000000149011612, while the float prints as 0.1.
        const auto f = static_cast<float>(value.GetDouble());
        if (std::isnan(f)) {
            out.String("NaN");
        } else if (std::isinf(f)) {
            out.String(f > 0 ? "Infinity" : "-Infinity");
        } else {
            // A shortest float text such as -1.1754944e-38 has 14 characters, so 32 leave ample
            // room. to_chars adds no terminator, hence the length taken from end.ptr.
            char text[32];
            const std::to_chars_result end = std::to_chars(text, text + sizeof text, f);
            out.RawValue(text, static_cast<std::size_t>(end.ptr - text), rapidjson::kNumberType);
        }
    }
};

std::string PrettyJson(const Value& root) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    Emitter{writer}.Emit(root);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace

// Lays down the leading keys with placeholder values, reads the file, then fills in what only the
// finished reading can tell. The problem list is moved out of problems_, so nothing may report a
// problem after that.
InspectionResult ModelInspector::Run() {
    Value& root = document_;
    // Scripts key on these two before reading anything else.
    Put(root, "schema", Value(rapidjson::StringRef("orvend-inspect")));
    Put(root, "schemaVersion", Num(std::uint64_t{1}));
    Put(root, "kind", Value(rapidjson::StringRef("")));
    Put(root, "valid", Value(false));
    Put(root, "size", Num(static_cast<std::uint64_t>(bytes_.size())));
    Put(root, "problemCount", Num(std::uint64_t{0}));
    Put(root, "problems", Value(rapidjson::kArrayType));
    if (map_) {
        ReadMap(root);
    } else {
        ReadModel(root);
    }

    InspectionResult result;
    // The order of the tests decides: a map is a map whatever else is set, and a model without
    // groups is Empty even if fileForm_ names a form.
    result.kind = map_                           ? InspectedKind::Map
                  : noGroups_                    ? InspectedKind::Empty
                  : fileForm_ == RecordForm::Qob ? InspectedKind::Qob
                  : fileForm_ == RecordForm::Rob ? InspectedKind::Rob
                                                 : InspectedKind::Unknown;
    result.problems = std::move(problems_.list);
    result.problemCount = problems_.count;
    // Checks that need a whole table run after it was read, so problems arrive out of offset
    // order. The stable sort keeps those at one offset in the order they were reported.
    std::stable_sort(
        result.problems.begin(), result.problems.end(),
        [](const InspectionProblem& a, const InspectionProblem& b) { return a.offset < b.offset; });

    // Looking up a member with [] needs the key to exist, so the placeholders set at the start
    // must stay. StringRef keeps a pointer, not a copy.
    root["kind"].SetString(rapidjson::StringRef(InspectedKindName(result.kind)));
    // Valid() is asked only once the kind, problems and count of the result are set.
    root["valid"].SetBool(result.Valid());
    root["problemCount"].SetUint64(result.problemCount);
    // This reference points into root's members. Adding a member to root inside the loop could
    // move them and leave it dangling.
    Value& list = root["problems"];
    for (const InspectionProblem& problem : result.problems) {
        Value entry(rapidjson::kObjectType);
        Put(entry, "offset", Num(problem.offset));
        Put(entry, "message", Text(problem.message));
        list.PushBack(entry, alloc_);
    }

    result.json = PrettyJson(root);
    return result;
}

}  // namespace inspection
}  // namespace orvend
