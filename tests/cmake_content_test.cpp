// examples/cmake-content built with the built orvend: the first build exports
// every scene, a second runs nothing, and a touched catalog exports again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::SourcePath;
using testing_support::TempDir;
using testing_support::WriteFile;

// Runs command in a shell; its output, and whether it exited 0.
bool Shell(const std::string& command, std::string& output) {
    // Cleared first, so a failed start leaves no text from an earlier command for the caller to
    // count.
    output.clear();
    // popen captures standard output alone; folding standard error in lets a failed build show its
    // messages in the assertion text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // pclose gives the shell's wait status, which is 0 only for a normal exit with code 0; another
    // code or a signal makes this false.
    return ::pclose(pipe) == 0;
}

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    // Each search restarts one character after the last hit, so overlapping hits count too: "aa"
    // is found twice in "aaa".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

TEST(CmakeContent, SecondBuildRunsNothingAndATouchedCatalogExportsAgain) {
    TempDir dir;
    // The catalog is a copy in the temp folder, because its date is changed below and the source
    // tree must stay as it is.
    const std::string catalog = dir.File("building.cxp");
    WriteFile(catalog, ReadFile(SourcePath("examples/building.cxp")));
    const std::string build = dir.File("build");
    std::string output;
    ASSERT_TRUE(Shell("cmake -G 'Unix Makefiles' -S '" + SourcePath("examples/cmake-content") +
                          "' -B '" + build + "' -DORVEND='" + ORVEND_BINARY +
                          "' -DCONTENT_SCENES='" + SourcePath("examples") +
                          "' -DCONTENT_CATALOG='" + catalog + "'",
                      output))
        << output;
    const std::string make = "cmake --build '" + build + "'";

    ASSERT_TRUE(Shell(make, output)) << output;
    EXPECT_EQ(Count(output, "Exporting"), 3u) << output;
    const std::string crate = ReadFile(build + "/models/crate.rob");
    EXPECT_TRUE(FileExists(build + "/models/building.rob"));

    ASSERT_TRUE(Shell(make, output)) << output;
    EXPECT_EQ(Count(output, "Exporting"), 0u) << output;

    // Newer than every output, whatever the file system's clock resolution.
    std::filesystem::last_write_time(
        catalog,
        std::filesystem::last_write_time(build + "/models/crate.rob") + std::chrono::seconds(2));
    ASSERT_TRUE(Shell(make, output)) << output;
    EXPECT_EQ(Count(output, "Exporting"), 3u) << output;
    // Only the catalog's date changed, not its text, so the repeated export must give the same
    // bytes.
    EXPECT_EQ(ReadFile(build + "/models/crate.rob"), crate);
}

}  // namespace
