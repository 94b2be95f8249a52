// The shared libraries the orvend program loads at its start: the C library's
// only. The C++ runtime and the libraries of render and gltf are linked in;
// the importer is a module loaded when an interchange file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testing_support::RunOrvend;
using testing_support::RunResult;
using testing_support::TempDir;

TEST(ProgramLibraries, OrvendStartsWithTheCLibraryAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "sanitizer builds keep the shared C++ runtime their own runtime needs";
#else
    TempDir dir;
    // The dynamic loader lists what it would load, then ends the program.
    const RunResult run = RunOrvend({"--version"}, dir.Path(), {"LD_TRACE_LOADED_OBJECTS=1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.out.find("libc.so"), std::string::npos) << run.out;
    for (const char* library :
         {"libstdc++", "libgcc_s", "libpng", "libz.", "libtinygltf", "libstb", "libassimp"}) {
        EXPECT_EQ(run.out.find(library), std::string::npos) << library << " in\n" << run.out;
    }
#endif
}

}  // namespace
