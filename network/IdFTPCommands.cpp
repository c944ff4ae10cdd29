// The simple commands of a logged-in session: one command, one reply, no data connection.

#include <charconv>

#include "IdFTP.h"
#include "IdText.h"

void TIdFTP::ChangeRemoteDir(const std::string& path) {
  CheckCommandArgument(path);
  ExecuteCommand("CWD " + path, {200, 250});
}

std::string TIdFTP::ReadRemoteDir() {
  ExecuteCommand("PWD", {257});
  return LastReply().Text().empty() ? std::string() : ExtractQuotedPath(LastReply().Text().front());
}

void TIdFTP::MakeRemoteDir(const std::string& name) {
  CheckCommandArgument(name);
  ExecuteCommand("MKD " + name, {257});
}

void TIdFTP::RemoveRemoteDir(const std::string& name) {
  CheckCommandArgument(name);
  ExecuteCommand("RMD " + name, {250});
}

void TIdFTP::DeleteRemoteFile(const std::string& name) {
  CheckCommandArgument(name);
  ExecuteCommand("DELE " + name, {250});
}

int64_t TIdFTP::RemoteFileSize(const std::string& name) {
  CheckCommandArgument(name);
  if (ExecuteCommand("SIZE " + name, int16_t{-1}) != 213) {
    return -1;
  }
  return ParseSizeReply(LastReply().Text());
}

int64_t TIdFTP::ParseSizeReply(const TStrings& text) {
  std::string joined;
  for (const std::string& line : text) {
    joined += line;
    joined += "\r\n";
  }
  joined = TrimmedText(joined);
  const size_t blank = joined.find(' ');
  if (blank != std::string::npos) {
    joined.erase(0, blank + 1);
  }
  int64_t size = -1;
  const auto [end, error] = std::from_chars(joined.data(), joined.data() + joined.size(), size);
  // A size is never negative: a server that says so gives no usable size.
  if (joined.empty() || error != std::errc() || end != joined.data() + joined.size() || size < 0) {
    return -1;
  }
  return size;
}

int TIdFTP::SendRawCommand(const std::string& line) {
  CheckCommandArgument(line);
  return ExecuteCommand(line, int16_t{-1});
}

bool TIdFTP::ProbeResumeSupport() {
  if (resumeProbed_) {
    return resumeSupported_;
  }
  resumeProbed_ = true;
  resumeSupported_ = SendRawCommand("REST 1") == 350;
  SendRawCommand("REST 0");
  return resumeSupported_;
}

std::string TIdFTP::ExtractQuotedPath(const std::string& line) {
  const size_t open = line.find('"');
  const size_t start = open == std::string::npos ? 0 : open + 1;
  const size_t close = line.find('"', start);
  return close == std::string::npos ? std::string() : line.substr(start, close - start);
}
