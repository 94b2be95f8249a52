/*
 * Keeps NUL-terminated text in one owned heap buffer; capacity_ counts its bytes and is 0 exactly
 * while buffer_ is null. Construction from text, assignment and Mid go through Assign, while +=
 * and Read do their own sizing. In Assign and += a replacement buffer is filled before the old one
 * is freed, so the source may lie inside the old one. The length is not stored: strlen finds it on
 * demand, so the text ends at the first NUL even when Read has brought in bytes behind it.
 */
#include "support/support.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "format/byte_writer.h"
#include "format/stream_reader.h"

namespace support {

namespace {

// True when p points into [begin, begin + size); std::less gives a total order
// even for pointers into different objects.
bool PointsInto(const char* p, const char* begin, int size) {
    std::less<const char*> before;
    return begin != nullptr && !before(p, begin) && before(p, begin + size);
}

}  // namespace

// Null leaves the String without a buffer, while "" takes a buffer of one byte. Both read as empty
// text, but their binary forms differ: a count of 0 against a count of 1 and a NUL.
String::String(const char* text) {
    if (text != nullptr) {
        Assign(text, std::strlen(text));
    }
}

// Sized by the text, not by the source's capacity. A String that held "abcdef" and now holds "ab"
// still has 7 bytes; its copy has 3, and so writes a shorter binary form.
String::String(const String& other) {
    if (other.buffer_ != nullptr) {
        Assign(other.buffer_, std::strlen(other.buffer_));
    }
}

String::~String() { delete[] buffer_; }

String& String::operator=(const char* text) {
    if (text == nullptr) {
        // Null gives the buffer up, unlike "", which keeps and zeroes it.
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

// length excludes the NUL, and text need not be terminated there, which lets Mid pass a slice from
// the middle of a buffer. With "abcdef" held and text at its "cdef", the four bytes move to the
// front and the rest is zeroed from index 4.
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
    // The () zeroes the block, which supplies the NUL. Since new comes before any change to the
    // members, a failed allocation leaves the old text intact.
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
    // need is at least 2 here, so passing this test also means that buffer_ is not null. The NUL
    // is then set by hand, because the bytes behind the old text need not be zero after a Read.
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
    // Null compares as empty text, so it equals both a String without a buffer and a cleared one.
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
    // An n beyond the length gives empty text, not the whole: Right(5) of "abc" starts at −2. A
    // negative n puts the start past the end, which is refused here or in Mid.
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
    // The sum is taken in 64 bits, so a count of INT_MAX cannot overflow. Mid(1, 3) of "hello"
    // ends at 4 and copies "ell"; Mid(1, 99) ends at 5 and copies "ello". A start below the length
    // also implies that there is a buffer.
    const int end =
        static_cast<int>(std::min<long long>(static_cast<long long>(start) + count, length));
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
    // The count is the capacity, not the length: a fresh "abc" writes 4 and then its NUL too, and
    // a String without a buffer writes 0 and nothing more.
    const auto count = static_cast<std::uint32_t>(capacity_);
    format::WriteUInt32(out, count);
    if (buffer_ != nullptr) {
        out.write(buffer_, capacity_);
    }
}

bool String::Read(std::istream& in, std::uint32_t limit) {
    // The bounded read of the count and its bytes is the format's.
    std::vector<char> data;
    if (!format::ReadStringBytes(in, limit, data)) {
        Clear();
        return false;
    }
    if (data.empty()) {
        Clear();
        return true;
    }
    const auto n = static_cast<std::uint32_t>(data.size());

    const bool hasNul = std::find(data.begin(), data.end(), '\0') != data.end();
    // Bytes without a NUL get room for one: "abc" as 3 bytes needs 4, while "abc" with its NUL
    // already fits in 4. After the first case a Write gives a count of 4, not the 3 that was read.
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
