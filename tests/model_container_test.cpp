// The model file container: tags, chunk frames and their patched sizes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "modelfile/modelfile.h"
#include "test_context.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// The count takes in the closing NUL, so "EndModel" gives 9, 0, 0, 0, eight letters and a 0: 13
// bytes. Just the low count byte is filled in, so the text must stay under 255 characters.
std::string Counted(const std::string& text) {
    return Bytes({static_cast<int>(text.size() + 1), 0, 0, 0}) + text + std::string(1, '\0');
}

std::string Written(bool qob) {
    testing_support::TestContext run;
    modelfile::Model model(run.context);
    std::stringstream out(std::ios::in | std::ios::out | std::ios::binary);
    if (qob) {
        model.WriteQOB(out);
    } else {
        model.WriteROB(out);
    }
    return out.str();
}

TEST(ModelContainer, EmptyModelIs86BytesAndQobEqualsRob) {
    // A chunk size covers what follows the tag, here the four-byte zero count, hence 4. The whole
    // is 15 + 8 + 17 + 4 + 8 + 17 + 4 + 13 = 86.
    const std::string expected = Counted("BeginModel") + Bytes({4, 0, 0, 0, 8, 0, 0, 0}) +
                                 Counted("MaterialList") + Bytes({0, 0, 0, 0}) +
                                 Bytes({4, 0, 0, 0, 7, 0, 0, 0}) + Counted("GeometryList") +
                                 Bytes({0, 0, 0, 0}) + Counted("EndModel");
    ASSERT_EQ(expected.size(), 86u);
    EXPECT_EQ(Written(true), expected);
    EXPECT_EQ(Written(false), expected);
}

TEST(ModelContainer, ObjectHeaderOfNoneRecordCountsFiveForTheName) {
    format::ObjectHeader header;
    header.kind = 2;
    header.version = 1;
    // The name goes out with a count of 5, four letters and the NUL, and no body size stands
    // before the kind.
    header.name = "NONE";
    std::ostringstream out(std::ios::binary);
    header.Write(out);
    EXPECT_EQ(out.str(),
              Bytes({2, 0, 0, 0}) + Counted("Version") + Bytes({1, 0, 0, 0}) + Counted("NONE"));
}

}  // namespace
