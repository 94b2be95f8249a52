// Helpers shared by the tests: temporary folders, file contents, running the
// command.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// A fresh folder below the system's temporary folder, removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    // Path of a file inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool FileExists(const std::string& path);
// Whether folder holds a temporary file of the output writer (".orvend-…", or
// an older "….partial"); the settings store's own new file does not count.
bool WriterTemporaryIn(const std::string& folder);

// The result of running the orvend command.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built orvend binary with args (no shell), in folder cwd, with the
// environment variables in env ("NAME=value") added.
RunResult RunOrvend(const std::vector<std::string>& args, const std::string& cwd,
                    const std::vector<std::string>& env = {});

// A path inside the source tree.
std::string SourcePath(const std::string& relative);

}  // namespace testing_support
