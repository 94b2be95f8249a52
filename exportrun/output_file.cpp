#include <cstdint>
#include <memory>
#include <ostream>
#include <streambuf>

#include "exportrun/exportrun.h"

namespace exportrun {

namespace {

// The stream of the job, buffered into the platform's temporary file. The
// first failed write ends the stream (badbit) and keeps its reason.
class TemporaryBuffer final : public std::streambuf {
public:
    explicit TemporaryBuffer(platform::TemporaryFile& file) : file_(file) {
        setp(data_, data_ + kSize);
    }
    const std::string& Failure() const { return failure_; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }
    // A block at least as large as the buffer goes to the file as it is,
    // once what the buffer holds is out: a group record of megabytes is
    // not copied through it piece by piece.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (count < static_cast<std::streamsize>(kSize)) {
            return std::streambuf::xsputn(data, count);
        }
        if (!Drain()) {
            return 0;
        }
        const auto size = static_cast<std::size_t>(count);
        if (!file_.Write(data, size, &failure_)) {
            if (failure_.empty()) {
                failure_ = "unknown error";
            }
            return 0;
        }
        position_ += size;
        return count;
    }
    // tellp and seekp, as the size fields of the formats are filled in
    // afterwards: the buffer goes out first, then the file moves.
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override {
        const off_type here = static_cast<off_type>(position_ + (pptr() - pbase()));
        if ((which & std::ios_base::out) == 0 || way == std::ios_base::end) {
            return pos_type(off_type(-1));
        }
        const off_type to = way == std::ios_base::beg ? offset : here + offset;
        if (to == here) {
            return pos_type(to);
        }
        if (to < 0 || !Drain()) {
            return pos_type(off_type(-1));
        }
        if (!file_.Seek(static_cast<std::uint64_t>(to), &failure_)) {
            if (failure_.empty()) {
                failure_ = "unknown error";
            }
            return pos_type(off_type(-1));
        }
        position_ = static_cast<std::uint64_t>(to);
        return pos_type(to);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }

private:
    bool Drain() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        if (size > 0 && failure_.empty() && !file_.Write(pbase(), size, &failure_) &&
            failure_.empty()) {
            failure_ = "unknown error";
        }
        position_ += size;
        setp(data_, data_ + kSize);
        return failure_.empty();
    }

    static constexpr std::size_t kSize = 1 << 16;
    platform::TemporaryFile& file_;
    char data_[kSize];
    // Where in the file the buffer's first byte goes.
    std::uint64_t position_ = 0;
    std::string failure_;
};

}  // namespace

std::string WriteWholeFile(const std::string& target,
                           const std::function<std::string(std::ostream&)>& write) {
    std::string error;
    const std::unique_ptr<platform::TemporaryFile> file =
        platform::Current().CreateTemporaryFile(target, &error);
    if (!file) {
        return "Cannot create the file " + target + ": " + error;
    }
    // The file is removed when it goes out of scope uncommitted.
    const auto buffer = std::make_unique<TemporaryBuffer>(*file);
    std::ostream out(buffer.get());
    const std::string problem = write(out);
    out.flush();
    if (!out.good() || !buffer->Failure().empty()) {
        return "Cannot write the file " + target + ": " +
               (buffer->Failure().empty() ? "unknown error" : buffer->Failure());
    }
    if (!problem.empty()) {
        return "Cannot write the file " + target + ": " + problem;
    }
    if (!file->Commit(&error)) {
        return "Cannot write the file " + target + ": " + error;
    }
    return {};
}

}  // namespace exportrun
