#pragma once
// One contiguous, growable block of memory with a size and a position.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Stream.h"

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return size_; }

  // Empties the stream and releases its block.
  void Clear();
  char* Memory() { return data_.get(); }
  const char* Memory() const { return data_.get(); }
  std::string_view View() const { return {data_.get(), static_cast<size_t>(size_)}; }
  std::string ToString() const { return std::string(View()); }

 protected:
  int64_t PhysicalSize() const { return size_; }
  int64_t PhysicalPosition() const { return position_; }
  void SetPhysicalPosition(int64_t position) { position_ = position; }
  // Drops the first count bytes by moving the rest to the front; the position moves with the data.
  void DiscardFront(int64_t count);

 private:
  void Reserve(int64_t capacity);

  std::unique_ptr<char[]> data_;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
};
