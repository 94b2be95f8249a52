/*
 * Loads a whole file into a string after checking that it is a regular file of acceptable size.
 * Type and size are checked before the file is opened, and the read is bounded by the size found
 * then. Unless the result is Read, text comes back empty; reason is set only for Refused.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/support.h"

namespace support {

TextFileRead ReadTextFile(const std::string& path, std::string& text, std::string& reason) {
    constexpr std::uintmax_t kMaxBytes = std::uintmax_t{1} << 28;
    namespace fs = std::filesystem;
    text.clear();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found) {
        return TextFileRead::Unopened;
    }
    // Checked before opening, because opening a FIFO for reading can block until a writer appears.
    if (status.type() != fs::file_type::regular) {
        reason =
            status.type() == fs::file_type::directory ? "is a folder"
            : status.type() == fs::file_type::character || status.type() == fs::file_type::block
                ? "is a device"
            : status.type() == fs::file_type::fifo ? "is a FIFO"
                                                   : "is not a regular file";
        return TextFileRead::Refused;
    }
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) {
        return TextFileRead::Unopened;
    }
    if (size > kMaxBytes) {
        reason = "is too large (" + std::to_string(size) + " bytes)";
        return TextFileRead::Refused;
    }
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        return TextFileRead::Unopened;
    }
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    // A short read sets the end and fail bits but not bad, so it passes here and gcount gives the
    // true length.
    if (in.bad()) {
        text.clear();
        return TextFileRead::Unopened;
    }
    // A file that shrank since the check ends where it ends now.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return TextFileRead::Read;
}

}  // namespace support
