/*
 * Turns file names into words of a Makefile rule and splits such a rule back into names.
 * ParseDepfile undoes the escaping that AppendDepfileWord applies, and calls it on the target so
 * that the start of the rule can be compared as written. A change to the escaping in one needs its
 * counterpart in the other.
 */
#include "depfile.h"

namespace orvend {

bool AppendDepfileWord(std::string& rule, const std::string& name) {
    std::size_t backslashes = 0;
    for (const char c : name) {
        if (c == '\n' || c == '\r' || c == '\0') {
            // The part of name before this character is already in rule, so a caller that gets
            // false must not use rule.
            return false;
        }
        if (c == ' ' || c == '\t') {
            // The n backslashes before the blank are already in rule, so n + 1 more make 2n + 1:
            // one backslash and a space become three backslashes and a space.
            rule.append(backslashes + 1, '\\');
        } else if (c == '#') {
            rule += '\\';
        } else if (c == '$') {
            rule += '$';
        }
        rule += c;
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    return true;
}

bool ParseDepfile(const std::string& text, const std::string& target,
                  std::vector<std::string>& prerequisites) {
    std::string head;
    if (!AppendDepfileWord(head, target)) {
        return false;
    }
    head += ':';
    if (text.compare(0, head.size(), head) != 0) {
        return false;
    }
    prerequisites.clear();
    std::string word;
    bool inWord = false;
    const auto endWord = [&] {
        if (inWord) {
            prerequisites.push_back(word);
        }
        word.clear();
        inWord = false;
    };
    for (std::size_t at = head.size(); at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') {
            // One rule, ended by its line break; nothing may follow.
            endWord();
            return at + 1 == text.size();
        }
        if (c == ' ' || c == '\t') {
            endWord();
            continue;
        }
        inWord = true;
        if (c == '\\') {
            std::size_t run = 0;
            while (at + run < text.size() && text[at + run] == '\\') ++run;
            const char next = at + run < text.size() ? text[at + run] : '\0';
            if (next == ' ' || next == '\t') {
                // 2n + 1 backslashes: n of them and the blank, in the word.
                word.append(run / 2, '\\');
                at += run - 1;
                if (run % 2 == 1) {
                    word += next;
                    ++at;
                }
            } else if (next == '#') {
                word.append(run - 1, '\\');
                word += '#';
                at += run;
            } else {
                word.append(run, '\\');
                at += run - 1;
            }
            continue;
        }
        if (c == '$' && at + 1 < text.size() && text[at + 1] == '$') {
            ++at;
        }
        word += c;
    }
    // Without a closing line break the text is refused, though prerequisites may already hold
    // names by then.
    return false;
}

}  // namespace orvend
