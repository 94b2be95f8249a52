#include "support/support.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

namespace support {

namespace {

// True when p points into [begin, begin + size); std::less gives a total order
// even for pointers into different objects.
bool PointsInto(const char* p, const char* begin, int size) {
    std::less<const char*> before;
    return begin != nullptr && !before(p, begin) && before(p, begin + size);
}

}  // namespace

String::String(const char* text) {
    if (text != nullptr) {
        Assign(text, std::strlen(text));
    }
}

String::String(const String& other) {
    if (other.buffer_ != nullptr) {
        Assign(other.buffer_, std::strlen(other.buffer_));
    }
}

String::~String() { delete[] buffer_; }

String& String::operator=(const char* text) {
    if (text == nullptr) {
        delete[] buffer_;
        buffer_ = nullptr;
        capacity_ = 0;
        return *this;
    }
    if (text == buffer_) {
        return *this;
    }
    Assign(text, std::strlen(text));
    return *this;
}

String& String::operator=(const String& other) {
    if (this == &other) {
        return *this;
    }
    if (other.buffer_ == nullptr) {
        // An empty source empties the text but, like any assignment, keeps
        // the buffer.
        Clear();
        return *this;
    }
    Assign(other.buffer_, std::strlen(other.buffer_));
    return *this;
}

void String::Assign(const char* text, std::size_t length) {
    const std::size_t need = length + 1;
    if (buffer_ != nullptr && need <= static_cast<std::size_t>(capacity_)) {
        if (PointsInto(text, buffer_, capacity_)) {
            // A tail of our own text: move it down before zeroing the rest,
            // or the zeroing would wipe the source.
            std::memmove(buffer_, text, length);
            std::memset(buffer_ + length, 0, static_cast<std::size_t>(capacity_) - length);
            return;
        }
        std::memset(buffer_, 0, static_cast<std::size_t>(capacity_));
        std::memcpy(buffer_, text, length);
        return;
    }
    char* fresh = new char[need]();
    std::memcpy(fresh, text, length);
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = static_cast<int>(need);
}

String& String::operator+=(const char* text) {
    if (text == nullptr || *text == '\0') {
        return *this;
    }
    const std::size_t oldLength = buffer_ != nullptr ? std::strlen(buffer_) : 0;
    const std::size_t addLength = std::strlen(text);
    const std::size_t need = oldLength + addLength + 1;
    if (need < static_cast<std::size_t>(capacity_)) {
        // memmove: text may be (part of) our own buffer.
        std::memmove(buffer_ + oldLength, text, addLength);
        buffer_[oldLength + addLength] = '\0';
        return *this;
    }
    char* fresh = new char[need]();
    if (oldLength > 0) {
        std::memcpy(fresh, buffer_, oldLength);
    }
    // The old buffer is freed only after the copy, so appending our own text
    // works.
    std::memcpy(fresh + oldLength, text, addLength);
    delete[] buffer_;
    buffer_ = fresh;
    capacity_ = static_cast<int>(need);
    return *this;
}

String& String::operator+=(const String& other) { return *this += other.buffer_; }

String operator+(const String& a, const char* b) {
    String result(a);
    result += b;
    return result;
}

String operator+(const char* a, const String& b) {
    String result(a);
    result += b;
    return result;
}

String operator+(const String& a, const String& b) {
    String result(a);
    result += b;
    return result;
}

bool String::operator==(const char* text) const {
    return std::strcmp(Text(), text != nullptr ? text : "") == 0;
}

bool String::operator==(const String& other) const {
    return std::strcmp(Text(), other.Text()) == 0;
}

bool String::operator!=(const char* text) const { return !(*this == text); }

const char* String::Text() const { return buffer_ != nullptr ? buffer_ : ""; }

int String::Length() const {
    return buffer_ != nullptr ? static_cast<int>(std::strlen(buffer_)) : 0;
}

void String::Clear() {
    if (buffer_ != nullptr) {
        std::memset(buffer_, 0, static_cast<std::size_t>(capacity_));
    }
}

String String::Left(int n) const { return Mid(0, n); }

String String::Right(int n) const {
    // In 64 bits so that a huge n cannot wrap the start round to a valid index.
    const long long start = static_cast<long long>(Length()) - n;
    if (start < 0 || start > INT_MAX) {
        return String();
    }
    return Mid(static_cast<int>(start), n);
}

String String::Mid(int start, int count) const {
    const int length = Length();
    if (start < 0 || start >= length || count <= 0) {
        return String();
    }
    const int end = static_cast<int>(std::min<long long>(static_cast<long long>(start) + count, length));
    String result;
    result.Assign(buffer_ + start, static_cast<std::size_t>(end - start));
    return result;
}

void String::ToUpper() {
    if (buffer_ == nullptr) {
        return;
    }
    for (char* p = buffer_; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') {
            *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
}

void String::ToLower() {
    if (buffer_ == nullptr) {
        return;
    }
    for (char* p = buffer_; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

int String::ReverseFind(char c) const {
    const char* text = Text();
    for (int i = Length() - 1; i >= 0; --i) {
        if (text[i] == c) {
            return i;
        }
    }
    return -1;
}

int String::Find(char c) const {
    const char* text = Text();
    for (int i = 0; text[i] != '\0'; ++i) {
        if (text[i] == c) {
            return i;
        }
    }
    return -1;
}

void String::Write(std::ostream& out) const {
    const auto count = static_cast<std::uint32_t>(capacity_);
    const char bytes[4] = {static_cast<char>(count & 0xFFu), static_cast<char>((count >> 8) & 0xFFu),
                           static_cast<char>((count >> 16) & 0xFFu),
                           static_cast<char>((count >> 24) & 0xFFu)};
    out.write(bytes, 4);
    if (buffer_ != nullptr) {
        out.write(buffer_, capacity_);
    }
}

namespace {

// Bytes left between the read position and the end, or −1 when the stream
// cannot tell (not seekable).
long long RemainingBytes(std::istream& in) {
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1)) {
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return static_cast<long long>(end - here);
}

}  // namespace

bool String::Read(std::istream& in, std::uint32_t limit) {
    unsigned char bytes[4];
    if (!in.read(reinterpret_cast<char*>(bytes), 4)) {
        Clear();
        return false;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[0]) |
                            (static_cast<std::uint32_t>(bytes[1]) << 8) |
                            (static_cast<std::uint32_t>(bytes[2]) << 16) |
                            (static_cast<std::uint32_t>(bytes[3]) << 24);
    if (n == 0) {
        Clear();
        return true;
    }
    // Room for a NUL behind n bytes must still fit the int capacity.
    if (n > limit || n > static_cast<std::uint32_t>(INT_MAX - 1)) {
        Clear();
        return false;
    }

    // Never allocate more than the stream still holds: a damaged count must
    // not cost a buffer the file cannot fill.
    std::vector<char> data;
    const long long remaining = RemainingBytes(in);
    if (remaining >= 0) {
        if (static_cast<long long>(n) > remaining) {
            Clear();
            in.setstate(std::ios::failbit);
            return false;
        }
        data.resize(n);
        in.read(data.data(), n);
        if (in.gcount() != static_cast<std::streamsize>(n)) {
            Clear();
            return false;
        }
    } else {
        // Unseekable: grow only as bytes actually arrive.
        constexpr std::uint32_t kChunk = 64u * 1024u;
        while (data.size() < n) {
            const std::size_t take = std::min<std::size_t>(kChunk, n - data.size());
            const std::size_t at = data.size();
            data.resize(at + take);
            in.read(data.data() + at, static_cast<std::streamsize>(take));
            if (in.gcount() != static_cast<std::streamsize>(take)) {
                Clear();
                return false;
            }
        }
    }

    const bool hasNul = std::find(data.begin(), data.end(), '\0') != data.end();
    const std::size_t need = hasNul ? n : static_cast<std::size_t>(n) + 1;
    if (need > static_cast<std::size_t>(capacity_)) {
        char* fresh = new char[need]();
        delete[] buffer_;
        buffer_ = fresh;
        capacity_ = static_cast<int>(need);
    } else {
        // Zeroed so no stale bytes of the old text sit behind the new one.
        std::memset(buffer_, 0, static_cast<std::size_t>(capacity_));
    }
    std::memcpy(buffer_, data.data(), n);
    return true;
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.Text(); }

}  // namespace support
