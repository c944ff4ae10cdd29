/*
 * Turns connection events and blocks of traffic into trace lines for Sink. Receive and Send copy
 * the block into a string, DataLine adds prefix, time and visible line ends, and the line goes out
 * through Log, which drops it when Active is off or no Sink is set. Sent data passes through
 * HidePassword first.
 */
#include "IdLogDebug.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "IdText.h"

namespace {

void WriteToStandardError(const std::string& line) {
  // Written by length, so a zero byte in the data does not cut the line short.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char withMillis[40];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
  return withMillis;
}

// The position must not lie past the end of data, or substr throws; the caller's loop sees to
// that. A remainder shorter than five characters simply does not match.
bool StartsWithPass(const std::string& data, size_t at) {
  return EqualsIgnoringCase(std::string_view(data).substr(at, 5), "PASS ");
}

}  // namespace

TIdLogDebug::TIdLogDebug() : Sink(WriteToStandardError) {}

void TIdLogDebug::Connect(TIdTCPConnection&) {
  Log("Stat Connected.");
}

void TIdLogDebug::Disconnect() {
  Log("Stat Disconnected.");
}

void TIdLogDebug::Receive(TMemoryStream& block) {
  // Log checks this too; testing here saves copying and formatting the block when the trace is
  // off.
  if (Active) {
    Log(DataLine("Recv ", block.ToString()));
  }
}

void TIdLogDebug::Send(TMemoryStream& block) {
  if (Active) {
    // The password must go before DataLine runs, because HidePassword finds its lines by the real
    // line feeds that ShowLineEnds replaces.
    Log(DataLine("Sent ", HidePassword(block.ToString())));
  }
}

std::string TIdLogDebug::ShowLineEnds(const std::string& data) {
  std::string shown;
  shown.reserve(data.size() + 16);
  for (size_t i = 0; i < data.size(); ++i) {
    // The pair is tested first; otherwise it would show as <CR><LF>.
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') {
      shown += "<EOL>";
      ++i;
    } else if (data[i] == '\r') {
      shown += "<CR>";
    } else if (data[i] == '\n') {
      shown += "<LF>";
    } else {
      shown += data[i];
    }
  }
  return shown;
}

std::string TIdLogDebug::HidePassword(const std::string& data) {
  std::string hidden;
  size_t lineStart = 0;
  while (lineStart < data.size()) {
    size_t lineEnd = data.find('\n', lineStart);
    lineEnd = lineEnd == std::string::npos ? data.size() : lineEnd + 1;
    if (StartsWithPass(data, lineStart)) {
      hidden.append(data, lineStart, 5);
      // Keep the line end (CR LF, LF or a lone CR) so that the trace still shows where the line ended.
      size_t endOfText = lineEnd;
      // For "PASS abc" CR LF, lineEnd is 10 and endOfText steps back to 8, so only the first five
      // characters and the last two are kept. The lower bound keeps an empty argument from running
      // back into the command word.
      while (endOfText > lineStart + 5 && (data[endOfText - 1] == '\n' || data[endOfText - 1] == '\r')) {
        --endOfText;
      }
      hidden.append(data, endOfText, lineEnd - endOfText);
    } else {
      hidden.append(data, lineStart, lineEnd - lineStart);
    }
    lineStart = lineEnd;
  }
  return hidden;
}

void TIdLogDebug::Log(const std::string& line) {
  if (Active && Sink) {
    Sink(line);
  }
}

std::string TIdLogDebug::DataLine(const char* prefix, std::string data) {
  if (ReplaceCRLF) {
    data = ShowLineEnds(data);
  }
  return std::string(prefix) + (LogTime ? Now() : std::string()) + ": " + data;
}
