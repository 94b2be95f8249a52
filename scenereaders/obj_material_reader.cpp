// Material libraries (.mtl) as the importer's OBJ reader reads them.
//
// Its reader goes by the first letters of a statement, and parts of it fail
// or crash on text it does not expect; such text is handed over, so that the
// import route meets it, not this one.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "scenereaders/obj_model.h"

namespace scenereaders {
namespace obj {

namespace {

// Walks a material library line by line and applies its statements to the model.
// ReadMaterialLibrary first refuses texts it will not take, then makes one MaterialStatement per
// non-empty line, whose Read picks a handler by the first letters. The handlers move the cursor
// at_ along the line and write to the material that model.currentMaterial names, so the order of
// lines matters: a statement works on the material last chosen by NewMaterial. Numbers and names
// that cannot be taken throw HandOver, which leaves the model partly filled.
bool PrefixNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// One statement: line is the text from its first letter to its line end.
class MaterialStatement {
public:
    MaterialStatement(std::string_view line, Model& model) : line_(line), model_(model) {}

    // Letter case counts here, K and N aside, though Texture compares without it: map_kd is read
    // as map_Kd, while MAP_KD falls to the default and is ignored.
    void Read() {
        const char c = At(0);
        switch (c) {
            case 'k':
            case 'K': {
                const char what = At(1);
                at_ = 2;
                if (what == 'a' || what == 'd' || what == 's' || what == 'e') {
                    if (Material* m = Current()) {
                        float colour[3];
                        Colour(colour);
                        float* target = what == 'a'   ? m->ambient
                                        : what == 'd' ? m->diffuse
                                        : what == 's' ? m->specular
                                                      : nullptr;
                        // Ke has no field in Material; its numbers are parsed so that a bad one
                        // throws, then dropped.
                        if (target) std::copy(colour, colour + 3, target);
                    }
                }
                return;
            }
            case 'T':
                at_ = 2;
                if (At(1) == 'f' && Current()) {
                    float colour[3];
                    Colour(colour);
                } else if (At(1) == 'r') {
                    Value();  // read with or without a material
                }
                return;
            case 'd':
                if (At(1) == 'i' && At(2) == 's' && At(3) == 'p') {
                    Texture();
                } else if (Current()) {
                    // Reads from right after the d, so an option fails as a number: d -halo 0.5
                    // gives the word -halo and hands over.
                    at_ = 1;
                    Value();
                }
                return;
            case 'N':
            case 'n':
                at_ = 2;
                switch (At(1)) {
                    case 's':
                        if (Material* m = Current()) {
                            float shininess = 0.0f;
                            Value(&shininess);
                            m->shininess = shininess;
                        }
                        return;
                    case 'i':
                        if (Current()) Value();
                        return;
                    case 'e': NewMaterial(); return;
                    case 'o': Texture(); return;
                    default: return;
                }
            case 'P':
                at_ = 2;
                switch (At(1)) {
                    case 'r':
                    case 'm':
                        if (Current()) Value();
                        return;
                    case 's':
                        if (Current()) {
                            float colour[3];
                            Colour(colour);
                        }
                        return;
                    case 'c':
                        if (At(2) == 'r') at_ = 3;
                        if (Current()) Value();
                        return;
                    default: return;
                }
            case 'm':
            case 'b':
            case 'r': Texture(); return;
            case 'a':
                // The importer reads the anisotropy into the current
                // material without looking whether there is one.
                if (!Current()) throw HandOver{"a statement before any newmtl"};
                // The word right behind the a must be the number: a 0.5 passes, aniso 0.5 gives
                // niso and hands over.
                at_ = 1;
                Value();
                return;
            default: return;  // i (illumination model) and the rest
        }
    }

private:
    // Past the end it gives a line feed, which matches no letter tested above, so short lines need
    // no length checks.
    char At(std::size_t i) const { return i < line_.size() ? line_[i] : '\n'; }

    // Points into model_.materials, so it goes stale once AddMaterial lets that vector grow; fetch
    // it anew for each statement.
    Material* Current() {
        return model_.currentMaterial < 0
                   ? nullptr
                   : &model_.materials[static_cast<std::size_t>(model_.currentMaterial)];
    }

    // The next word from at_ (blanks skipped first), as the importer copies it.
    std::string_view Word() {
        while (at_ < line_.size() && IsBlank(line_[at_])) ++at_;
        const std::size_t start = at_;
        while (at_ < line_.size() && !IsSpaceOrLineEnd(line_[at_])) ++at_;
        // Empty at the line end. at_ stays on the blank behind the word, and Colour relies on that
        // to see whether more follows.
        return line_.substr(start, at_ - start);
    }

    // An empty word throws too, since ParseNumber takes no empty token; Value tests for that
    // first, Colour does not.
    float Number(std::string_view word) {
        float value = 0.0f;
        if (!ParseNumber(word, value)) {
            throw HandOver{"a material value the importer reads differently: \"" +
                           std::string(word) + "\""};
        }
        return value;
    }

    // One number, or 0 for none.
    void Value(float* out = nullptr) {
        const std::string_view word = Word();
        const float value = word.empty() ? 0.0f : Number(word);
        if (out) *out = value;
    }

    // r, or r g b: the importer reads g and b only when a blank follows r.
    void Colour(float (&c)[3]) {
        c[0] = Number(Word());
        c[1] = c[2] = 0.0f;
        // Kd 0.5 ends at the number and gives (0.5, 0, 0). With a trailing blank, or with two
        // numbers, the next empty word makes Number throw.
        if (at_ < line_.size()) {
            c[1] = Number(Word());
            c[2] = Number(Word());
        }
    }

    // Skips a word and the blanks after it, as the importer's token step does.
    void SkipToken() {
        while (at_ < line_.size() && !IsSpaceOrLineEnd(line_[at_])) ++at_;
        while (at_ < line_.size() && IsBlank(line_[at_])) ++at_;
    }

    void Texture() {
        static const char* const kOther[] = {"map_Ka", "map_Ks",       "map_disp", "disp",
                                             "map_d",  "map_emissive", "map_Ke",   "map_bump",
                                             "bump",   "map_Kn",       "norm"};
        static const char* const kLater[] = {"map_ns", "map_Pr", "map_Pm", "map_Ps"};
        bool diffuse = PrefixNoCase(line_, "map_Kd");
        bool known = diffuse;
        for (const char* name : kOther) known = known || PrefixNoCase(line_, name);
        if (!known && PrefixNoCase(line_, "refl")) return;
        for (const char* name : kLater) known = known || PrefixNoCase(line_, name);
        if (!known) return;
        Material* m = Current();
        if (m == nullptr) throw HandOver{"a texture statement before any newmtl"};
        at_ = 0;
        SkipToken();
        // Each round skips at least the option itself, so the loop ends; a name that starts with -
        // is taken for an option.
        while (at_ < line_.size() && line_[at_] == '-') {
            // The order of the tests matters: -type and -texres also start with -t, and would
            // otherwise lose four tokens in place of two.
            const std::string_view option = line_.substr(at_);
            int skip = 1;
            if (PrefixNoCase(option, "-clamp")) {
                skip = 2;
            } else if (PrefixNoCase(option, "-type")) {
                if (diffuse) throw HandOver{"a -type option on a diffuse map"};
                skip = 2;
            } else if (PrefixNoCase(option, "-bm")) {
                const std::size_t keep = at_;
                SkipToken();
                Number(Word());
                // The value was read just for its check; going back lets the common skip below
                // count the option and its value as two.
                at_ = keep;
                skip = 2;
            } else if (PrefixNoCase(option, "-blendu") || PrefixNoCase(option, "-blendv") ||
                       PrefixNoCase(option, "-boost") || PrefixNoCase(option, "-texres") ||
                       PrefixNoCase(option, "-imfchan")) {
                skip = 2;
            } else if (PrefixNoCase(option, "-mm")) {
                skip = 3;
            } else if (PrefixNoCase(option, "-o") || PrefixNoCase(option, "-s") ||
                       PrefixNoCase(option, "-t")) {
                // The option and three numbers, however many are there: -s 1 1 1 a.png leaves
                // a.png, while -s 2 a.png leaves an empty name.
                skip = 4;
            }
            for (int i = 0; i < skip; ++i) SkipToken();
        }
        // The name runs to the line end, blanks and all.
        const std::string_view name = line_.substr(at_);
        if (name.size() > kMaxName) throw HandOver{"a texture name too long for the importer"};
        if (diffuse) m->diffuseMap = std::string(name);
    }

    // Takes the name from the second word to the line end, less trailing blanks, then selects the
    // material of that name or adds it. newmtl Red Paint gives Red Paint.
    void NewMaterial() {
        const std::string_view rest = line_.substr(1);
        std::size_t words = 0;
        for (std::size_t i = 0; i < rest.size();) {
            while (i < rest.size() && IsBlank(rest[i])) ++i;
            if (i < rest.size()) ++words;
            while (i < rest.size() && !IsBlank(rest[i])) ++i;
        }
        std::string name;
        // rest starts with the e of the keyword, so there is at least one word, and just one means
        // that no name was given.
        if (words == 1) {
            name = "DefaultMaterial";
        } else {
            const std::size_t blank = rest.find_first_of(" \t");
            const std::size_t start = rest.find_first_not_of(" \t", blank);
            if (start != std::string_view::npos) name = std::string(rest.substr(start));
            while (!name.empty() && IsBlank(name.back())) name.pop_back();
        }
        if (name.size() > kMaxName) throw HandOver{"a material name too long for the importer"};
        const auto found = model_.materialByName.find(name);
        if (found != model_.materialByName.end()) {
            // A known name is selected again with the values it has; the current mesh keeps its
            // material, unlike below.
            model_.currentMaterial = found->second;
            return;
        }
        model_.currentMaterial = model_.AddMaterial(name);
        if (model_.currentMesh >= 0) {
            model_.meshes[static_cast<std::size_t>(model_.currentMesh)].materialIndex =
                static_cast<std::uint32_t>(model_.currentMaterial);
        }
    }

    std::string_view line_;
    Model& model_;
    // The next unread character. substr throws when it lies past the end, so the letter tests in
    // Read must come before a word is read at 2 or 3.
    std::size_t at_ = 0;
};

}  // namespace

// An empty text is accepted and changes nothing. currentMaterial is not reset, so the first
// statements of a second library would go on with the last material.
void ReadMaterialLibrary(std::string_view text, Model& model) {
    if (!text.empty() && text.size() < 8) {
        throw HandOver{"a material library under 8 bytes, which the importer refuses"};
    }
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        if (first == 0xEF || first == 0xFE || first == 0xFF) {
            throw HandOver{"a material library that starts with a byte order mark"};
        }
    }
    if (text.find('\0') != std::string_view::npos || text.find('\f') != std::string_view::npos) {
        throw HandOver{"a material library with NUL or form-feed bytes"};
    }
    // Each line end is followed by the blanks the importer skips; the first
    // line is read from its first byte.
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        if (!first) {
            while (at < text.size() && IsBlank(text[at])) ++at;
        }
        first = false;
        std::size_t end = at;
        while (end < text.size() && !IsLineEnd(text[end])) ++end;
        // CR LF ends two lines, the second of them empty, and such lines are dropped here.
        if (end > at) {
            MaterialStatement(text.substr(at, end - at), model).Read();
        }
        at = end + 1;
    }
}

}  // namespace obj
}  // namespace scenereaders
