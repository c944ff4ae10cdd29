/*
 * Trims and compares byte strings by ASCII rules alone, so neither result depends on the process
 * locale.
 */
#include "IdText.h"

#include <algorithm>

namespace {
bool IsBlankOrControl(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
  // would be trimmed as if blank.
  return static_cast<unsigned char>(c) <= ' ';
}
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

std::string TrimmedText(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlankOrControl(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}
