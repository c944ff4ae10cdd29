// Numeric replies on a connection: reading one whole reply, checking its code, sending a command.

#include <algorithm>

#include "IdTCPConnection.h"
#include "IdText.h"

namespace {

// Bounds of one reply: far beyond any real server's (a long listing over the control connection, a
// greeting banner), far below what would exhaust memory.
constexpr size_t kMaxReplyLines = 200000;
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;

}  // namespace

std::string TIdTCPConnection::ReadNonBlankLine() {
  while (true) {
    std::string line = TrimmedText(ReadLine());
    if (!line.empty()) {
      return line;
    }
  }
}

int TIdTCPConnection::ReadReply(TIdReplyCodes allowed) {
  TStrings lines;
  lines.push_back(ReadNonBlankLine());
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    // A multi-line reply ends at a line that starts with the same code and a blank, or at a line too
    // short to hold one.
    const std::string end = first.substr(0, 3) + ' ';
    size_t bytes = first.size();
    while (true) {
      lines.push_back(ReadNonBlankLine());
      const std::string& line = lines.back();
      if (line.size() < 4 || EqualsIgnoringCase(line.substr(0, 4), end)) {
        break;
      }
      bytes += line.size();
      if (lines.size() >= kMaxReplyLines || bytes > kMaxReplyBytes) {
        throw EIdReplyTooLong();
      }
    }
  }
  lastReply_.ParseReplyLines(lines);
  return CheckReplyCode(static_cast<int16_t>(lastReply_.NumericCode()), allowed);
}

int TIdTCPConnection::ExecuteCommand(const std::string& command, TIdReplyCodes allowed) {
  BeforeCommand();
  WriteLine(command);
  return ReadReply(allowed);
}

int TIdTCPConnection::ExecuteCommand(const std::string& command, int16_t code) {
  if (code == -1) {
    return ExecuteCommand(command, TIdReplyCodes{});
  }
  return ExecuteCommand(command, TIdReplyCodes{code});
}

int TIdTCPConnection::CheckReplyCode(int code, TIdReplyCodes allowed) {
  if (allowed.size() == 0 || std::find(allowed.begin(), allowed.end(), code) != allowed.end()) {
    return code;
  }
  RaiseReplyError();
}

void TIdTCPConnection::RaiseReplyError() {
  throw EIdProtocolReplyError(lastReply_.NumericCode(), lastReply_.ErrorMessage());
}
