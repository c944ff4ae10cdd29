// Reply reading and parsing: whole replies read from any bytes in any blocks with ReadReply, and
// ParseReplyLines given any lines, including the empty and short ones a connection never hands it.

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "IdException.h"

namespace {

bool SameReply(const TIdRFCReply& a, const TIdRFCReply& b) {
  return a.NumericCode() == b.NumericCode() && a.TextCode() == b.TextCode() && a.Text() == b.Text();
}

// What any parsed reply must look like, whatever lines it came from.
void CheckParsed(const TIdRFCReply& reply, const TStrings& lines) {
  Require(reply.Text().size() == lines.size(), "one text entry per line");
  for (size_t i = 0; i < lines.size(); ++i) {
    Require(reply.Text()[i] == (lines[i].size() > 4 ? lines[i].substr(4) : std::string()),
            "a text entry is not its line from the fifth character on");
  }
  const std::string& code = reply.TextCode();
  Require(code.size() <= 4, "a code text longer than four characters");
  int value = 0;
  const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
  const bool numeric = !code.empty() && error == std::errc() && end == code.data() + code.size();
  Require(reply.NumericCode() == (numeric ? value : 0), "the numeric code does not match the code text");
}

// Without cut lines, the bytes a reply took are its lines; the blank ones are skipped and the others
// trimmed, exactly as ReadNonBlankLine hands them over.
TStrings ReplyLinesIn(const std::string& taken) {
  TStrings lines;
  size_t start = 0;
  while (start < taken.size()) {
    size_t lf = taken.find('\n', start);
    Require(lf != std::string::npos, "a reply took an unterminated line");
    std::string line = taken.substr(start, lf - start);
    start = lf + 1;
    size_t first = 0;
    size_t last = line.size();
    while (first < last && static_cast<unsigned char>(line[first]) <= ' ') {
      ++first;
    }
    while (last > first && static_cast<unsigned char>(line[last - 1]) <= ' ') {
      --last;
    }
    if (last > first) {
      lines.push_back(line.substr(first, last - first));
    }
  }
  return lines;
}

void CheckReadReply(FuzzedDataProvider& input, size_t size) {
  TIdTCPConnection connection;
  ConfigureLineReading(connection, input);
  const int16_t wanted = input.PickValueInArray({int16_t{220}, int16_t{227}, int16_t{230}, int16_t{-1}});
  auto handler = std::make_shared<FuzzedSocketHandler>(input);
  connection.SetIOHandler(handler);
  // Lines are never cut when the limit raises instead.
  const bool wholeLines = connection.MaxLineLength == 0 || connection.MaxLineAction == maException;

  connection.BeginWorkReport(wmRead, 0);
  int64_t consumed = 0;
  bool finished = false;
  for (size_t round = 0; round <= size + 2 && !finished; ++round) {
    const TIdRFCReply before = connection.LastReply();
    try {
      const int code = wanted == -1 ? connection.ReadReply() : connection.ReadReply({wanted});
      Require(wanted == -1 || code == wanted, "a reply outside the allowed codes was accepted");
      Require(code == static_cast<int16_t>(connection.LastReply().NumericCode()),
              "the result is not the code");
    } catch (const EIdProtocolReplyError& error) {
      Require(wanted != -1, "a reply was rejected although any code is allowed");
      Require(static_cast<int16_t>(error.ReplyCode()) != wanted, "an allowed code was rejected");
      std::string message;
      for (const std::string& line : connection.LastReply().Text()) {
        message += line + "\r\n";
      }
      Require(error.Message() == message, "the rejection's message is not the reply's text");
    } catch (const EIdException& failure) {
      // A reply cut short by a time-out, an over-long line, a close or a socket failure leaves the
      // previous reply in place; only after a time-out is there more to read.
      Require(SameReply(before, connection.LastReply()), "an incomplete reply replaced the last reply");
      finished = dynamic_cast<const EIdReadTimeout*>(&failure) == nullptr;
      consumed = connection.WorkRecord(wmRead).WorkCount;
      continue;
    }
    const int64_t total = connection.WorkRecord(wmRead).WorkCount;
    Require(total > consumed, "a reply was read without consuming input");
    if (wholeLines) {
      const TStrings lines = ReplyLinesIn(
          handler->Delivered().substr(static_cast<size_t>(consumed), static_cast<size_t>(total - consumed)));
      CheckParsed(connection.LastReply(), lines);
      if (lines.size() > 1) {
        Require(lines.front().size() > 3 && lines.front()[3] == '-', "a one-line reply took several lines");
      }
    }
    Require(!connection.LastReply().Text().empty(), "a reply without text");
    consumed = total;
  }
  Require(finished, "the reply reader kept going after its input ran out");
  connection.EndWorkReport(wmRead);
}

void CheckParseReplyLines(const std::string& text) {
  TStrings lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) {
      break;
    }
    start = lf + 1;
  }
  TIdRFCReply reply;
  reply.ParseReplyLines(lines);
  CheckParsed(reply, lines);
  TIdRFCReply copy;
  copy.SetNumericCode(999);
  copy = reply;
  Require(SameReply(copy, reply), "a copy differs from its original");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckParseReplyLines(std::string(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider input(data, size);
  CheckReadReply(input, size);
  return 0;
}
