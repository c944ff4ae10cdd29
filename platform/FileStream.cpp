/*
 * Reads and writes one file descriptor through a single buffer, which holds either read-ahead or
 * unwritten bytes. Read and Write work from position_ and pass explicit offsets to pread and
 * pwrite, so the descriptor's own offset plays no part. Small requests go through the buffer and
 * large ones past it; before the file is read, resized or written directly, FlushWrites brings it
 * up to date. Seek only moves position_, and the next Read or Write finds out whether the buffer
 * still fits.
 */
#include "FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "IdException.h"

namespace {

std::string FullPath(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

std::string SystemText(int error) {
  return std::strerror(error);
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TMode mode)
    : fileName_(path), buffer_(new char[static_cast<size_t>(kBufferSize)]) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case TMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case TMode::OpenWrite:
      flags |= O_WRONLY;
      break;
    case TMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  do {
    fd_ = open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    // Saved at once, since the calls that build the message may change errno.
    const int error = errno;
    if (mode == TMode::Create || mode == TMode::CreateNew) {
      throw EFCreateError(FullPath(path), SystemText(error));
    }
    throw EFOpenError(FullPath(path), SystemText(error));
  }
}

TFileStream::~TFileStream() {
  try {
    FlushWrites();
  } catch (const EWriteError&) {
    // Too late to tell anyone: callers that care call Flush first.
  }
  close(fd_);
}

void TFileStream::Flush() {
  FlushWrites();
}

void TFileStream::Sync() {
  FlushWrites();
  while (fdatasync(fd_) != 0) {
    if (errno != EINTR) {
      throw EWriteError(SystemText(errno));
    }
  }
}

// Leaves read-ahead alone and writes pending bytes at their own offset, whatever position_ is by
// now. A short write goes on where it stopped: of 100 bytes from offset 1000, if pwrite takes 60,
// the next call writes 40 at 1060. Afterwards the buffer is empty and free for either use.
void TFileStream::FlushWrites() {
  if (!bufferDirty_) {
    return;
  }
  int64_t written = 0;
  while (written < bufferLength_) {
    const ssize_t result = pwrite(fd_, buffer_.get() + written, static_cast<size_t>(bufferLength_ - written),
                                  static_cast<off_t>(bufferStart_ + written));
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      // The unwritten bytes are lost either way; keep the stream consistent for the caller's clean-up.
      bufferDirty_ = false;
      bufferLength_ = 0;
      throw EWriteError(SystemText(error));
    }
    written += result;
  }
  bufferDirty_ = false;
  bufferLength_ = 0;
}

int TFileStream::HandleForDirectWrites() {
  FlushWrites();
  // Read-ahead goes too, since the caller is about to change the file behind the buffer.
  bufferLength_ = 0;
  return fd_;
}

void TFileStream::DropReadAhead() {
  if (!bufferDirty_) {
    bufferLength_ = 0;
  }
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  // pread sees only what is in the file, so pending writes must go out first.
  FlushWrites();
  char* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferLength_) {
      const int64_t offset = position_ - bufferStart_;
      const int64_t n = std::min(count - done, bufferLength_ - offset);
      std::memcpy(out + done, buffer_.get() + offset, static_cast<size_t>(n));
      done += n;
      position_ += n;
      continue;
    }
    const int64_t wanted = count - done;
    // Decided afresh on what is still missing: a 40 KiB request that finds 10 KiB in the buffer
    // copies those, and the other 30 KiB, being below kDirectSize, come through a refilled buffer.
    if (wanted >= kDirectSize) {
      // Large reads go straight to the caller's memory.
      const ssize_t result =
          pread(fd_, out + done, static_cast<size_t>(wanted), static_cast<off_t>(position_));
      if (result < 0 && errno == EINTR) {
        continue;
      }
      if (result < 0) {
        throw EReadError(SystemText(errno));
      }
      if (result == 0) {
        break;
      }
      done += result;
      position_ += result;
      continue;
    }
    const ssize_t result =
        pread(fd_, buffer_.get(), static_cast<size_t>(kBufferSize), static_cast<off_t>(position_));
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result < 0) {
      throw EReadError(SystemText(errno));
    }
    bufferStart_ = position_;
    bufferLength_ = result;
    // End of file: the caller gets a short count, or 0 when nothing was left.
    if (result == 0) {
      break;
    }
  }
  return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  DropReadAhead();
  const char* in = static_cast<const char*>(buffer);
  if (count >= kDirectSize) {
    // Older pending bytes go first, or a later flush could put them over these.
    FlushWrites();
    bufferLength_ = 0;
    for (int64_t done = 0; done < count;) {
      const ssize_t result =
          pwrite(fd_, in + done, static_cast<size_t>(count - done), static_cast<off_t>(position_));
      if (result < 0 && errno == EINTR) {
        continue;
      }
      if (result < 0) {
        throw EWriteError(SystemText(errno));
      }
      done += result;
      position_ += result;
    }
    return count;
  }
  // With 50 bytes pending from offset 1000, a write at 1050 is appended; one at 1040 flushes them
  // and starts the buffer again at 1040.
  const bool continues = bufferDirty_ && position_ == bufferStart_ + bufferLength_;
  if (!continues) {
    FlushWrites();
    bufferStart_ = position_;
  }
  int64_t done = 0;
  while (done < count) {
    const int64_t n = std::min(count - done, kBufferSize - bufferLength_);
    std::memcpy(buffer_.get() + bufferLength_, in + done, static_cast<size_t>(n));
    bufferLength_ += n;
    bufferDirty_ = true;
    done += n;
    position_ += n;
    // A full buffer is written at once, so there is room whenever the loop comes round and n is
    // never 0.
    if (bufferLength_ == kBufferSize) {
      FlushWrites();
      bufferStart_ = position_;
    }
  }
  return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) {
    base = position_;
  } else if (origin == TSeekOrigin::soEnd) {
    base = Size();
  }
  position_ = std::max<int64_t>(0, base + offset);
  return position_;
}

int64_t TFileStream::Size() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    throw EReadError(SystemText(errno));
  }
  // Pending bytes may reach past the end on disk: with 1000 bytes there and 200 pending from
  // offset 900, the size is 1100. Read-ahead came from the file and adds nothing.
  const int64_t pending = bufferDirty_ ? bufferStart_ + bufferLength_ : 0;
  return std::max<int64_t>(info.st_size, pending);
}

void TFileStream::SetSize(int64_t newSize) {
  // Pending bytes written after the cut could lengthen the file again, and read-ahead could still
  // show bytes beyond the new end.
  FlushWrites();
  bufferLength_ = 0;
  newSize = std::max<int64_t>(0, newSize);
  int result;
  do {
    result = ftruncate(fd_, static_cast<off_t>(newSize));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    throw EWriteError(SystemText(errno));
  }
  position_ = std::min(position_, newSize);
}
