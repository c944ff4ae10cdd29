#pragma once
// One numeric reply of the control connection: its code and its text lines.

#include <string>
#include <vector>

#include "IdException.h"

using TStrings = std::vector<std::string>;

class TIdRFCReply {
 public:
  TIdRFCReply() = default;
  // Copying takes the code, the code text and the lines as they are.
  TIdRFCReply(const TIdRFCReply&) = default;
  TIdRFCReply& operator=(const TIdRFCReply&) = default;

  int NumericCode() const { return numericCode_; }
  const TStrings& Text() const { return text_; }
  const std::string& TextCode() const { return textCode_; }

  // A code above 0 also sets TextCode to its decimal text.
  void SetNumericCode(int code);
  void SetText(const TStrings& lines) { text_ = lines; }
  // A non-empty code text also sets NumericCode to its value, or 0 when it is not an integer.
  void SetTextCode(const std::string& code);

  void ResetReply();
  // The text of every line followed by CR LF: what a refusal of this reply says.
  std::string ErrorMessage() const;
  // Reads the lines of one whole reply: the code from the first line, the text of every line from its
  // fifth character on.
  void ParseReplyLines(const TStrings& lines);

 private:
  int numericCode_ = 0;
  TStrings text_;
  std::string textCode_;
};

// A reply whose code the caller did not accept. The message is the reply's text, each line followed
// by CR LF.
class EIdProtocolReplyError : public EIdException {
 public:
  EIdProtocolReplyError(int replyCode, const std::string& message)
      : EIdException(message), replyCode_(replyCode) {}
  int ReplyCode() const noexcept { return replyCode_; }

 private:
  int replyCode_;
};

// A reply that does not end within the bounds a reply can reasonably have: a server that sends
// continuation lines forever would otherwise take all memory.
class EIdReplyTooLong : public EIdException {
 public:
  EIdReplyTooLong() : EIdException("Reply too long.") {}
};
