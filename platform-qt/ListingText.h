#pragma once
// A listing's text as it arrives: a stream of bytes in one block that grows without copying what it
// holds. A listing of a large directory runs to megabytes, and a block that grows by copying needs its
// old and new size at once; this one asks the system to move the block's pages instead, and pages
// reserved but not yet written cost no memory.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Stream.h"

class TListingText : public TStream {
 public:
  TListingText() = default;
  ~TListingText() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return static_cast<int64_t>(size_); }

  std::string_view View() const { return {data_, size_}; }

 private:
  void Reserve(size_t capacity);
  static void* MapPages(size_t size);
  // Grows the block to size; where the system can move pages, without copying what it holds.
  void* MovePages(size_t size);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t position_ = 0;
};
