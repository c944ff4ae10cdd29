#pragma once
// A destination that can take received bytes straight from a socket, without the reader receiving
// them into memory first.

#include <cstdint>
#include <string>

class TSocketSink {
 public:
  TSocketSink() = default;
  TSocketSink(const TSocketSink&) = delete;
  TSocketSink& operator=(const TSocketSink&) = delete;
  virtual ~TSocketSink() = default;

  // What TakeFromSocket gives when this destination cannot take bytes this way.
  static constexpr int64_t kRefused = -3;

  // Moves up to max bytes that wait in the socket into the destination, at its position, which moves
  // past them: the count, 0 when the peer has closed, -1 when the receive failed (errno says why).
  // Waits only when nothing waits, so callers wait for readiness first. A destination that refuses
  // before it has taken any byte this way gives kRefused, with the bytes it had already taken from the
  // socket in `taken`: the caller handles them as received and goes on the ordinary way. Raises
  // EWriteError when the destination fails.
  virtual int64_t TakeFromSocket(int socket, int64_t max, std::string& taken) = 0;
};
