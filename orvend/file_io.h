// Whole-file reads and writes for the commands that read a file and write
// another.
#pragma once

#include <string>

namespace orvend {

// The file's bytes. Plain reads, so that a folder or an unreadable device
// fails with its own reason instead of passing as an empty file.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error);

// Puts bytes at path through a new file beside it and a rename, so that path
// holds either what it held before or all of bytes, never a part. On failure
// the new file is removed and error says why.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace orvend
