// The simple commands of a logged-in session: one command, one reply, no data connection.

#include <charconv>

#include "IdFTP.h"
#include "IdText.h"
#include "UtcTime.h"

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

std::optional<int64_t> TIdFTP::RemoteFileTime(const std::string& name) {
  CheckCommandArgument(name);
  if (ExecuteCommand("MDTM " + name, int16_t{-1}) != 213) {
    return std::nullopt;
  }
  return ParseModificationTime(LastReply().Text());
}

std::optional<int64_t> TIdFTP::ParseModificationTime(const TStrings& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  // "20261217030000" or "20261217030000.123": the fraction says nothing a minute shows.
  const std::string line = TrimmedText(text.front());
  const std::string_view digits = std::string_view(line).substr(0, line.find('.'));
  constexpr size_t kDigits = 14;
  if (digits.size() != kDigits || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const auto field = [digits](size_t at, size_t length) {
    int value = 0;
    std::from_chars(digits.data() + at, digits.data() + at + length, value);
    return value;
  };
  return UtcSeconds({field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2)});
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
  if (!resumeSupported_) {
    resumeRefusal_ = LastReply();
  }
  SendRawCommand("REST 0");
  return resumeSupported_;
}

std::string TIdFTP::ExtractQuotedPath(const std::string& line) {
  const size_t open = line.find('"');
  const size_t start = open == std::string::npos ? 0 : open + 1;
  const size_t close = line.find('"', start);
  return close == std::string::npos ? std::string() : line.substr(start, close - start);
}
