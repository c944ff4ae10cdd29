/*
 * Removing bytes from the front only advances a count of consumed bytes; the memory is compacted
 * once that count reaches a threshold, or cleared when nothing is left. Seek hides the consumed
 * part from callers.
 */
#include "IdManagedBuffer.h"

TIdManagedBuffer::TIdManagedBuffer(TBytesRemovedCallback bytesRemoved)
    : TIdSimpleBuffer(std::move(bytesRemoved)) {}

int64_t TIdManagedBuffer::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::soBeginning) {
    // With 10 bytes consumed, offset 5 becomes physical 15 and is returned as 5.
    offset += consumedBytes_;
  }
  int64_t physical = TIdSimpleBuffer::Seek(offset, origin);
  // A target inside the consumed bytes is moved up to the first pending one.
  if (physical < consumedBytes_) {
    physical = TIdSimpleBuffer::Seek(consumedBytes_, TSeekOrigin::soBeginning);
  }
  return physical - consumedBytes_;
}

std::string TIdManagedBuffer::ExtractBytes(int64_t n) {
  CheckHolds(n);
  std::string bytes(PendingData(), static_cast<size_t>(n));
  RemoveBytes(n);
  return bytes;
}

void TIdManagedBuffer::RemoveBytes(int64_t n) {
  CheckHolds(n);
  if (n == Size()) {
    ClearBuffer();
  } else {
    consumedBytes_ += n;
    if (consumedBytes_ >= compactThreshold_) {
      CompactBuffer();
    }
  }
  NotifyRemoved(n);
}

void TIdManagedBuffer::Append(const void* bytes, int64_t count) {
  TIdSimpleBuffer::Seek(0, TSeekOrigin::soEnd);
  Write(bytes, count);
}

// The pointer holds only until the next resize; GiveBackSpace then trims the unfilled tail.
char* TIdManagedBuffer::AppendSpace(int64_t count) {
  const int64_t end = PhysicalSize();
  TIdSimpleBuffer::SetSize(end + count);
  return Memory() + end;
}

void TIdManagedBuffer::GiveBackSpace(int64_t unused) {
  TIdSimpleBuffer::SetSize(PhysicalSize() - unused);
  if (Size() == 0) {
    ClearBuffer();
  }
}

void TIdManagedBuffer::CompactBuffer() {
  if (consumedBytes_ <= 0) {
    return;
  }
  const int64_t consumed = consumedBytes_;
  consumedBytes_ = 0;
  DiscardFront(consumed);
}

void TIdManagedBuffer::ClearBuffer() {
  Clear();
  consumedBytes_ = 0;
}
