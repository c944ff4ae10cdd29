/*
 * Moves socket bytes to the file through a pipe that is opened on first use and kept until
 * destruction. TakeFromSocket fills the pipe, and MovePipeToFile empties it before the call ends,
 * so bytes of two calls do not mix. Before the first success a refusal sets refused_ and sends the
 * caller to ordinary reads; after it, a failure is an error.
 */
#include "SplicingFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "IdException.h"

namespace {

// A large pipe lets one splice take what a fast socket holds; the system may grant less.
constexpr int kWantedPipeSize = 1024 * 1024;

bool RefusesSplice(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

TSplicingFileStream::TSplicingFileStream(const std::string& path, TMode mode) : TFileStream(path, mode) {}

TSplicingFileStream::~TSplicingFileStream() {
  for (const int end : pipe_) {
    if (end >= 0) {
      close(end);
    }
  }
}

bool TSplicingFileStream::OpenPipe() {
  if (pipe_[0] >= 0) {
    return true;
  }
  if (pipe2(pipe_, O_CLOEXEC) != 0) {
    pipe_[0] = pipe_[1] = -1;
    return false;
  }
  fcntl(pipe_[1], F_SETPIPE_SZ, kWantedPipeSize);
  // If the size cannot be read, fcntl gives -1 and the maximum makes it 4096.
  pipeCapacity_ = std::max(fcntl(pipe_[1], F_GETPIPE_SZ), 4096);
  return true;
}

int64_t TSplicingFileStream::TakeFromSocket(int socket, int64_t max, std::string& taken) {
  if (refused_ || !OpenPipe()) {
    return kRefused;
  }
  ssize_t n = 0;
  do {
    n = splice(socket, nullptr, pipe_[1], nullptr, static_cast<size_t>(std::min(max, pipeCapacity_)),
               SPLICE_F_MOVE);
  } while (n < 0 && errno == EINTR);
  // A refusal here has taken nothing from the socket, so taken stays as it was.
  if (n < 0 && !spliced_ && RefusesSplice(errno)) {
    refused_ = true;
    return kRefused;
  }
  if (n <= 0) {
    return n < 0 ? -1 : 0;
  }
  if (!MovePipeToFile(n)) {
    refused_ = true;
    // These bytes have left the socket, so they must go back to the caller or the download would
    // have a hole.
    taken = DrainPipe(n);
    return kRefused;
  }
  spliced_ = true;
  return n;
}

// False when the file refuses splice before its first byte: the bytes then still wait in the pipe.
bool TSplicingFileStream::MovePipeToFile(int64_t count) {
  const int file = HandleForDirectWrites();
  int64_t offset = Position();
  int64_t left = count;
  while (left > 0) {
    const int64_t n = SpliceFromPipe(pipe_[0], file, &offset, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // spliced_ is set after a whole move, so during the first one left == count tells that the
    // file has taken nothing yet.
    if (n < 0 && !spliced_ && left == count && RefusesSplice(errno)) {
      return false;
    }
    if (n <= 0) {
      // errno is saved first, because the reads in DrainPipe may change it.
      const int error = n < 0 ? errno : EIO;
      // What the file did not take must not reach it later, out of its place.
      DrainPipe(left);
      throw EWriteError(std::strerror(error));
    }
    WrittenDirectly(n);
    left -= n;
  }
  return true;
}

int64_t TSplicingFileStream::SpliceFromPipe(int pipe, int file, int64_t* offset, int64_t count) {
  loff_t at = *offset;
  const ssize_t n = splice(pipe, nullptr, file, &at, static_cast<size_t>(count), SPLICE_F_MOVE);
  *offset = at;
  return n;
}

std::string TSplicingFileStream::DrainPipe(int64_t count) {
  std::string bytes(static_cast<size_t>(count), '\0');
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = read(pipe_[0], bytes.data() + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += n;
  }
  bytes.resize(static_cast<size_t>(done));
  return bytes;
}
