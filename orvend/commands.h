// The commands of `orvend`; each returns the process exit code.
#pragma once

#include "command_line.h"

namespace orvend {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

int RunExportCommand(const CommandLine& line);
int RunInspectCommand(const CommandLine& line);

}  // namespace orvend
