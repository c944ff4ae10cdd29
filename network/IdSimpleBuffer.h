#pragma once
// An in-memory byte buffer from whose front bytes are taken; every removal is reported to a callback
// fixed at construction (a connection counts them as read progress).

#include <cstdint>
#include <functional>
#include <string>

#include "MemoryStream.h"

class TIdSimpleBuffer : public TMemoryStream {
 public:
  using TBytesRemovedCallback = std::function<void(TIdSimpleBuffer& buffer, int64_t count)>;

  explicit TIdSimpleBuffer(TBytesRemovedCallback bytesRemoved = {});

  // The first n bytes as a byte string, removed from the buffer.
  virtual std::string ExtractBytes(int64_t n);
  // Drops the first n bytes (EIdNotEnoughDataInBuffer, buffer unchanged, when it holds fewer).
  virtual void RemoveBytes(int64_t n);

 protected:
  void CheckHolds(int64_t n);
  void NotifyRemoved(int64_t n);

 private:
  TBytesRemovedCallback bytesRemoved_;
};
