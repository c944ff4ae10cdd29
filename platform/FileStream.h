#pragma once
// A file as a stream, buffered so that small blocks do not cost a system call each. Write errors
// raise EWriteError; call Flush before closing when the data must be known to be on disk, since the
// destructor can only drop a late error.

#include <cstdint>
#include <memory>
#include <string>

#include "Stream.h"

class TFileStream : public TStream {
 public:
  enum class TMode {
    Create,     // created anew or emptied, read and write
    OpenRead,   // read only; others may read and write the file meanwhile
    OpenWrite,  // write only, existing content kept
    CreateNew,  // created, read and write; a file of that name already there is an error
  };

  // Raises EFCreateError or EFOpenError with the full path and the system's text.
  TFileStream(const std::string& path, TMode mode);
  ~TFileStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override;

  void Flush();
  // Flush, then wait until the system has the data on the disk itself: for a file about to replace
  // another, which must never be left half written by a crash.
  void Sync();
  const std::string& FileName() const { return fileName_; }

  static constexpr int64_t kBufferSize = 256 * 1024;
  // Reads and writes of at least this size go straight between the caller's memory and the file: one
  // system call then costs less than copying them through the buffer.
  static constexpr int64_t kDirectSize = 32 * 1024;

 protected:
  // For writers that put bytes into the file by other means: everything buffered is written out
  // first, and WrittenDirectly then moves the position past what they wrote there.
  int HandleForDirectWrites();
  void WrittenDirectly(int64_t count) { position_ += count; }

 private:
  void FlushWrites();
  void DropReadAhead();

  std::string fileName_;
  int fd_ = -1;
  int64_t position_ = 0;  // logical position seen by the caller
  std::unique_ptr<char[]> buffer_;
  int64_t bufferStart_ = 0;   // file offset of buffer_[0]
  int64_t bufferLength_ = 0;  // valid bytes in buffer_ (read ahead or written, never both)
  bool bufferDirty_ = false;
};
