#include "ListingText.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

TListingText::~TListingText() {
  if (data_ != nullptr) {
    munmap(data_, capacity_);
  }
}

int64_t TListingText::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) {
    return 0;
  }
  const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
  std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return static_cast<int64_t>(n);
}

int64_t TListingText::Write(const void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  const size_t end = position_ + static_cast<size_t>(count);
  if (end > capacity_) {
    Reserve(end);
  }
  if (position_ > size_) {
    // Writing past the end leaves a gap that reads back as zeros.
    std::memset(data_ + size_, 0, position_ - size_);
  }
  std::memcpy(data_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}

int64_t TListingText::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) {
    base = static_cast<int64_t>(position_);
  } else if (origin == TSeekOrigin::soEnd) {
    base = static_cast<int64_t>(size_);
  }
  position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
  return static_cast<int64_t>(position_);
}

void TListingText::SetSize(int64_t newSize) {
  const auto size = static_cast<size_t>(std::max<int64_t>(0, newSize));
  if (size > capacity_) {
    Reserve(size);
  }
  if (size > size_) {
    // Bytes dropped by an earlier shrink must not come back.
    std::memset(data_ + size_, 0, size - size_);
  }
  size_ = size;
  position_ = std::min(position_, size_);
}

void TListingText::Reserve(size_t capacity) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if (capacity > std::numeric_limits<size_t>::max() / 2 - page) {
    throw std::bad_alloc();
  }
  // Doubling costs address space only: the pages count once they are written.
  size_t grown = std::max(capacity, capacity_ * 2);
  grown = (grown + page - 1) / page * page;
  data_ = static_cast<char*>(data_ == nullptr ? MapPages(grown) : MovePages(grown));
  capacity_ = grown;
}

void* TListingText::MapPages(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return block;
}

void* TListingText::MovePages(size_t size) {
#ifdef MREMAP_MAYMOVE
  void* block = mremap(data_, capacity_, size, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return block;
#else
  // Without a way to move pages the block is copied once: the old and new size live together briefly.
  void* block = MapPages(size);
  std::memcpy(block, data_, size_);
  munmap(data_, capacity_);
  return block;
#endif
}
