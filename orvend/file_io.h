// Whole-file writes of the commands: one writer that replaces a file only by
// a complete new one (the reader is in input_file.h).
#pragma once

#include <string>

namespace orvend {

// Puts bytes at path through the writer of every output
// (platform::posix::CreateTemporaryBeside: a new file of its own beside path,
// synced, then renamed over it), so that path holds either what it held
// before or all of bytes, never a part, also with other writers at once. A
// folder, device or pipe at path is refused; a link there is replaced. On
// failure the new file is removed and error says why.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error);

// False, with the reason, when path names a folder, a device or a pipe: the
// rename of ReplaceFile would swap it for a plain file (as root, /dev/null
// itself). A missing path, a file or a link passes.
bool IsReplaceable(const std::string& path, std::string& error);

}  // namespace orvend
