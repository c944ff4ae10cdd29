// Line reading from the input buffer: any bytes, cut into any blocks, with either action at the line
// limit. Every line handed out must be exactly what the server sent up to its line end, and the
// bytes taken from the buffer must be exactly that line with its end.

#include <memory>
#include <string>

#include "FuzzInput.h"
#include "IdException.h"
#include "IdStack.h"

namespace {

void CheckLine(const std::string& line, const std::string& taken, const TIdTCPConnection& connection) {
  const bool limited = connection.MaxLineLength != 0;
  const size_t limit = static_cast<size_t>(connection.MaxLineLength);
  if (taken.empty()) {
    // Only a close with an unterminated line buffered ends a read without taking anything.
    Require(line.empty(), "a line was returned without consuming input");
    Require(connection.PeerClosed(), "an empty read without a close");
    return;
  }
  const size_t lf = taken.find('\n');
  if (lf == std::string::npos) {
    // A line cut at the limit.
    Require(connection.MaxLineAction == maSplit && limited, "a line without LF outside maSplit");
    Require(taken.size() == limit, "a split line is not exactly the limit long");
    Require(line == taken, "a split line differs from the bytes taken");
    return;
  }
  Require(lf + 1 == taken.size(), "more than one line taken at once");
  Require(!limited || lf <= limit, "a line longer than the limit was returned");
  std::string expected = taken.substr(0, lf);
  if (!expected.empty() && expected.back() == '\r') {
    expected.pop_back();
  }
  Require(line == expected, "the line differs from the bytes taken");
}

void CheckTooLong(TIdTCPConnection& connection) {
  Require(connection.MaxLineAction == maException && connection.MaxLineLength != 0,
          "max line length exceeded without a limit to exceed");
  TIdManagedBuffer& pending = connection.PendingInput();
  const int64_t limit = connection.MaxLineLength;
  Require(pending.Size() > limit, "max line length exceeded with a short line buffered");
  Require(std::memchr(pending.PendingData(), '\n', static_cast<size_t>(limit + 1)) == nullptr,
          "max line length exceeded although a line end lies within the limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TIdTCPConnection connection;
  ConfigureLineReading(connection, input);
  auto handler = std::make_shared<FuzzedSocketHandler>(input);
  connection.SetIOHandler(handler);

  // The buffer reports every byte it gives up as read work: that is how much each read took.
  connection.BeginWorkReport(wmRead, 0);
  int64_t consumed = 0;
  bool finished = false;
  // Each round takes at least one byte of input or ends the reading; the bound only catches a reader
  // that stops making progress.
  for (size_t round = 0; round <= size + 2 && !finished; ++round) {
    std::string line;
    try {
      line = connection.ReadLine();
    } catch (const EIdReadTimeout&) {
      Require(connection.WorkRecord(wmRead).WorkCount == consumed, "a time-out consumed input");
      continue;
    } catch (const EIdReadLnMaxLineLengthExceeded&) {
      Require(connection.WorkRecord(wmRead).WorkCount == consumed, "an over-long line consumed input");
      CheckTooLong(connection);
      finished = true;
      continue;
    } catch (const EIdConnClosedGracefully&) {
      finished = true;
      continue;
    } catch (const EIdNotConnected&) {
      finished = true;
      continue;
    } catch (const EIdSocketError& failure) {
      Require(handler->Ended(), "a socket error before the input ended");
      Require(failure.SocketErrorCode() == IdSocketCode::ConnectionReset ||
                  failure.SocketErrorCode() == IdSocketCode::Shutdown,
              "a socket error other than the one the input chose");
      finished = true;
      continue;
    }
    const int64_t total = connection.WorkRecord(wmRead).WorkCount;
    Require(total >= consumed && total <= static_cast<int64_t>(handler->Delivered().size()),
            "more bytes consumed than received");
    CheckLine(
        line,
        handler->Delivered().substr(static_cast<size_t>(consumed), static_cast<size_t>(total - consumed)),
        connection);
    consumed = total;
  }
  Require(finished, "the reader kept returning lines after its input ran out");
  connection.EndWorkReport(wmRead);
  return 0;
}
