// The Makefile rule of --depfile, as GCC writes one and Make and Ninja read
// it, written by export and map and read back by build.
#pragma once

#include <string>
#include <vector>

namespace orvend {

// Appends name as one word of a rule: a space or tab after its backslashes
// doubled, '#' and '$' escaped. A line break or NUL cannot be written:
// false.
bool AppendDepfileWord(std::string& rule, const std::string& name);

// The prerequisites of text, a rule "TARGET: FILES" for target (as
// AppendDepfileWord writes it); false when text is no such rule.
bool ParseDepfile(const std::string& text, const std::string& target,
                  std::vector<std::string>& prerequisites);

}  // namespace orvend
