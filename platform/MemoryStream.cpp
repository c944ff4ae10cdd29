/*
 * Keeps bytes in one block: size_ bounds what can be read, capacity_ what fits without a new
 * block, and position_ is shared by reads and writes. Write and SetSize call Reserve before they
 * go past the capacity. Reserve and Clear replace or release the block, so a pointer got from
 * Memory or View must not be kept across them.
 */
#include "MemoryStream.h"

#include <algorithm>
#include <cstring>

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) {
    return 0;
  }
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  const int64_t end = position_ + count;
  if (end > capacity_) {
    Reserve(end);
  }
  if (position_ > size_) {
    // Writing past the end leaves a gap that reads back as zeros.
    std::memset(data_.get() + size_, 0, static_cast<size_t>(position_ - size_));
  }
  std::memcpy(data_.get() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

// Holds the position at 0 from below but lets it pass size_: Read then gives 0, and the next Write
// fills the gap.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) {
    base = position_;
  } else if (origin == TSeekOrigin::soEnd) {
    base = size_;
  }
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(0, newSize);
  // Grown bytes are left as they are: callers size a block before filling it.
  if (newSize > capacity_) {
    Reserve(newSize);
  }
  size_ = newSize;
  position_ = std::min(position_, size_);
}

void TMemoryStream::Clear() {
  data_.reset();
  size_ = 0;
  capacity_ = 0;
  position_ = 0;
}

void TMemoryStream::DiscardFront(int64_t count) {
  count = std::clamp<int64_t>(count, 0, size_);
  if (count == size_) {
    Clear();
    return;
  }
  std::memmove(data_.get(), data_.get() + count, static_cast<size_t>(size_ - count));
  size_ -= count;
  // Dropping 4 bytes takes position 10 to 6, and position 3 to 0.
  position_ = std::max<int64_t>(0, position_ - count);
}

void TMemoryStream::Reserve(int64_t capacity) {
  // Grow geometrically so that many small appends cost amortised constant time.
  int64_t newCapacity = std::max<int64_t>(capacity, capacity_ + capacity_ / 2);
  // The floor spares small streams repeated moves: the first byte reserves 64, and a later request
  // for 65 gives max(65, 96) = 96.
  newCapacity = std::max<int64_t>(newCapacity, 64);
  std::unique_ptr<char[]> grown(new char[static_cast<size_t>(newCapacity)]);
  if (size_ > 0) {
    std::memcpy(grown.get(), data_.get(), static_cast<size_t>(size_));
  }
  data_ = std::move(grown);
  capacity_ = newCapacity;
}
