#pragma once
// Standard output as the destination of a download or of a command's text: a write-only stream that
// collects small writes (listing lines) into one block per system call and passes large ones through.

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "IdException.h"
#include "Stream.h"

// The reader of standard output has gone (a pipe into head, a pager that quit).
class EStdoutClosed : public EWriteError {
 public:
  EStdoutClosed() : EWriteError("Broken pipe") {}
};

class TStdoutStream : public TStream {
 public:
  explicit TStdoutStream(int fd = STDOUT_FILENO);
  // Flushes what is left; a late error can only be dropped here, so call Flush first.
  ~TStdoutStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only the current position can be asked for or kept; the stream's size is what was written.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return written_; }

  void WriteText(std::string_view text) { Write(text.data(), static_cast<int64_t>(text.size())); }
  // Hands everything written so far to the descriptor. Raises EStdoutClosed or EWriteError.
  void Flush();

  static constexpr int64_t kBufferSize = 64 * 1024;
  // Blocks of at least this size bypass the buffer.
  static constexpr int64_t kDirectWriteSize = 16 * 1024;

 private:
  void WriteAll(const char* data, int64_t count);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  int64_t buffered_ = 0;
  int64_t written_ = 0;  // bytes accepted by Write, flushed or not
};
