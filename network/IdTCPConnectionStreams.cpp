// Byte-stream transfer on a connection: counted reads, reads until the peer closes, stream writes,
// each inside one work report.

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "IdException.h"
#include "IdTCPConnection.h"
#include "ScopeExit.h"
#include "SocketSink.h"

void TIdTCPConnection::ReadBytes(void* buffer, int64_t n) {
  if (buffer == nullptr || n <= 0) {
    return;
  }
  while (pendingInput_.Size() < n) {
    FillInputBuffer(true, -1, true);
    // A close raises even while fewer than n bytes are buffered: they can never make up the count.
    DetectPeerClose(true, true);
  }
  std::memcpy(buffer, pendingInput_.PendingData(), static_cast<size_t>(n));
  pendingInput_.RemoveBytes(n);
}

void TIdTCPConnection::ReadIntoStream(TStream& stream, int64_t count, bool untilClose) {
  if (count == -1 && !untilClose) {
    uint32_t announced = 0;
    ReadBytes(&announced, sizeof announced);
    count = static_cast<int32_t>(ntohl(announced));
  }
  if (count >= 0) {
    PresizeStream(stream, stream.Position() + count);
  }
  int64_t remaining = untilClose ? std::numeric_limits<int64_t>::max() : count;
  BeginWorkReport(wmRead, untilClose ? 0 : count);
  const ScopeExit finish([&] {
    EndWorkReport(wmRead);
    // The stream ends where the received data ends.
    if (stream.Size() > stream.Position()) {
      stream.SetSize(stream.Position());
    }
  });

  if (const int64_t buffered = std::min(pendingInput_.Size(), remaining); buffered > 0) {
    stream.Write(pendingInput_.PendingData(), buffered);
    pendingInput_.RemoveBytes(buffered);
    remaining -= buffered;
  }
  if (auto* sink = dynamic_cast<TSocketSink*>(&stream); sink != nullptr && untilClose &&
                                                        intercept_ == nullptr && !readAhead_.HoldsInput() &&
                                                        MoveIntoSink(*sink, stream)) {
    return;
  }
  const int64_t blockSize = std::min<int64_t>(remaining, std::max(RecvBufferSize, 1));
  while (remaining > 0 && IsConnected()) {
    const int64_t i = std::min(remaining, blockSize);
    bool closed = false;
    try {
      // What ReadBytes does, without copying the block out of the input buffer.
      while (pendingInput_.Size() < i) {
        FillInputBuffer(true, -1, true);
        DetectPeerClose(true, true);
      }
    } catch (const EIdConnClosedGracefully&) {
      if (!untilClose) {
        throw;
      }
      closed = true;
    }
    if (closed) {
      // The last bytes before the close: fewer than a block, taken without a work report.
      const int64_t last = pendingInput_.Size();
      if (last > 0) {
        stream.Write(pendingInput_.PendingData(), last);
      }
      pendingInput_.ClearBuffer();
      remaining -= last;
      continue;
    }
    // The block goes to the stream straight from the input buffer, and taking it out of the buffer
    // reports the work. A work handler that raises must leave the block unwritten, as if it had
    // failed before the write: step back over it, and the cut at the end drops it.
    stream.Write(pendingInput_.PendingData(), i);
    try {
      pendingInput_.RemoveBytes(i);
    } catch (...) {
      stream.Seek(-i, TSeekOrigin::soCurrent);
      throw;
    }
    remaining -= i;
  }
}

namespace {
// The most one move into a sink asks for; the sink may take less.
constexpr int64_t kSinkMoveSize = 1024 * 1024;
}  // namespace

// The kernel moves the bytes from the socket into the destination, and the work events and what the
// destination keeps are those of blocks received one by one: one event per full RecvBufferSize block,
// none for a short last one before the close; an abort from a work handler keeps the blocks reported
// so far, a handler that raises leaves its block out, and a failure or time-out loses the piece of a
// block in hand. False when the destination refused at once: what it had taken waits in the input,
// and the ordinary reads go on from there.
bool TIdTCPConnection::MoveIntoSink(TSocketSink& sink, TStream& stream) {
  int64_t unreported = 0;
  try {
    const bool ended = MoveBlocksIntoSink(sink, unreported);
    if (ended) {
      // After an abort the bytes past the last reported block go; after a close there are none.
      stream.Seek(-unreported, TSeekOrigin::soCurrent);
    }
    return ended;
  } catch (...) {
    stream.Seek(-unreported, TSeekOrigin::soCurrent);
    throw;
  }
}

// unreported: the bytes moved since the last work event.
bool TIdTCPConnection::MoveBlocksIntoSink(TSocketSink& sink, int64_t& unreported) {
  const int64_t block = std::max(RecvBufferSize, 1);
  const int timeout = ReadTimeout == 0 ? -2 : ReadTimeout;
  while (true) {
    const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
    if (handler == nullptr || !handler->HandlerConnected()) {
      return true;
    }
    const int socket = handler->PlainDataSocket();
    if (socket < 0) {
      return false;
    }
    if (!WaitForInput(*handler, timeout)) {
      throw EIdReadTimeout();
    }
    if (ioHandler_ != handler) {
      throw EIdNotConnected();
    }
    if (!handler->HandlerConnected()) {
      return true;
    }
    std::string taken;
    const int64_t n = sink.TakeFromSocket(socket, kSinkMoveSize, taken);
    if (n == TSocketSink::kRefused) {
      pendingInput_.Append(taken.data(), static_cast<int64_t>(taken.size()));
      return false;
    }
    if (n <= 0) {
      TakeReceiveResult(static_cast<int>(n));
      DetectPeerClose(false, true);
      // The short last block before the close stays.
      unreported = 0;
      return true;
    }
    for (unreported += n; unreported >= block;) {
      unreported -= block;
      try {
        ReportWork(wmRead, block);
      } catch (...) {
        unreported += block;
        throw;
      }
      if (ioHandler_ != handler || !handler->HandlerConnected()) {
        return true;
      }
    }
  }
}

namespace {
// The most one read from the stream takes and one send hands the socket: many blocks at once.
constexpr int64_t kGatherSize = 256 * 1024;
}  // namespace

// The stream is read and sent many blocks at a time, and the work events are those of blocks sent one
// by one: one per SendBufferSize block, the last one short, each after its block went out, and a close
// met in a work handler raises before the next one. A send never waits for more than the rest of one
// block, as sending blocks one by one would: what does not fit at once waits for the next send. With
// an intercept every block goes through it as before, one by one.
void TIdTCPConnection::WriteFromStream(TStream& stream, bool fromStart, bool sendCount, int64_t size) {
  if (fromStart) {
    stream.SetPosition(0);
  }
  const int64_t position = stream.Position();
  const int64_t end = size == 0 ? stream.Size() : position + size;
  const int64_t count = end - position;
  if (sendCount) {
    const uint32_t announced = htonl(static_cast<uint32_t>(count));
    WriteBytes(&announced, sizeof announced);
  }
  BeginWorkReport(wmWrite, count);
  const ScopeExit finish([&] { EndWorkReport(wmWrite); });
  const int64_t block = std::max(SendBufferSize, 1);
  const bool gathers = intercept_ == nullptr;
  const int64_t pieceSize = gathers ? std::max(block, kGatherSize / block * block) : block;
  const std::unique_ptr<char[]> piece(new char[static_cast<size_t>(pieceSize)]);
  for (int64_t left = count; left > 0;) {
    const int64_t k = ReadGathered(stream, piece.get(), std::min(left, pieceSize));
    left -= k;
    if (gathers) {
      SendGathered(piece.get(), k, block, left == 0);
    } else {
      WriteBytes(piece.get(), k);
    }
  }
}

int64_t TIdTCPConnection::ReadGathered(TStream& stream, char* buffer, int64_t size) {
  int64_t got = 0;
  while (got < size) {
    const int64_t k = stream.Read(buffer + got, size - got);
    if (k <= 0) {
      break;
    }
    got += k;
  }
  if (got == 0) {
    throw EIdNoDataToRead();
  }
  return got;
}

// lastPiece: no bytes follow these, so no check follows the last work event.
void TIdTCPConnection::SendGathered(const char* data, int64_t n, int64_t block, bool lastPiece) {
  CheckWritable();
  const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
  int64_t sent = 0;
  int64_t reported = 0;
  // The last send queued all it was given, so the socket may take more at once.
  bool roomLeft = true;
  while (reported < n) {
    const int64_t blockEnd = std::min(n, reported + block);
    if (sent < blockEnd) {
      if (ioHandler_ != handler) {
        throw EIdNotConnected();
      }
      int k = TIdIOHandler::kNothingWaiting;
      if (roomLeft) {
        k = SendOnce(*handler, data + sent, static_cast<int>(n - sent), true);
        roomLeft = k == n - sent;
      }
      if (k == TIdIOHandler::kNothingWaiting) {
        k = SendOnce(*handler, data + sent, static_cast<int>(blockEnd - sent), false);
        roomLeft = true;
      }
      sent += k;
      continue;
    }
    ReportWork(wmWrite, blockEnd - reported);
    reported = blockEnd;
    if (reported < n || !lastPiece) {
      CheckWritable();
    }
  }
}

void TIdTCPConnection::PresizeStream(TStream& stream, int64_t size) {
  const int64_t position = stream.Position();
  stream.SetSize(size);
  if (stream.Position() != position) {
    stream.SetPosition(position);
  }
}
