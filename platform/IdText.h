#pragma once
// Small byte-string helpers shared by the parsers of server replies.

#include <string>
#include <string_view>

// The text without the blanks and control characters (bytes up to 32) at both ends.
std::string TrimmedText(std::string_view text);

// Equal when letters are compared without regard to ASCII case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
