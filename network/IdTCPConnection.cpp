#include "IdTCPConnection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdStack.h"

TIdTCPConnection::TIdTCPConnection()
    : pendingInput_([this](TIdSimpleBuffer&, int64_t count) { ReportWork(wmRead, count); }) {}

TIdTCPConnection::~TIdTCPConnection() {
  try {
    DropSocket();
  } catch (...) {
    // A trace hook failing while the connection goes away has nobody left to tell.
  }
  if (intercept_ != nullptr) {
    intercept_->RemoveUser(this);
  }
  FreeIOHandler();
}

void TIdTCPConnection::SetIOHandler(std::shared_ptr<TIdIOHandler> handler) {
  FreeIOHandler();
  ioHandler_ = std::move(handler);
}

void TIdTCPConnection::SetOwnedIOHandler(std::shared_ptr<TIdIOHandler> handler) {
  FreeIOHandler();
  ioHandler_ = std::move(handler);
  ownsSocketHandler_ = true;
}

void TIdTCPConnection::FreeIOHandler() {
  if (ownsSocketHandler_) {
    ioHandler_.reset();
  }
  ownsSocketHandler_ = false;
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
  if (intercept_ != nullptr) {
    intercept_->RemoveUser(this);
  }
  intercept_ = intercept;
  if (intercept_ != nullptr) {
    intercept_->AddUser(this);
  }
}

void TIdTCPConnection::InterceptDestroyed() {
  intercept_ = nullptr;
}

bool TIdTCPConnection::IsConnected() {
  DetectPeerClose(false, false);
  return ioHandler_ != nullptr && ioHandler_->HandlerConnected();
}

void TIdTCPConnection::NotifyPeerClosed() {
  DropSocket();
  ReportStatus(hsDisconnected);
  if (OnDisconnected) {
    OnDisconnected(this);
  }
}

void TIdTCPConnection::DetectPeerClose(bool raiseIfClosed, bool ignoreBuffer) {
  bool closed = false;
  if (peerClosed_ || ioHandler_ == nullptr) {
    if (ioHandler_ != nullptr) {
      if (ioHandler_->HandlerConnected()) {
        NotifyPeerClosed();
      }
      closed = true;
    }
  } else {
    closed = !ioHandler_->HandlerConnected();
  }
  if (closed && raiseIfClosed && (pendingInput_.Size() == 0 || ignoreBuffer)) {
    throw EIdConnClosedGracefully();
  }
}

int TIdTCPConnection::FillInputBuffer(bool raiseIfClosed, int timeout, bool raiseOnTimeout) {
  if (timeout == -1) {
    timeout = ReadTimeout == 0 ? -2 : ReadTimeout;
  }
  DetectPeerClose(raiseIfClosed, false);
  if (!IsConnected()) {
    if (raiseIfClosed) {
      throw EIdNotConnected();
    }
    return 0;
  }
  int result = 0;
  int n = 0;
  do {
    n = ReceiveOneBlock(raiseIfClosed, timeout, raiseOnTimeout);
    if (n < 0) {
      return -1;
    }
    DetectPeerClose(raiseIfClosed, false);
    result = n;
  } while (n == 0 && IsConnected());
  return result;
}

namespace {

// Small blocks are handed on from one receive of up to this much: a fast transfer then costs a system
// call per read-ahead instead of one per block.
constexpr int kReadAheadSize = 256 * 1024;
// Without a hook, blocks of this size or more go straight from the socket into the input: for them a
// read-ahead would save few system calls and cost a copy of every byte.
constexpr int kDirectBlockSize = 16 * 1024;

}  // namespace

// One wait and one receive; -1 for a time-out that does not raise.
//
// After a receive that filled its whole room more is probably waiting, and the next receive takes it
// at once, without the readiness wait, which would cost a system call for every receive of a fast
// transfer; only when nothing is waiting does the wait decide, as always. Bytes read ahead are handed
// on first, each block after a run of the hook, as after a wait that found the socket readable at once.
int TIdTCPConnection::ReceiveOneBlock(bool raiseIfClosed, int timeout, bool raiseOnTimeout) {
  // The wait may run window handlers that close this connection and free its handler: hold it.
  const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
  bool found = readAhead_.HoldsInput();
  if (!found && lastReceiveFull_ && handler->HandlerConnected()) {
    if (ReadsAhead()) {
      found = ReceiveAhead(*handler, true);
    } else {
      // No hook runs after the receive, so nothing can come between it and the input buffer.
      const int n = ReceiveBlock(*handler, true);
      if (n != TIdIOHandler::kNothingWaiting) {
        return TakeReceiveResult(n);
      }
    }
  }
  if (found) {
    RunHookOverReadAhead();
  } else if (!WaitForInput(*handler, timeout)) {
    if (raiseOnTimeout) {
      throw EIdReadTimeout();
    }
    return -1;
  }
  int n = 0;
  if (ioHandler_ != handler) {
    if (raiseIfClosed) {
      throw EIdNotConnected();
    }
  } else if (handler->HandlerConnected()) {
    if (readAhead_.HoldsInput()) {
      n = EnterBlockAhead();
    } else if (ReadsAhead()) {
      ReceiveAhead(*handler, false);
      n = EnterBlockAhead();
    } else {
      n = ReceiveBlock(*handler, false);
    }
  }
  // A socket dropped by a handler during the wait reads as closed, like a receive of 0 bytes; what was
  // read ahead of that close went with the socket, as if it had never left it.
  return TakeReceiveResult(n);
}

namespace {

// A wait that the hook may limit while it runs is made of pieces this long, each a wait of its own
// with the same rhythm of hook calls as one long wait.
constexpr int kWaitPieceMs = 250;

}  // namespace

bool TIdTCPConnection::WaitForInput(TIdIOHandler& handler, int timeout) {
  // Without a hook nothing can set a limit during the wait; a limit set before it shortens it.
  if (!waitLimit_ && TIdAntiFreeze::ActiveInstance() == nullptr) {
    return handler.HandlerReadable(timeout);
  }
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> end;
  if (timeout >= 0) {
    end = Clock::now() + std::chrono::milliseconds(timeout);
  }
  while (true) {
    std::optional<Clock::time_point> limit = end;
    if (waitLimit_ && (!limit || *waitLimit_ < *limit)) {
      limit = waitLimit_;
    }
    int piece = kWaitPieceMs;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*limit - Clock::now()).count();
      piece = static_cast<int>(std::clamp<int64_t>(left, 0, kWaitPieceMs));
    }
    if (handler.HandlerReadable(piece)) {
      return true;
    }
    if (limit && Clock::now() >= *limit) {
      return false;
    }
  }
}

void TIdTCPConnection::LimitWaits(int milliseconds) {
  waitLimit_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

bool TIdTCPConnection::WaitLimitReached() const {
  return waitLimit_ && std::chrono::steady_clock::now() >= *waitLimit_;
}

void TIdTCPConnection::ReceiveWaitingInput() {
  const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
  // Bounded, so that a server sending without pause cannot keep the caller here.
  constexpr int kMaxBlocks = 64;
  for (int blocks = 0; blocks < kMaxBlocks && handler != nullptr && handler->HandlerConnected(); ++blocks) {
    if (!readAhead_.HoldsInput() && ReadsAhead() && !ReceiveAhead(*handler, true)) {
      return;
    }
    // A close is left for the next read to meet: the bytes before it are what matters now.
    if (readAhead_.Begin == readAhead_.End && readAhead_.Result == 0) {
      return;
    }
    const int n = readAhead_.HoldsInput() ? EnterBlockAhead() : ReceiveBlock(*handler, true);
    if (n == TIdIOHandler::kNothingWaiting || n == 0) {
      return;
    }
    TakeReceiveResult(n);
    if (n < RecvBufferSize) {
      return;
    }
  }
}

int TIdTCPConnection::TakeReceiveResult(int n) {
  peerClosed_ = n == 0;
  if (n == -1) {
    TIdStack::CheckSocketResult(-1, {IdSocketCode::Shutdown, IdSocketCode::ConnectionAborted});
    n = 0;
    if (ioHandler_ != nullptr) {
      DropSocket();
    }
    if (pendingInput_.Size() == 0) {
      TIdStack::RaiseSocketFailure(TIdStack::LastSocketError());
    }
  }
  return n;
}

bool TIdTCPConnection::ReadsAhead() const {
  return RecvBufferSize < kDirectBlockSize || TIdAntiFreeze::ActiveInstance() != nullptr;
}

bool TIdTCPConnection::ReceiveAhead(TIdIOHandler& handler, bool onlyWaiting) {
  const int room = std::max(kReadAheadSize, RecvBufferSize);
  if (readAhead_.Capacity < room) {
    readAhead_.Bytes = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(room));
    readAhead_.Capacity = room;
  }
  readAhead_.Clear();
  char* bytes = readAhead_.Bytes.get();
  const int n =
      onlyWaiting ? handler.HandlerReceiveWaiting(bytes, room) : handler.HandlerReceive(bytes, room);
  if (n == TIdIOHandler::kNothingWaiting) {
    return false;
  }
  lastReceiveFull_ = n == room;
  if (n > 0) {
    readAhead_.End = n;
  } else {
    readAhead_.Result = n;
    readAhead_.Error = errno;
  }
  return true;
}

int TIdTCPConnection::EnterBlockAhead() {
  if (readAhead_.Begin == readAhead_.End) {
    const int result = readAhead_.Result.value_or(0);
    errno = readAhead_.Error;
    readAhead_.Clear();
    return result;
  }
  const int n = std::min(std::max(RecvBufferSize, 1), readAhead_.End - readAhead_.Begin);
  const char* block = readAhead_.Bytes.get() + readAhead_.Begin;
  readAhead_.Begin += n;
  if (readAhead_.Begin == readAhead_.End) {
    readAhead_.Clear();
  }
  if (intercept_ == nullptr) {
    pendingInput_.Append(block, n);
    return n;
  }
  receiveBlock_.SetSize(n);
  std::memcpy(receiveBlock_.Memory(), block, static_cast<size_t>(n));
  return EnterThroughIntercept(n);
}

// The hook runs as after a wait that found the socket readable at once: told that it is not idle.
// A reader run by the hook takes the bytes read ahead as it would have taken them from the socket, a
// close drops them with the socket, and a hook that raises leaves them for the next receive.
void TIdTCPConnection::RunHookOverReadAhead() {
  TIdAntiFreeze::DoProcess(false);
}

int TIdTCPConnection::ReceiveBlock(TIdIOHandler& handler, bool onlyWaiting) {
  return intercept_ == nullptr ? ReceiveIntoInput(handler, onlyWaiting)
                               : ReceiveThroughIntercept(handler, onlyWaiting);
}

// Without an intercept nothing needs to see the block first: it is received straight into the input
// buffer, which saves copying every byte once more.
int TIdTCPConnection::ReceiveIntoInput(TIdIOHandler& handler, bool onlyWaiting) {
  char* room = pendingInput_.AppendSpace(RecvBufferSize);
  int n = -1;
  try {
    n = onlyWaiting ? handler.HandlerReceiveWaiting(room, RecvBufferSize)
                    : handler.HandlerReceive(room, RecvBufferSize);
  } catch (...) {
    pendingInput_.GiveBackSpace(RecvBufferSize);
    throw;
  }
  const int receiveErrno = errno;
  pendingInput_.GiveBackSpace(RecvBufferSize - std::max(n, 0));
  lastReceiveFull_ = n == RecvBufferSize;
  errno = receiveErrno;
  return n;
}

int TIdTCPConnection::ReceiveThroughIntercept(TIdIOHandler& handler, bool onlyWaiting) {
  receiveBlock_.SetSize(RecvBufferSize);
  char* room = receiveBlock_.Memory();
  const int n = onlyWaiting ? handler.HandlerReceiveWaiting(room, RecvBufferSize)
                            : handler.HandlerReceive(room, RecvBufferSize);
  lastReceiveFull_ = n == RecvBufferSize;
  return n > 0 ? EnterThroughIntercept(n) : n;
}

// The intercept sees every received block first and may change it; what it leaves is what enters.
int TIdTCPConnection::EnterThroughIntercept(int n) {
  receiveBlock_.SetSize(n);
  receiveBlock_.SetPosition(0);
  intercept_->Receive(receiveBlock_);
  n = static_cast<int>(receiveBlock_.Size());
  pendingInput_.Append(receiveBlock_.Memory(), n);
  return n;
}

std::string TIdTCPConnection::ReadLine() {
  int64_t termPos = 0;  // 1-based position of the LF; 0 while none has been found
  int64_t scanned = 0;
  while (true) {
    const int64_t size = pendingInput_.Size();
    if (size > scanned && termPos == 0) {
      // Search only what arrived since the last look, so that a long line costs linear time.
      const char* data = pendingInput_.PendingData();
      const void* found = std::memchr(data + scanned, '\n', static_cast<size_t>(size - scanned));
      if (found != nullptr) {
        termPos = static_cast<const char*>(found) - data + 1;
      }
      scanned = size;
    }
    const bool limited = MaxLineLength != 0;
    bool tooLong = limited && termPos - 1 > MaxLineLength;
    if (!tooLong && termPos == 0) {
      tooLong = limited && scanned > MaxLineLength;
      if (!tooLong) {
        DetectPeerClose(true, true);
        if (FillInputBuffer(true, -1, true) == 0) {
          return std::string();  // closed with an unterminated line still buffered
        }
        continue;
      }
    }
    if (tooLong) {
      if (MaxLineAction == maException) {
        throw EIdReadLnMaxLineLengthExceeded();
      }
      return pendingInput_.ExtractBytes(MaxLineLength);
    }
    std::string line = pendingInput_.ExtractBytes(termPos);
    line.pop_back();
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    return line;
  }
}

void TIdTCPConnection::WriteText(const std::string& text) {
  WriteBytes(text.data(), static_cast<int64_t>(text.size()));
}

void TIdTCPConnection::WriteLine(const std::string& text) {
  WriteText(text + "\r\n");
}

void TIdTCPConnection::CheckWritable() {
  DetectPeerClose(true, true);
  if (!IsConnected()) {
    throw EIdNotConnected();
  }
}

void TIdTCPConnection::WriteBytes(const void* buffer, int64_t n) {
  if (buffer == nullptr || n <= 0) {
    return;
  }
  CheckWritable();
  if (intercept_ == nullptr) {
    SendBlock(static_cast<const char*>(buffer), n);
    return;
  }
  // The trace sees and may change exactly what goes out.
  TIdSimpleBuffer block;
  block.Write(buffer, n);
  block.SetPosition(0);
  intercept_->Send(block);
  SendBlock(block.Memory(), block.Size());
}

void TIdTCPConnection::SendBlock(const char* data, int64_t n) {
  const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
  int64_t offset = 0;
  while (offset < n) {
    const int chunk = static_cast<int>(std::min<int64_t>(n - offset, INT_MAX));
    const int k = SendOnce(*handler, data + offset, chunk, false);
    ReportWork(wmWrite, k);
    offset += k;
  }
}

int TIdTCPConnection::SendOnce(TIdIOHandler& handler, const char* data, int size, bool onlyWhatFits) {
  const int k = onlyWhatFits ? handler.HandlerSendWhatFits(data, size) : handler.HandlerSend(data, size);
  if (k == TIdIOHandler::kNothingWaiting) {
    return k;
  }
  const int sendErrno = errno;
  TIdAntiFreeze::DoProcess(false);
  peerClosed_ = k == 0;
  DetectPeerClose(true, false);
  if (k == -1) {
    errno = sendErrno;
    if (TIdStack::CheckSocketResult(
            -1, {IdSocketCode::Shutdown, IdSocketCode::ConnectionAborted, IdSocketCode::ConnectionReset})) {
      const int code = TIdStack::LastSocketError();
      DropSocket();
      throw EIdSocketError(code);
    }
  }
  return k;
}

void TIdTCPConnection::DropSocket() {
  readAhead_.Clear();
  if (ioHandler_ == nullptr) {
    return;
  }
  peerClosed_ = true;
  const std::shared_ptr<TIdIOHandler> handler = ioHandler_;
  if (intercept_ != nullptr) {
    try {
      intercept_->Disconnect();
    } catch (...) {
      handler->CloseHandler();
      throw;
    }
  }
  handler->CloseHandler();
}

void TIdTCPConnection::CloseConnection() {
  ReportStatus(hsDisconnecting);
  DropSocket();
  FreeIOHandler();
  if (OnDisconnected) {
    OnDisconnected(this);
  }
  ReportStatus(hsDisconnected);
}

void TIdTCPConnection::ResetInput() {
  pendingInput_.ClearBuffer();
  peerClosed_ = false;
  // Whatever was read ahead from an earlier socket went with that socket.
  lastReceiveFull_ = false;
  readAhead_.Clear();
}
