/*
 * Shifts positions by offset_ on the way in and out, while the bytes and the position itself stay
 * in whole_, so moving one stream moves the other.
 */
#include "StreamTail.h"

#include <algorithm>

TStreamTail::TStreamTail(TStream& whole, int64_t offset)
    : whole_(whole), offset_(std::max<int64_t>(offset, 0)) {
  whole_.SetPosition(offset_);
}

int64_t TStreamTail::Read(void* buffer, int64_t count) {
  return whole_.Read(buffer, count);
}

int64_t TStreamTail::Write(const void* buffer, int64_t count) {
  return whole_.Write(buffer, count);
}

int64_t TStreamTail::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) {
    target += whole_.Position() - offset_;
  } else if (origin == TSeekOrigin::soEnd) {
    target += Size();
  }
  // With offset 4 over 10 bytes, -1 from the end is 5 here and 9 in whole_.
  return whole_.Seek(offset_ + std::max<int64_t>(target, 0), TSeekOrigin::soBeginning) - offset_;
}

void TStreamTail::SetSize(int64_t newSize) {
  whole_.SetSize(offset_ + std::max<int64_t>(newSize, 0));
}

int64_t TStreamTail::Size() {
  return std::max<int64_t>(whole_.Size() - offset_, 0);
}
