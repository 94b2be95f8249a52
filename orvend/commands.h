// The commands of `orvend`; each returns the process exit code.
#pragma once

#include "command_line.h"
#include "modeltools/model_file.h"
#include "platform/posix/posix.h"

namespace orvend {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

// What the host gives an export, off the host: the POSIX services set up
// from the common options and the dialog actions, installed for the
// command's length, and the voxel sampling seeded.
class HostServices {
public:
    explicit HostServices(const CommandLine& line);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

private:
    platform::posix::PosixPlatform services_;
};

int RunExportCommand(const CommandLine& line);
int RunMapCommand(const CommandLine& line);
int RunInspectCommand(const CommandLine& line);
int RunSceneCommand(const CommandLine& line);
int RunRenderCommand(const CommandLine& line);
int RunGltfCommand(const CommandLine& line);

// Reads the model or map file of render and gltf; a file the inspector
// refuses is reported on standard error with its first problem.
bool ReadModelForTool(const std::string& path, ModelFile& model);

}  // namespace orvend
