// The text of a JSON scene given back as its mesh arrays are read: the scene
// comes out the same, a text read again is first read back, and a file that
// changed in between is refused rather than read half old, half new.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orvend/input_file.h"
#include "scenereaders/scenereaders.h"
#include "test_support.h"

namespace {

// A mesh whose arrays run well past the step the reader sheds at.
std::string BigScene(const std::string& nodeTail) {
    std::string vertices;
    std::string faces;
    constexpr int kPoints = 30000;
    for (int i = 0; i < kPoints; ++i) {
        vertices += (i ? "," : "") + std::string("[") + std::to_string(i % 97) + ".5," +
                    std::to_string(i % 89) + ".25," + std::to_string(i % 83) + "]";
    }
    for (int i = 0; i + 2 < kPoints; i += 3) {
        faces += (i ? "," : "") + std::string("[") + std::to_string(i) + "," +
                 std::to_string(i + 1) + "," + std::to_string(i + 2) + ",1]";
    }
    return R"({"format": "orvend-scene", "version": 1, "root": {"name": "big", "object": )"
           R"({"type": "mesh", "vertices": [)" +
           vertices + R"(], "faces": [)" + faces + "]}" + nodeTail + "}}";
}

std::string Written(const scenereaders::MemoryScene& scene) {
    std::string text;
    std::string error;
    EXPECT_TRUE(scenereaders::WriteJsonScene(scene, text, error)) << error;
    return text;
}

// Overwrites what is shed, byte for byte (harsher than whole pages), and
// puts it back from a copy on Restore unless told the file changed.
class ScribblingPages : public scenereaders::TextPages {
public:
    explicit ScribblingPages(std::string& text) : text_(text), original_(text) {}
    void Shed(const char* from, const char* to) override {
        ++sheds;
        std::fill(const_cast<char*>(from), const_cast<char*>(to), '#');
    }
    bool Restore() override {
        ++restores;
        if (changed) {
            return false;
        }
        text_ = original_;
        return true;
    }
    int sheds = 0;
    int restores = 0;
    bool changed = false;

private:
    std::string& text_;
    std::string original_;
};

TEST(TextShedding, APlainSceneReadsTheSameWhileItsTextIsShed) {
    const std::string plain = BigScene("");
    std::string error;
    const auto expected = scenereaders::ParseJsonScene(plain, "t.json", error);
    ASSERT_NE(expected, nullptr) << error;

    std::string text = plain;
    ScribblingPages pages(text);
    const auto scene = scenereaders::ParseJsonScene(text, "t.json", error, &pages);
    ASSERT_NE(scene, nullptr) << error;
    EXPECT_GT(pages.sheds, 0);
    EXPECT_EQ(pages.restores, 0);
    EXPECT_EQ(Written(*scene), Written(*expected));
}

TEST(TextShedding, AFaultAfterTheArraysIsReportedFromTheTextReadBack) {
    const std::string faulty = BigScene(R"(, "wireColor": [256, 0, 0])");
    std::string expected;
    EXPECT_EQ(scenereaders::ParseJsonScene(faulty, "t.json", expected), nullptr);
    ASSERT_FALSE(expected.empty());

    struct Case {
        bool changed;
        std::string error;
    };
    for (const Case& c : {Case{false, expected}, Case{true, "t.json: changed while it was read"}}) {
        std::string text = faulty;
        ScribblingPages pages(text);
        pages.changed = c.changed;
        std::string error;
        EXPECT_EQ(scenereaders::ParseJsonScene(text, "t.json", error, &pages), nullptr);
        EXPECT_GT(pages.sheds, 0);
        EXPECT_EQ(pages.restores, 1);
        EXPECT_EQ(error, c.error);
    }
}

TEST(TextShedding, InputBytesGiveBackWholePagesAndReadThemBackFromTheUnchangedFile) {
    // Small pages, and a text large enough for huge pages.
    for (const std::size_t size : {std::size_t{5 * 4096 + 100}, (std::size_t{3} << 20) + 100}) {
        SCOPED_TRACE(size);
        const testing_support::TempDir dir;
        const std::string path = dir.File("shed.json");
        std::string content(size, '\0');
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>('a' + i % 26);
        }
        testing_support::WriteFile(path, content);

        orvend::InputBytes bytes;
        std::string error;
        ASSERT_EQ(orvend::ReadWholeFile(path, bytes, error), orvend::ReadFailure::None) << error;
        ASSERT_EQ(bytes.View(), content);

        // From inside page 0 to inside page 3: pages 1 and 2 go, the rest stays.
        const char* data = bytes.View().data();
        bytes.Shed(data + 100, data + 3 * 4096 + 5);
        EXPECT_EQ(bytes.View().substr(0, 4096), content.substr(0, 4096));
        EXPECT_EQ(bytes.View().substr(4096, 2 * 4096), std::string(2 * 4096, '\0'));
        EXPECT_EQ(bytes.View().substr(3 * 4096), content.substr(3 * 4096));
        EXPECT_TRUE(bytes.Restore());
        EXPECT_EQ(bytes.View(), content);

        // Once the file changed, what was shed cannot be had again.
        bytes.Shed(data, data + bytes.View().size());
        testing_support::WriteFile(path, content + "Z");
        EXPECT_FALSE(bytes.Restore());
    }
}

}  // namespace
