/*
 * Keeps a reply's number, code text and lines in step: parsing clears all three, then sets the
 * code through SetTextCode, which derives the number.
 */
#include "IdRFCReply.h"

#include <charconv>

#include "IdText.h"

void TIdRFCReply::SetNumericCode(int code) {
  numericCode_ = code;
  if (code > 0) {
    textCode_ = std::to_string(code);
  }
}

void TIdRFCReply::SetTextCode(const std::string& code) {
  textCode_ = code;
  if (code.empty()) {
    return;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  // The whole text must parse: "12a" stops at the a and gives 0, as does a value too large for
  // int.
  numericCode_ = (error == std::errc() && end == code.data() + code.size()) ? value : 0;
}

void TIdRFCReply::ResetReply() {
  numericCode_ = 0;
  text_.clear();
  textCode_.clear();
}

std::string TIdRFCReply::ErrorMessage() const {
  std::string message;
  for (const std::string& line : text_) {
    message += line;
    message += "\r\n";
  }
  return message;
}

void TIdRFCReply::ParseReplyLines(const TStrings& lines) {
  ResetReply();
  if (lines.empty()) {
    return;
  }
  std::string code = TrimmedText(lines.front().substr(0, 4));
  // "220-Hello" yields "220-", which loses its hyphen here; "220 Hello" was already trimmed to
  // "220".
  if (code.size() == 4 && code[3] == '-') {
    code.pop_back();
  }
  SetTextCode(code);
  for (const std::string& line : lines) {
    text_.push_back(line.size() > 4 ? line.substr(4) : std::string());
  }
}
