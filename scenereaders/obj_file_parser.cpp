// OBJ statements into the OBJ model, as the importer's OBJ reader takes them.
//
// That reader splits the file at CR, LF, NUL and form feed, skips a line
// that starts with a blank, goes by the first letter of a statement and
// reads numbers its own way; all of that is followed here. What it reads
// differently from what the letters say (a "vp" statement is skipped, an
// "lod" one would be read as a line) is handed over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "scenereaders/obj_file.h"

namespace scenereaders {
namespace obj {

namespace {

// A word ends at a blank or the line end.
std::size_t WordEnd(std::string_view line, std::size_t at) {
    while (at < line.size() && !IsBlank(line[at])) ++at;
    return at;
}

std::size_t SkipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    return at;
}

// The importer copies words into a 4 KiB buffer: longer ones it splits.
constexpr std::size_t kMaxWord = 256;

// The numbers of a v, vt or vn statement; false when one does not read.
bool Numbers(std::string_view line, std::size_t at, float* out, std::size_t& count,
             std::size_t most) {
    count = 0;
    for (at = SkipBlanks(line, at); at < line.size(); at = SkipBlanks(line, at)) {
        const std::size_t end = WordEnd(line, at);
        const std::string_view word = line.substr(at, end - at);
        // The importer counts only words that start as numbers do.
        const char c = word[0];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+') || word.size() > kMaxWord ||
            count == most || !ParseNumber(word, out[count])) {
            return false;
        }
        ++count;
        at = end;
    }
    return true;
}

enum class VertexKind { kPosition, kUv, kNormal, kNone };

// What a statement of the letter v is, by its letters: the importer reads
// "v", "vt" and "vn" and skips "vp" and the like.
VertexKind KindOf(std::string_view line) {
    const char second = line.size() > 1 ? line[1] : '\n';
    if (IsBlank(second)) return VertexKind::kPosition;
    if (second == 't') return VertexKind::kUv;
    if (second == 'n') return VertexKind::kNormal;
    return VertexKind::kNone;
}

// The statement's point into out; false (with what) where the importer
// reads it differently.
bool ReadVertex(std::string_view line, VertexKind kind, float (&out)[3], const char*& what) {
    float values[6];
    std::size_t count = 0;
    if (kind == VertexKind::kPosition) {
        what = "a vertex the importer reads differently";
        if (!Numbers(line, 1, values, count, 6) || (count != 3 && count != 6)) return false;
    } else {
        what = "a statement the importer reads differently";
        if (line.size() > 2 && !IsBlank(line[2])) return false;
        if (!Numbers(line, 2, values, count, 3)) return false;
        if (kind == VertexKind::kUv) {
            if (count < 2) return false;
            if (count == 2) values[2] = 0.0f;
        } else if (count != 3) {
            return false;
        }
    }
    out[0] = values[0];
    out[1] = values[1];
    out[2] = values[2];
    return true;
}

std::vector<float>& ListOf(Model& model, VertexKind kind) {
    return kind == VertexKind::kPosition ? model.positions
           : kind == VertexKind::kUv     ? model.uvs
                                         : model.normals;
}

// Calls f(line) for each line of text: lines end at CR or LF.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        f(text.substr(at, end - at), end < text.size() && text[end] == '\n');
        at = end + 1;
    }
}

// The indices of an f, l or p statement, as the importer walks it a
// character at a time: '/' moves to the next list, a blank back to the
// first, a number goes to the list at hand (the texture list is skipped for
// the normals' when there are normals and no texture vertices yet). Calls
// index(list, value, negative) for each; what says why it stops early.
enum class CornersRead { kAll, kZero, kOdd };

template <typename Index>
CornersRead ReadCorners(std::string_view line, bool haveUvs, bool haveNormals, Index&& index,
                        std::string& what) {
    int list = 0;
    for (std::size_t at = SkipBlanks(line, 1); at < line.size();) {
        const char c = line[at];
        if (c == '/') {
            ++list;
            ++at;
            continue;
        }
        if (IsBlank(c)) {
            list = 0;
            ++at;
            continue;
        }
        // A number goes as far as its digits; the importer steps over as
        // many characters as the number has digits, so a "+", a leading
        // zero or anything glued to it would be read again.
        const bool negative = c == '-';
        const std::size_t start = at + (negative ? 1 : 0);
        std::size_t end = start;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        const bool whole = end == line.size() || line[end] == '/' || IsBlank(line[end]);
        if (whole && end == start + 1 && line[start] == '0') {
            what = "face index 0: OBJ indices count from 1";
            return CornersRead::kZero;
        }
        if (!whole || end == start || line[start] == '0' || end - start > 10) {
            what = "a face index the importer reads differently: \"" +
                   std::string(line.substr(at, WordEnd(line, at) - at)) + "\"";
            return CornersRead::kOdd;
        }
        std::int64_t value = 0;
        for (std::size_t i = start; i < end; ++i) value = value * 10 + (line[i] - '0');
        if (value > INT_MAX) {
            what = "a face index beyond the importer's integers";
            return CornersRead::kOdd;
        }
        if (list == 1 && !haveUvs && haveNormals) list = 2;
        if (list > 2) {
            what = "a face corner of more than three indices";
            return CornersRead::kOdd;
        }
        if (!index(list, value, negative)) {
            what = "a face that this reader cannot read ahead";
            return CornersRead::kOdd;
        }
        at = end;
    }
    return CornersRead::kAll;
}

// A face read ahead on a thread: its indices (absolute, or relative to the
// points before the stretch, see Relative) and where it is.
struct FaceAhead {
    Primitive type;
    std::uint32_t line;  // within the stretch, from 0
    std::uint32_t begin[3];
    std::uint32_t count[3];
    // Texture indices before any texture vertex of its stretch: whether the
    // importer takes them as normals' depends on the stretches before.
    bool uvsUnsure;
};

// A stretch read ahead that the walk finds it cannot take: the parser reads
// the whole file itself.
struct ReadAgain {};

// A relative index (one counted back from the points read so far) is kept
// as the points of its stretch so far minus the count back, moved below
// kRelative; the walk adds the points before the stretch.
constexpr std::int64_t kRelative = -(std::int64_t(1) << 40);

// A stretch of whole lines, read on a thread: its points and faces, and the
// other statements (the ones that shape objects and materials) in order.
struct Stretch {
    std::string_view text;
    std::size_t offset = 0;  // of its first byte in the file
    std::size_t fileSize = 0;
    std::uint32_t lines = 0;  // line feeds in it
    // Its points go straight to the model: a first pass counts them by
    // kind, the read puts them at out[k] on, pointCount[k] of them.
    std::size_t counted[3] = {0, 0, 0};
    float* out[3] = {nullptr, nullptr, nullptr};
    std::size_t pointCount[3] = {0, 0, 0};
    std::vector<std::int64_t> indices[3];
    std::vector<FaceAhead> faces;
    struct Statement {
        std::string_view line;
        std::uint32_t lineNumber;  // within the stretch, from 0
        std::uint32_t facesBefore;
    };
    std::vector<Statement> statements;
    bool ok = true;
};

class Parser {
public:
    Parser(std::string_view text, const std::string& path, Model& model)
        : text_(text), path_(path), model_(model) {
        // The importer's default material comes first in its library.
        model_.AddMaterial("DefaultMaterial");
    }

    void Run() {
        line_ = 1;
        ForEachLine(text_, [&](std::string_view line, bool lineFeed) {
            Statement(line);
            if (lineFeed) ++line_;
        });
    }

private:
    [[noreturn]] void Refuse(const std::string& what) const {
        throw Fault{"line " + std::to_string(line_) + ": " + what};
    }

    [[noreturn]] void Hand(const std::string& what) const {
        throw HandOver{"line " + std::to_string(line_) + ": " + what};
    }

    void Statement(std::string_view line) {
        if (line.empty()) return;
        const std::size_t keywordEnd = WordEnd(line, 0);
        const std::string_view keyword = line.substr(0, keywordEnd);
        if (insideCurves_) {
            if (line[0] == 'e' && keyword == "end") insideCurves_ = false;
            return;
        }
        switch (line[0]) {
            case 'v': Vertex(line); return;
            case 'f': Face(line, keyword, Primitive::kPolygon); return;
            case 'l': Face(line, keyword, Primitive::kLine); return;
            case 'p': Face(line, keyword, Primitive::kPoint); return;
            case 'u':
                if (keyword == "usemtl") UseMaterial(line.substr(SkipBlanks(line, keywordEnd)));
                return;
            case 'm':
                if (keyword == "mtllib") MaterialLibrary(line.substr(SkipBlanks(line, keywordEnd)));
                return;
            case 'g':
                if (keyword != "g") Hand("a statement \"" + std::string(keyword) + "\"");
                Group(line.substr(SkipBlanks(line, keywordEnd)));
                return;
            case 'o':
                if (keyword != "o") Hand("a statement \"" + std::string(keyword) + "\"");
                ObjectName(line.substr(SkipBlanks(line, keywordEnd)));
                return;
            case 'c': insideCurves_ = keyword == "cstype"; return;
            default: return;  // comments, smoothing groups, blanks first, the rest
        }
    }

    void Vertex(std::string_view line) {
        const VertexKind kind = KindOf(line);
        if (kind == VertexKind::kNone) return;
        ++counts_[static_cast<int>(kind)];
        float point[3];
        const char* what = nullptr;
        if (!ReadVertex(line, kind, point, what)) Hand(what);
        std::vector<float>& list = ListOf(model_, kind);
        list.insert(list.end(), point, point + 3);
    }

    // The importer walks the statement a character at a time: '/' moves to
    // the next list, a blank back to the first, a number goes to the list at
    // hand (counted from 1, or back from the end when negative).
    void Face(std::string_view line, std::string_view keyword, Primitive type) {
        if (keyword.size() != 1) Hand("a statement \"" + std::string(keyword) + "\"");
        const std::int64_t vSize = counts_[0];
        const std::int64_t tSize = counts_[1];
        const std::int64_t nSize = counts_[2];
        const bool haveUvs = tSize > 0;
        const bool haveNormals = nSize > 0;
        obj::Face face{type,
                       static_cast<std::uint32_t>(line_),
                       static_cast<std::uint32_t>(model_.vertexIndices.size()),
                       0,
                       static_cast<std::uint32_t>(model_.uvIndices.size()),
                       0,
                       static_cast<std::uint32_t>(model_.normalIndices.size()),
                       0};
        std::string what;
        const CornersRead read = ReadCorners(
            line, haveUvs, haveNormals,
            [&](int list, std::int64_t value, bool negative) {
                const std::int64_t size = list == 0 ? vSize : list == 1 ? tSize : nSize;
                const std::int64_t index = negative ? size - value : value - 1;
                const auto stored = static_cast<std::uint32_t>(static_cast<int>(index));
                if (list == 0) {
                    model_.vertexIndices.push_back(stored);
                    ++face.vertexCount;
                } else if (list == 1) {
                    model_.uvIndices.push_back(stored);
                    ++face.uvCount;
                } else {
                    model_.normalIndices.push_back(stored);
                    ++face.normalCount;
                }
                return true;
            },
            what);
        if (read == CornersRead::kZero) Refuse(what);
        if (read == CornersRead::kOdd) Hand(what);
        AddFace(face);
    }

    // The importer's steps for a face whose indices are in the model.
    void AddFace(obj::Face& face) {
        const Primitive type = face.type;
        if (face.vertexCount == 0) {
            model_.uvIndices.resize(face.uvBegin);  // the importer drops an empty face
            model_.normalIndices.resize(face.normalBegin);
            return;
        }
        if (type == Primitive::kPolygon && face.vertexCount < 3) {
            Hand("a face of fewer than three corners");
        }
        if (type == Primitive::kLine && face.vertexCount < 2) Hand("a line of one point");
        if (model_.currentObject < 0) {
            model_.CreateObject("defaultobject");
            objectByName_.emplace("defaultobject", model_.objects.size() - 1);
        }
        Mesh& mesh = model_.meshes[static_cast<std::size_t>(model_.currentMesh)];
        model_.faces.push_back(face);
        ++mesh.faceCount;
        mesh.uvIndices += face.uvCount;
        mesh.hasNormals = mesh.hasNormals || face.normalCount > 0;
    }

public:
    // The faces and statements read ahead, in the file's order, with the
    // indices made absolute.
    void Walk(std::vector<Stretch>& stretches) {
        std::int64_t before[3] = {0, 0, 0};  // points in the stretches before
        int firstLine = 1;
        for (Stretch& s : stretches) {
            std::size_t next = 0;
            auto faceUpTo = [&](std::size_t end) {
                for (; next < end; ++next) {
                    const FaceAhead& ahead = s.faces[next];
                    if (ahead.uvsUnsure && before[1] == 0) throw ReadAgain{};
                    line_ = firstLine + static_cast<int>(ahead.line);
                    obj::Face face{ahead.type, static_cast<std::uint32_t>(line_), 0, 0, 0, 0, 0, 0};
                    std::vector<std::uint32_t>* lists[3] = {
                        &model_.vertexIndices, &model_.uvIndices, &model_.normalIndices};
                    std::uint32_t* begins[3] = {&face.vertexBegin, &face.uvBegin,
                                                &face.normalBegin};
                    std::uint32_t* counts[3] = {&face.vertexCount, &face.uvCount,
                                                &face.normalCount};
                    for (int k = 0; k < 3; ++k) {
                        *begins[k] = static_cast<std::uint32_t>(lists[k]->size());
                        *counts[k] = ahead.count[k];
                        for (std::uint32_t i = 0; i < ahead.count[k]; ++i) {
                            std::int64_t index = s.indices[k][ahead.begin[k] + i];
                            if (index < kRelative / 2) index = index - kRelative + before[k];
                            lists[k]->push_back(
                                static_cast<std::uint32_t>(static_cast<int>(index)));
                        }
                    }
                    AddFace(face);
                }
            };
            for (const Stretch::Statement& statement : s.statements) {
                faceUpTo(statement.facesBefore);
                line_ = firstLine + static_cast<int>(statement.lineNumber);
                Statement(statement.line);
            }
            faceUpTo(s.faces.size());
            for (int k = 0; k < 3; ++k) before[k] += static_cast<std::int64_t>(s.pointCount[k]);
            firstLine += static_cast<int>(s.lines);
        }
    }

private:
    static void CheckName(std::string_view name, int line) {
        if (name.size() > kMaxName) {
            throw HandOver{"line " + std::to_string(line) + ": a name too long for the importer"};
        }
    }

    void UseMaterial(std::string_view rest) {
        std::string name(rest);
        while (!name.empty() && IsBlank(name.back())) name.pop_back();
        CheckName(name, line_);
        if (name.empty()) return;
        if (model_.currentMaterial >= 0 &&
            model_.materials[static_cast<std::size_t>(model_.currentMaterial)].name == name) {
            return;
        }
        const auto found = model_.materialByName.find(name);
        model_.currentMaterial =
            found == model_.materialByName.end() ? model_.AddMaterial(name) : found->second;
        const std::int64_t index = model_.MaterialIndex(name);
        bool newMesh = model_.currentMesh < 0;
        if (!newMesh) {
            const Mesh& mesh = model_.meshes[static_cast<std::size_t>(model_.currentMesh)];
            const auto current = static_cast<std::int64_t>(static_cast<int>(mesh.materialIndex));
            newMesh = current != -1 && current != index && mesh.faceCount > 0;
        }
        if (newMesh) model_.CreateMesh(name);
        model_.meshes[static_cast<std::size_t>(model_.currentMesh)].materialIndex =
            static_cast<std::uint32_t>(index);
    }

    void Group(std::string_view name) {
        CheckName(name, line_);
        if (model_.activeGroup == name) return;
        model_.CreateObject(std::string(name));
        objectByName_.emplace(std::string(name), model_.objects.size() - 1);
        model_.activeGroup = std::string(name);
    }

    void ObjectName(std::string_view rest) {
        const std::string name(rest.substr(0, WordEnd(rest, 0)));
        if (name.empty()) return;
        CheckName(name, line_);
        const auto found = objectByName_.find(name);
        if (found != objectByName_.end()) {
            model_.currentObject = static_cast<std::int64_t>(found->second);
            return;
        }
        model_.CreateObject(name);
        objectByName_.emplace(name, model_.objects.size() - 1);
    }

    // The library is looked for beside the OBJ file, as the statement names
    // it (blanks and all). Where it is not, the importer tries other
    // spellings and the OBJ file's name with "mtl" for its last three
    // letters: those files go the import route.
    void MaterialLibrary(std::string_view name) {
        if (name.empty()) return;
        const std::size_t slash = path_.find_last_of("\\/");
        std::string file(name);
        if (slash != std::string::npos && slash > 0) {
            const std::string folder = path_.substr(0, slash);
            file = folder + (folder.back() == '/' ? "" : "/") + file;
        }
        std::string text;
        if (!ReadLibrary(file, text)) {
            Hand("material library \"" + std::string(name) + "\" is not at " + file);
        }
        ReadMaterialLibrary(text, model_);
    }

    // False when the file does not open; hands over what opens but does not
    // read as a regular file.
    bool ReadLibrary(const std::string& file, std::string& text) const {
        // Not blocking: a FIFO must not hold the open.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        if (ok) {
            text.resize(static_cast<std::size_t>(info.st_size));
            std::size_t done = 0;
            while (ok && done < text.size()) {
                const ssize_t n = ::read(fd, &text[done], text.size() - done);
                ok = n > 0;
                if (ok) done += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
        if (!ok) Hand("material library " + file + " does not read as a file");
        return true;
    }

    std::string_view text_;
    const std::string& path_;
    Model& model_;
    int line_ = 1;
    bool insideCurves_ = false;
    std::int64_t counts_[3] = {0, 0, 0};  // points so far, by VertexKind
    std::unordered_map<std::string, std::size_t> objectByName_;
};

// The importer takes a file with the extension obj only when one of its
// words is in the first 200 bytes (lower-cased, NULs taken out), the first
// time it occurs there not after a letter.
bool HeaderHasObjWord(std::string_view text) {
    std::string head;
    for (std::size_t i = 0; i < text.size() && i < 200; ++i) {
        if (text[i] != '\0') {
            head.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
        }
    }
    static const char* const kWords[] = {"mtllib", "usemtl", "v ", "vt ", "vn ",
                                         "o ",     "g ",     "s ", "f "};
    for (const char* word : kWords) {
        const std::size_t at = head.find(word);
        if (at == std::string::npos) continue;
        if (at > 0 && std::isalpha(static_cast<unsigned char>(head[at - 1]))) continue;
        return true;
    }
    return false;
}

// The bytes the importer reads in ways of its own, in text whose first byte
// is at offset in the file: an error message, or null.
const char* OddBytes(std::string_view text, std::size_t offset, std::size_t fileSize) {
    constexpr std::size_t kBlock = std::size_t(4096) * 4096;
    if (text.find('\0') != std::string_view::npos || text.find('\f') != std::string_view::npos) {
        return "NUL or form-feed bytes";
    }
    for (std::size_t at = text.find('\\'); at != std::string_view::npos;
         at = text.find('\\', at + 1)) {
        if (offset + at + 1 == fileSize ||
            (at + 1 < text.size() && (text[at + 1] == '\r' || text[at + 1] == '\n')) ||
            (offset + at) % kBlock == kBlock - 1) {
            return "a line continued by a backslash";
        }
    }
    return nullptr;
}

// The importer reads the file in blocks of 16 MiB; a continued line, a NUL
// or a form feed, and a last line without a line end in a file of more than
// one block, it reads in ways of its own (the bytes are looked at here when
// scanBytes, else by the stretches read ahead).
void CheckText(std::string_view text, bool scanBytes) {
    constexpr std::size_t kBlock = std::size_t(4096) * 4096;
    if (text.size() < 16) throw HandOver{"a file under 16 bytes, which the importer refuses"};
    if (!HeaderHasObjWord(text)) throw HandOver{"no OBJ statement in the first 200 bytes"};
    if (scanBytes) {
        if (const char* odd = OddBytes(text, 0, text.size())) throw HandOver{odd};
    }
    if (text.size() > kBlock && text.back() != '\n' && text.back() != '\r') {
        throw HandOver{"a file over 16 MiB whose last line has no line end"};
    }
}

}  // namespace

// The stretch's v, vt and vn statements by kind, found by the letters after
// each line feed.
void CountPoints(Stretch& s) {
    // Curves, whose statements the importer skips by section, and odd
    // bytes: the parser reads the file itself and says what.
    if (OddBytes(s.text, s.offset, s.fileSize) != nullptr ||
        s.text.find("cstype") != std::string_view::npos) {
        s.ok = false;
        return;
    }
    const char* p = s.text.data();
    const char* const end = p + s.text.size();
    while (p < end) {
        if (*p == 'v') {
            const std::size_t rest = static_cast<std::size_t>(end - p);
            const VertexKind kind = KindOf(std::string_view(p, rest < 2 ? rest : 2));
            if (kind != VertexKind::kNone) ++s.counted[static_cast<int>(kind)];
        }
        const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (feed == nullptr) break;
        p = static_cast<const char*>(feed) + 1;
    }
}

// Runs work on each stretch, on threads where there are (this one reads
// what none took).
template <typename Work>
void OnThreads(std::vector<Stretch>& stretches, Work work) {
    std::vector<std::thread> workers;
    try {
        for (std::size_t i = 1; i < stretches.size(); ++i) {
            workers.emplace_back(work, std::ref(stretches[i]));
        }
    } catch (const std::system_error&) {
        // fewer threads to be had
    }
    work(stretches[0]);
    for (std::size_t i = workers.size() + 1; i < stretches.size(); ++i) work(stretches[i]);
    for (std::thread& worker : workers) worker.join();
}

// Reads a stretch: points, faces (their indices absolute or relative to the
// stretch's start), and the statements that shape objects and materials.
// Anything the walk could not take as the parser would (a face whose lists
// depend on the points before the stretch, a statement that does not read)
// marks it not ok: the parser then reads the whole file itself and says
// where.
void ReadStretch(Stretch& s) {
    for (auto& list : s.indices) list.reserve(s.text.size() / 16);
    std::uint32_t line = 0;
    std::string what;
    ForEachLine(s.text, [&](std::string_view text, bool lineFeed) {
        const std::uint32_t number = line;
        if (lineFeed) ++line;
        if (!s.ok || text.empty()) return;
        switch (text[0]) {
            case 'v': {
                const VertexKind kind = KindOf(text);
                if (kind == VertexKind::kNone) return;
                float point[3];
                const char* reason = nullptr;
                if (!ReadVertex(text, kind, point, reason)) {
                    s.ok = false;
                    return;
                }
                const int k = static_cast<int>(kind);
                if (s.pointCount[k] == s.counted[k]) {
                    s.ok = false;  // lines the count did not see (ended by CR alone)
                    return;
                }
                float* to = s.out[k] + 3 * s.pointCount[k]++;
                to[0] = point[0];
                to[1] = point[1];
                to[2] = point[2];
                return;
            }
            case 'f':
            case 'l':
            case 'p': {
                if (text.size() > 1 && !IsBlank(text[1])) {
                    s.ok = false;  // a statement of another name
                    return;
                }
                const Primitive type = text[0] == 'f'   ? Primitive::kPolygon
                                       : text[0] == 'l' ? Primitive::kLine
                                                        : Primitive::kPoint;
                FaceAhead face{type, number, {0, 0, 0}, {0, 0, 0}, false};
                std::int64_t local[3];
                for (int k = 0; k < 3; ++k) {
                    face.begin[k] = static_cast<std::uint32_t>(s.indices[k].size());
                    local[k] = static_cast<std::int64_t>(s.pointCount[k]);
                }
                // Read as if there were texture vertices; the walk checks
                // that there were.
                const CornersRead read = ReadCorners(
                    text, true, true,
                    [&](int list, std::int64_t value, bool negative) {
                        if (list == 1 && local[1] == 0) face.uvsUnsure = true;
                        s.indices[list].push_back(negative ? local[list] - value + kRelative
                                                           : value - 1);
                        ++face.count[list];
                        return true;
                    },
                    what);
                if (read != CornersRead::kAll) {
                    s.ok = false;
                    return;
                }
                s.faces.push_back(face);
                return;
            }
            case 'u':
            case 'm':
            case 'g':
            case 'o':
            case 'c':
                s.statements.push_back({text, number, static_cast<std::uint32_t>(s.faces.size())});
                return;
            default: return;  // comments, smoothing groups, blanks first, the rest
        }
    });
    s.lines = line;
}

// A large file is read on threads, a stretch of whole lines each; false
// when it is not (a small file, or a stretch that is not ok).
bool ReadAhead(std::string_view text, std::size_t threadsFrom, Model& model,
               std::vector<Stretch>& stretches) {
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t threads = std::min<std::size_t>(8, cores < 2 ? 2 : cores);
    if (text.size() < threadsFrom) return false;
    stretches.resize(threads);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < threads; ++i) {
        std::size_t end = i + 1 == threads ? text.size() : text.size() / threads * (i + 1);
        if (end < begin) end = begin;
        while (end < text.size() && end > 0 && text[end - 1] != '\n') ++end;  // after a line feed
        stretches[i].text = text.substr(begin, end - begin);
        stretches[i].offset = begin;
        stretches[i].fileSize = text.size();
        begin = end;
    }
    OnThreads(stretches, CountPoints);
    for (const Stretch& s : stretches) {
        if (!s.ok) return false;
    }
    for (int k = 0; k < 3; ++k) {
        std::size_t total = 0;
        for (const Stretch& s : stretches) total += s.counted[k];
        std::vector<float>& list = ListOf(model, static_cast<VertexKind>(k));
        list.resize(3 * total);
        std::size_t at = 0;
        for (Stretch& s : stretches) {
            s.out[k] = list.data() + 3 * at;
            at += s.counted[k];
        }
    }
    OnThreads(stretches, ReadStretch);
    std::size_t indices[3] = {0, 0, 0};
    std::size_t faces = 0;
    for (const Stretch& s : stretches) {
        if (!s.ok) return false;
        for (int k = 0; k < 3; ++k) {
            if (s.pointCount[k] != s.counted[k]) return false;
            indices[k] += s.indices[k].size();
        }
    }
    for (const Stretch& s : stretches) faces += s.faces.size();
    model.vertexIndices.reserve(indices[0]);
    model.uvIndices.reserve(indices[1]);
    model.normalIndices.reserve(indices[2]);
    model.faces.reserve(faces);
    return true;
}

void ParseObjText(std::string_view text, const std::string& path, Model& model,
                  std::size_t threadsFrom) {
    const bool threads = text.size() >= threadsFrom;
    CheckText(text, !threads);
    std::vector<Stretch> stretches;
    try {
        if (ReadAhead(text, threadsFrom, model, stretches)) {
            Parser(text, path, model).Walk(stretches);
            return;
        }
    } catch (const ReadAgain&) {
    }
    model = Model();
    if (threads) CheckText(text, true);
    Parser(text, path, model).Run();
}

}  // namespace obj
}  // namespace scenereaders
