#include "materials/materials.h"

namespace materials {

namespace {

constexpr int kEndOfStream = std::char_traits<char>::eof();
// A line holds at most this many characters; a longer one is read in pieces.
constexpr int kLineLength = TokenReader::kBufferSize - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

TokenReader::TokenReader(std::istream& stream) : stream_(stream) {}

// One character of the text as text mode would deliver it: CR LF becomes LF.
// The istream calls turn a failing buffer into the end of the stream instead of
// letting its exception out.
int TokenReader::FetchChar() {
    const int c = stream_.get();
    if (c == '\r' && stream_.peek() == '\n') {
        stream_.get();
        return '\n';
    }
    return c;
}

// Looking past a CR needs two characters of the stream, so the folded
// character is held here rather than in the stream.
int TokenReader::PeekChar() {
    if (lookahead_ == kNoLookahead) {
        lookahead_ = FetchChar();
    }
    return lookahead_;
}

int TokenReader::TakeChar() {
    const int c = PeekChar();
    lookahead_ = kNoLookahead;
    return c;
}

// As getline into a 1024-character buffer, except that a full buffer is not a
// failure: the rest of the line is the next line. End of stream and line end are
// tested before the count, so a line of exactly 1023 characters takes its line
// end with it.
void TokenReader::ReadLine() {
    position_ = 0;
    line_[0] = '\0';
    if (endOfFile_ || failed_) {
        failed_ = true;
        return;
    }
    int length = 0;
    for (;;) {
        const int c = PeekChar();
        if (c == kEndOfStream) {
            endOfFile_ = true;
            if (length == 0) {
                failed_ = true;
            }
            break;
        }
        TakeChar();
        if (c == '\n') {
            break;
        }
        line_[length++] = static_cast<char>(c);
        if (length == kLineLength) {
            const int next = PeekChar();
            if (next == kEndOfStream) {
                endOfFile_ = true;
            } else if (next == '\n') {
                TakeChar();
            }
            break;
        }
    }
    line_[length] = '\0';
}

bool TokenReader::NoMoreInput() {
    if (endOfFile_ || failed_) {
        return true;
    }
    if (PeekChar() == kEndOfStream) {
        endOfFile_ = true;
        return true;
    }
    return false;
}

bool TokenReader::Finish() {
    ended_ = true;
    token_[0] = '\0';
    return false;
}

// Skips up to and including the next "*/" on one line; false when the stream
// runs out first.
bool TokenReader::SkipBlockComment() {
    for (;;) {
        const char c = line_[position_];
        if (c == '\0') {
            if (NoMoreInput()) {
                return false;
            }
            ReadLine();
            continue;
        }
        ++position_;
        if (c == '*' && line_[position_] == '/') {
            ++position_;
            return true;
        }
    }
}

// Takes the rest of a token into token_ from length on, up to its closing
// quote or the blank after it; the end of the line ends it too, and the next
// line is read at once. Returns the token's length.
int TokenReader::TakeTokenRest(int length, bool quoted) {
    for (;;) {
        const char d = line_[position_];
        if (d == '\0') {
            ReadLine();
            return length;
        }
        ++position_;
        if (quoted ? d == '"' : IsBlank(d)) {
            return length;
        }
        token_[length++] = d;
    }
}

bool TokenReader::NextToken() {
    if (ended_) {
        token_[0] = '\0';
        return false;
    }
    for (;;) {
        const char c = line_[position_];
        if (c == '\0') {
            if (NoMoreInput()) {
                return Finish();
            }
            ReadLine();
            continue;
        }
        ++position_;
        if (IsBlank(c)) {
            continue;
        }
        if (c == '/' && line_[position_] == '/') {
            if (NoMoreInput()) {
                return Finish();
            }
            ReadLine();
            continue;
        }
        if (c == '/' && line_[position_] == '*') {
            ++position_;
            if (!SkipBlockComment()) {
                return Finish();
            }
            continue;
        }

        // A token ends with the line; the next line is read at once, without
        // looking whether the stream has more. Tokens fit: a line has at most
        // 1023 characters.
        const bool quoted = c == '"';
        int length = 0;
        if (!quoted) {
            token_[length++] = c;
        }
        length = TakeTokenRest(length, quoted);
        token_[length] = '\0';
        return true;
    }
}

}  // namespace materials
