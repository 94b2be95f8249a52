#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "support/support.h"

namespace support {

DebugLog::LineBuffer::LineBuffer() { Rewind(); }

void DebugLog::LineBuffer::Rewind() {
    // The last byte stays free for the NUL that Terminate adds.
    setp(data_, data_ + kSize - 1);
    cut_ = false;
}

DebugLog::LineBuffer::int_type DebugLog::LineBuffer::overflow(int_type c) {
    // A full buffer drops the rest of the line but keeps the stream good, so
    // the next line is not lost with it.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        cut_ = true;
    }
    return traits_type::not_eof(c);
}

const char* DebugLog::LineBuffer::Terminate() {
    char* end = pptr();
    // A cut line still ends in its line feed, as every reader of the log
    // expects.
    if (cut_ && end > data_) {
        end[-1] = '\n';
    }
    *end = '\0';
    return data_;
}

DebugLog::DebugLog(LogServices services) : services_(std::move(services)), stream_(&lineBuffer_) {}

DebugLog::~DebugLog() { Close(); }

namespace {

// The file opened by the standard library, for a log without the platform's
// opening.
LogFileWriter OpenWithLibrary(const char* fileName) {
    auto file = std::make_shared<std::ofstream>(fileName,
                                                std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file->good()) {
        return {};
    }
    return [file](const char* data, std::size_t size) {
        file->write(data, static_cast<std::streamsize>(size));
        file->flush();
        // A failed write (disk full) must not silence later lines.
        file->clear();
    };
}

}  // namespace

void DebugLog::Open(const char* fileName) {
    Close();
    const char* name = fileName != nullptr ? fileName : "";
    file_ = services_.openFile ? services_.openFile(name) : OpenWithLibrary(name);
    if (file_) {
        return;
    }
    stream_ << "Unable to open the file [" << name << "]" << '\n' << std::flush;
    EndLine();
}

void DebugLog::EndLine() {
    const char* text = lineBuffer_.Terminate();
    if (file_) {
        // Line feeds become CR LF here rather than through a text-mode stream,
        // so the file has the same bytes on every platform.
        const char* start = text;
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '\n') {
                file_(start, static_cast<std::size_t>(p - start));
                file_("\r\n", 2);
                start = p + 1;
            }
        }
        file_(start, std::strlen(start));
    }
    if (services_.debugOutput) {
        services_.debugOutput(text);
    }
    lineBuffer_.Rewind();
    stream_.clear();
}

void DebugLog::Close() { file_ = nullptr; }

void LogLine(DebugLog& log, const std::string& text) {
    log.Stream() << text << '\n' << std::flush;
    log.EndLine();
}

}  // namespace support
