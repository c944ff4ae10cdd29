// The simple commands of a logged-in session: one command, one reply, no data connection.

#include <charconv>
#include <cstdio>

#include "IdFTP.h"
#include "IdText.h"
#include "MachineListing.h"
#include "UtcTime.h"

namespace {

// "YYYYMMDDHHMMSS", for the times that read back as themselves: four-digit years only.
std::optional<std::string> TimeValueOf(int64_t utcSeconds) {
  // Converting back and comparing catches a time that the calendar fields cannot hold exactly, so
  // no altered date is ever sent.
  const TUtcDateTime time = UtcDateTimeOf(utcSeconds);
  if (UtcSeconds(time) != utcSeconds) {
    return std::nullopt;
  }
  // Fourteen digits and the terminating zero take 15 of these 16 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", time.Year, time.Month, time.Day, time.Hour,
                time.Minute, time.Second);
  return std::string(text);
}

}  // namespace

void TIdFTP::ChangeRemoteDir(const std::string& path) {
  CheckCommandArgument(path);
  ExecuteCommand("CWD " + path, {200, 250});
}

std::string TIdFTP::ReadRemoteDir() {
  ExecuteCommand("PWD", {257});
  // Only the first line of the reply is searched; a 257 without text gives an empty path.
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
  // With -1 any reply code comes back to be compared here, so a refused SIZE gives -1, the same
  // value as a size that cannot be read.
  if (ExecuteCommand("SIZE " + name, int16_t{-1}) != 213) {
    return -1;
  }
  return ParseSizeReply(LastReply().Text());
}

// MLST's modify fact is UTC by definition; some servers answer MDTM in their own local time.
std::optional<int64_t> TIdFTP::RemoteFileTime(const std::string& name) {
  CheckCommandArgument(name);
  if (features_.Mlst) {
    const std::optional<TListingEntry> facts = MachineFacts(name);
    // Facts without a modify time are not the end: the question is asked again with MDTM.
    if (facts && facts->ModifiedTime) {
      return facts->ModifiedTime;
    }
  }
  if (ExecuteCommand("MDTM " + name, int16_t{-1}) != 213) {
    return std::nullopt;
  }
  return ParseModificationTime(LastReply().Text());
}

std::optional<int64_t> TIdFTP::ParseModificationTime(const TStrings& text) {
  if (text.empty()) {
    return std::nullopt;
  }
  return SecondsOfTimeValue(TrimmedText(text.front()));
}

// The facts are on the one line of the reply that starts with a blank: "250-Listing a.txt",
// " type=file;size=12;modify=20261217030000; a.txt", "250 End".
std::optional<TListingEntry> TIdFTP::MachineFacts(const std::string& name) {
  CheckCommandArgument(name);
  const TStrings reply = ExecuteKeepingLines("MLST " + name);
  if (LastReply().NumericCode() != 250) {
    return std::nullopt;
  }
  // The first and last lines are the reply's frame and are skipped; of three lines only index 1 is
  // looked at. Writing i + 1 < size, not i < size - 1, keeps an empty reply from wrapping round.
  for (size_t i = 1; i + 1 < reply.size(); ++i) {
    if (reply[i].starts_with(' ')) {
      return ReadMachineListingLine(std::string_view(reply[i]).substr(1)).Entry;
    }
  }
  return std::nullopt;
}

bool TIdFTP::SetModificationTime(const std::string& name, int64_t utcSeconds) {
  CheckCommandArgument(name);
  const std::optional<std::string> time = TimeValueOf(utcSeconds);
  // False means that nothing was sent: the server lists no MFMT, or the time has no fourteen-digit
  // form.
  if (!features_.Mfmt || !time) {
    return false;
  }
  ExecuteCommand("MFMT " + *time + " " + name, {213});
  return true;
}

// Joins the lines, trims the ends and drops all up to the first blank, so "Size 1234" is read as
// 1234. The rest must be one whole number: "1 2 3" leaves "2 3" and gives -1, as does a value too
// large for 64 bits.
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

// Asks the server once and keeps the answer for later calls. The refusal is copied before REST 0
// goes out, as that command's reply takes its place in LastReply.
bool TIdFTP::ProbeResumeSupport() {
  if (resumeProbed_) {
    return resumeSupported_;
  }
  resumeProbed_ = true;
  resumeSupported_ = SendRawCommand("REST 1") == 350;
  if (!resumeSupported_) {
    resumeRefusal_ = LastReply();
  }
  // Takes back the offset of 1, which would otherwise apply to the next transfer.
  SendRawCommand("REST 0");
  return resumeSupported_;
}

// Gives what stands between the first two quotes: /home from "/home" is current. With no quote, or
// only one, the second search finds nothing and the result is empty.
std::string TIdFTP::ExtractQuotedPath(const std::string& line) {
  const size_t open = line.find('"');
  const size_t start = open == std::string::npos ? 0 : open + 1;
  const size_t close = line.find('"', start);
  return close == std::string::npos ? std::string() : line.substr(start, close - start);
}
