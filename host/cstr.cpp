/*
 * Case changes and removal edit the text in place, while Substr returns a new string; ranges are
 * clamped first, so std::string never gets a start past its end.
 */
#include "host/host.h"

namespace host {

CStr& CStr::toLower() {
    for (char& c : text_) {
        // Bytes outside A–Z, accented ANSI letters included, stay unchanged whatever the locale.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return *this;
}

CStr& CStr::toUpper() {
    for (char& c : text_) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return *this;
}

int CStr::first(char c) const {
    const auto at = text_.find(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CStr::last(char c) const {
    const auto at = text_.rfind(c);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

CStr CStr::Substr(int start, int count) const {
    const int length = Length();
    if (start < 0 || start >= length || count <= 0) {
        return CStr();
    }
    // Comparing with the remainder avoids overflow in start + count: length 5, start 3, count 9
    // gives 2.
    if (count > length - start) {
        count = length - start;
    }
    return CStr(text_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

void CStr::remove(int pos, int count) {
    const int length = Length();
    // Empty text always returns here, since pos >= 0 already reaches its length.
    if (pos < 0 || pos >= length || count <= 0) {
        return;
    }
    if (count > length - pos) {
        count = length - pos;
    }
    text_.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
}

}  // namespace host
