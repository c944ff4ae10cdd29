#pragma once
// A byte queue: bytes are appended at the end and taken from the front without moving the rest on
// every removal. Removed bytes pile up at the front until CompactThreshold of them have gathered; then
// the content moves to the front once. Sizes and positions seen from outside are logical (the unread
// content only).

#include "IdSimpleBuffer.h"

class TIdManagedBuffer : public TIdSimpleBuffer {
 public:
  explicit TIdManagedBuffer(TBytesRemovedCallback bytesRemoved = {});

  int64_t ConsumedBytes() const { return consumedBytes_; }
  int64_t CompactThreshold() const { return compactThreshold_; }

  int64_t Size() override { return PhysicalSize() - consumedBytes_; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  std::string ExtractBytes(int64_t n) override;
  void RemoveBytes(int64_t n) override;

  // The first unread byte.
  const char* PendingData() const { return Memory() + consumedBytes_; }
  // Appends at the physical end, whatever the position.
  void Append(const void* bytes, int64_t count);
  // Room for count more bytes at the physical end, so that a receive can go straight into the buffer;
  // the room counts as content until GiveBackSpace returns what the receive left unused.
  char* AppendSpace(int64_t count);
  void GiveBackSpace(int64_t unused);
  // Moves the unread content to the start of the block.
  void CompactBuffer();
  // Empties the buffer without reporting a removal.
  void ClearBuffer();

 private:
  int64_t consumedBytes_ = 0;
  int64_t compactThreshold_ = 32768;
};
