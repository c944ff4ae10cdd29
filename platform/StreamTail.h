#pragma once
// The part of a stream from an offset on, seen as a stream of its own that begins there: for an upload
// that continues a remote file, since some transfers send their stream from its start.

#include <cstdint>

#include "Stream.h"

class TStreamTail : public TStream {
 public:
  // whole must outlive the tail; an offset past its end gives an empty tail.
  TStreamTail(TStream& whole, int64_t offset);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

 private:
  TStream& whole_;
  int64_t offset_;
};
