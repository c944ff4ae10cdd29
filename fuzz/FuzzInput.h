#pragma once
// What the fuzz targets share: a socket handler that plays the fuzz input as the server's side of a
// connection, without any network, and a check that stops the run the way a sanitizer finding does.
//
// The input decides everything the reader could meet on a real socket: how the bytes are cut into
// blocks, where a wait times out, and how the stream ends (the peer closes, the socket fails in a way
// the connection tolerates, or fails hard).

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "IdIOHandler.h"
#include "IdTCPConnection.h"

// A broken property is a finding: print it and abort so that libFuzzer keeps the input.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

class FuzzedSocketHandler : public TIdIOHandler {
 public:
  enum class Ending { PeerClosed, ToleratedFailure, HardFailure };

  // Takes the ending first; every later block is cut from what remains of the provider.
  explicit FuzzedSocketHandler(FuzzedDataProvider& input) : input_(input) {
    ending_ = input_.PickValueInArray({Ending::PeerClosed, Ending::ToleratedFailure, Ending::HardFailure});
  }

  // Every byte handed to the connection so far, in order.
  const std::string& Delivered() const { return delivered_; }
  bool Ended() const { return ended_; }

  bool HandlerConnected() override { return open_; }

  bool HandlerReadable(int ms) override {
    if (!block_.empty() || ended_ || input_.remaining_bytes() == 0) {
      return true;
    }
    // A length byte of 0 is a wait that runs out, where a limit was asked for; 1..255 is a block.
    const auto length = input_.ConsumeIntegral<uint8_t>();
    if (length == 0 && ms >= 0) {
      return false;
    }
    block_ = input_.ConsumeBytesAsString(std::max<uint8_t>(length, 1));
    return true;
  }

  int HandlerReceive(void* block, int size) override {
    Require(open_, "a receive on a closed handler");
    Require(size > 0, "a receive into an empty block");
    if (block_.empty() && !ended_ && input_.remaining_bytes() > 0) {
      // A receive without a wait before it takes whatever the next block would have been.
      HandlerReadable(-2);
    }
    if (block_.empty()) {
      return End();
    }
    const size_t n = std::min(block_.size(), static_cast<size_t>(size));
    std::memcpy(block, block_.data(), n);
    delivered_.append(block_, 0, n);
    block_.erase(0, n);
    return static_cast<int>(n);
  }

  // What is left of the current block is waiting, and so is the end once the input is used up; the
  // next block needs a wait.
  int HandlerReceiveWaiting(void* block, int size) override {
    if (block_.empty() && !ended_ && input_.remaining_bytes() > 0) {
      return kNothingWaiting;
    }
    return HandlerReceive(block, size);
  }

  // The connection's own writes (commands) go nowhere.
  int HandlerSend(const void*, int size) override {
    Require(open_, "a send on a closed handler");
    return size;
  }

  void CloseHandler() override { open_ = false; }
  void PrepareHandler() override {}
  void ConnectHandler(const std::string&, int, int, const std::string&, int) override {}

 private:
  int End() {
    ended_ = true;
    switch (ending_) {
      case Ending::PeerClosed:
        return 0;
      case Ending::ToleratedFailure:
        errno = EPIPE;
        return -1;
      case Ending::HardFailure:
        errno = ECONNRESET;
        return -1;
    }
    return 0;
  }

  FuzzedDataProvider& input_;
  Ending ending_ = Ending::PeerClosed;
  std::string block_;
  std::string delivered_;
  bool open_ = true;
  bool ended_ = false;
};

// The line settings a server meets: the limit (small ones make the limit reachable within a short
// input), what happens at it, how much one receive takes, and whether reads have a time-out.
inline void ConfigureLineReading(TIdTCPConnection& connection, FuzzedDataProvider& input) {
  connection.MaxLineAction = input.ConsumeBool() ? maSplit : maException;
  connection.MaxLineLength = input.PickValueInArray({0, 1, 2, 3, 4, 5, 8, 16, 64, 16384});
  connection.RecvBufferSize = input.ConsumeIntegralInRange(1, 1024);
  connection.ReadTimeout = input.ConsumeBool() ? 0 : 100;
}
