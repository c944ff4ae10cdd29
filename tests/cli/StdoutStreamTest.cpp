// Standard output as a stream: every byte arrives in order, and a reader that goes away is told apart
// from other write errors.

#include "StdoutStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Owns both ends of a pipe. A closed end is set to -1, so the destructor passes over what a test
// closed early instead of closing a descriptor number that may have been reused since.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int Read() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }
  // The write end has to be closed first: read returns 0 only once no writer is left, and until
  // then the loop would block after the last byte. Nothing can be written to the pipe afterwards.
  std::string Drain() {
    CloseWrite();
    std::string bytes;
    char block[4096];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], block, sizeof block)) > 0) {
      bytes.append(block, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  static void Close(int& fd) {
    if (fd >= 0) {
      ::close(fd);
    }
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST(StdoutStreamTest, SmallAndLargeWritesArriveInOrder) {
  Pipe pipe;
  // Enough room for everything below, so that the test never blocks on its own pipe.
  ASSERT_GE(fcntl(pipe.WriteEnd(), F_SETPIPE_SZ, 1 << 20), 1 << 20);
  std::string expected;
  {
    TStdoutStream out(pipe.WriteEnd());
    out.WriteText("first line\n");
    const std::string block(TStdoutStream::kDirectWriteSize, 'b');
    const std::string large(TStdoutStream::kBufferSize + 17, 'x');
    out.WriteText(block);
    out.WriteText("between");
    out.WriteText(large);
    out.WriteText("tail");
    expected = "first line\n" + block + "between" + large + "tail";
    // Checked before Flush, so the position has to count bytes that may not have reached the pipe
    // yet.
    EXPECT_EQ(out.Position(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(out.Size(), out.Position());
    out.Flush();
  }
  EXPECT_EQ(pipe.Drain(), expected);
}

TEST(StdoutStreamTest, WhatIsLeftIsWrittenWhenTheStreamGoes) {
  Pipe pipe;
  { TStdoutStream(pipe.WriteEnd()).WriteText("unflushed"); }
  EXPECT_EQ(pipe.Drain(), "unflushed");
}

TEST(StdoutStreamTest, OnlyTheCurrentPositionCanBeKept) {
  Pipe pipe;
  TStdoutStream out(pipe.WriteEnd());
  out.WriteText("abc");
  // Three bytes were written, so offset 0 from the end and offset 3 from the beginning both name
  // the current position.
  EXPECT_EQ(out.Seek(0, TSeekOrigin::soEnd), 3);
  EXPECT_EQ(out.Seek(3, TSeekOrigin::soBeginning), 3);
  EXPECT_NO_THROW(out.SetSize(3));
  EXPECT_THROW(out.Seek(0, TSeekOrigin::soBeginning), EWriteError);
  EXPECT_THROW(out.SetSize(0), EWriteError);
  char byte = 0;
  EXPECT_THROW(out.Read(&byte, 1), EReadError);
}

TEST(StdoutStreamTest, AReaderThatWentAwayIsABrokenPipe) {
  // SIGPIPE is ignored by the program; here too, so that the write fails instead of ending the test.
  const auto previous = signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  pipe.CloseRead();
  TStdoutStream out(pipe.WriteEnd());
  // Must not throw itself: the expected error belongs to Flush, and one thrown here would end the
  // test.
  out.WriteText("lost");
  EXPECT_THROW(out.Flush(), EStdoutClosed);
  signal(SIGPIPE, previous);
}

TEST(StdoutStreamTest, OtherWriteErrorsSayWhatWentWrong) {
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  {
    // The inner scope ends the stream while its descriptor is still open.
    TStdoutStream out(readOnly);
    out.WriteText("x");
    try {
      out.Flush();
      ADD_FAILURE() << "a read-only descriptor took the bytes";
    } catch (const EStdoutClosed&) {
      ADD_FAILURE() << "taken for a closed pipe";
    } catch (const EWriteError& error) {
      // Writing to a read-only descriptor fails with EBADF, whose system text follows the fixed
      // prefix.
      EXPECT_STREQ(error.what(), "Stream write error. Bad file descriptor");
    }
  }
  ::close(readOnly);
}

}  // namespace
