// Whole-file writes of the commands: one writer that replaces a file only by
// a complete new one (the reader is in input_file.h).
#pragma once

#include <string>

namespace orvend {

// Writes all of bytes to fd, going on after interrupted writes.
bool WriteAll(int fd, const std::string& bytes, std::string& error);

// Where ReplaceFile writes the new file before renaming it over path.
enum class NewFile {
    // A fresh path.XXXXXX (mkstemp), given the mode a new file gets; any
    // failure to sync it fails.
    Unique,
    // path.partial, created or truncated; a sync the file does not support
    // (EINVAL) is no failure. `scene` writes this way.
    Partial,
};

// Puts bytes at path through a new file beside it and a rename, so that path
// holds either what it held before or all of bytes, never a part. On failure
// the new file is removed and error says why.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error,
                 NewFile newFile = NewFile::Unique);

// False, with the reason, when path names a folder, a device or a pipe: the
// rename of ReplaceFile would swap it for a plain file (as root, /dev/null
// itself). A missing path, a file or a link passes.
bool IsReplaceable(const std::string& path, std::string& error);

}  // namespace orvend
