/*
 * Stateless helpers that each return a new string, leaving the input unchanged.
 */
#include "ReportText.h"

#include <system_error>

std::string OneLineText(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c != '\r' && c != '\n') {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      // "a\r\nb" gives "a b": the \n finds the blank already there.
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  return line;
}

std::string VisibleText(std::string_view text) {
  std::string visible(text);
  for (char& c : visible) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // replaced.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return visible;
}

std::string SystemText(int error) {
  return std::system_category().message(error);
}
