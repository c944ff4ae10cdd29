/*
 * Takes bytes off the front in a fixed order: check the count, discard, then notify, so the
 * callback sees the buffer already shortened.
 */
#include "IdSimpleBuffer.h"

#include "IdException.h"

TIdSimpleBuffer::TIdSimpleBuffer(TBytesRemovedCallback bytesRemoved)
    : bytesRemoved_(std::move(bytesRemoved)) {}

std::string TIdSimpleBuffer::ExtractBytes(int64_t n) {
  CheckHolds(n);
  std::string bytes(Memory(), static_cast<size_t>(n));
  RemoveBytes(n);
  return bytes;
}

void TIdSimpleBuffer::RemoveBytes(int64_t n) {
  CheckHolds(n);
  DiscardFront(n);
  NotifyRemoved(n);
}

void TIdSimpleBuffer::CheckHolds(int64_t n) {
  // Size is virtual, so TIdManagedBuffer is checked against its unread bytes only.
  if (n > Size()) {
    throw EIdNotEnoughDataInBuffer();
  }
}

void TIdSimpleBuffer::NotifyRemoved(int64_t n) {
  if (bytesRemoved_) {
    bytesRemoved_(*this, n);
  }
}
