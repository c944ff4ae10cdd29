#include "StdoutStream.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

std::string ErrorText(int code) {
  return std::system_category().message(code);
}

// A descriptor left non-blocking by whoever opened it still gets all our bytes.
void AwaitWritable(int fd) {
  pollfd waitFor{fd, POLLOUT, 0};
  poll(&waitFor, 1, -1);
}

}  // namespace

TStdoutStream::TStdoutStream(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {}

TStdoutStream::~TStdoutStream() {
  try {
    Flush();
  } catch (const EWriteError&) {
    // Nobody is left to tell; Flush before this point reports it.
  }
}

int64_t TStdoutStream::Read(void*, int64_t) {
  throw EReadError("Standard output cannot be read.");
}

int64_t TStdoutStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  const char* bytes = static_cast<const char*>(buffer);
  if (buffered_ + count > kBufferSize || count >= kDirectWriteSize) {
    Flush();
  }
  if (count >= kDirectWriteSize) {
    // A transfer's blocks are large enough to go out as they are: copying them first costs more than
    // the system call it would save.
    WriteAll(bytes, count);
  } else {
    std::memcpy(buffer_.get() + buffered_, bytes, static_cast<size_t>(count));
    buffered_ += count;
  }
  written_ += count;
  return count;
}

int64_t TStdoutStream::Seek(int64_t offset, TSeekOrigin origin) {
  const bool staysPut = origin == TSeekOrigin::soBeginning ? offset == written_ : offset == 0;
  if (!staysPut) {
    throw EWriteError("Standard output cannot seek.");
  }
  return written_;
}

void TStdoutStream::SetSize(int64_t newSize) {
  if (newSize != written_) {
    throw EWriteError("Standard output cannot change its size.");
  }
}

void TStdoutStream::Flush() {
  const int64_t count = buffered_;
  buffered_ = 0;
  WriteAll(buffer_.get(), count);
}

void TStdoutStream::WriteAll(const char* data, int64_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd_, data, static_cast<size_t>(count));
    if (n >= 0) {
      data += n;
      count -= n;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      AwaitWritable(fd_);
    } else if (errno == EPIPE) {
      throw EStdoutClosed();
    } else if (errno != EINTR) {
      throw EWriteError(ErrorText(errno));
    }
  }
}
