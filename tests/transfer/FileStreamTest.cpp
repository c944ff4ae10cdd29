// The buffered file stream against a plain model of a file: whatever mix of reads, writes, seeks and
// size changes a caller makes, it must read back what a file without any buffer would.

#include "FileStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "IdException.h"
#include "LocalFiles.h"
#include "MemoryStream.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::Pattern;

// A file as the caller sees it: bytes, a position, zeros in any gap.
struct ModelFile {
  std::string bytes;
  // May lie past the end of bytes, as the test sets it directly for a seek, so Read and Write both
  // have to cope with that.
  int64_t position = 0;

  int64_t Read(std::string& out, int64_t count) {
    // Past the end the difference is negative and is clamped to 0, so nothing is read and the
    // position stays. With 10 bytes, position 8 and count 5, n is 2.
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(bytes.size()) - position, 0, count);
    // substr throws when its start lies beyond the string, so an empty read must not reach it.
    out = n == 0 ? std::string() : bytes.substr(static_cast<size_t>(position), static_cast<size_t>(n));
    position += n;
    return n;
  }
  void Write(const std::string& data) {
    // The string has to grow first, because replace throws on a start past its end. With 3 bytes,
    // position 5 and 2 new ones it grows to 7, and bytes 3 and 4 stay zero.
    if (bytes.size() < static_cast<size_t>(position) + data.size()) {
      bytes.resize(static_cast<size_t>(position) + data.size(), '\0');
    }
    bytes.replace(static_cast<size_t>(position), data.size(), data);
    position += static_cast<int64_t>(data.size());
  }
  void SetSize(int64_t size) {
    bytes.resize(static_cast<size_t>(size), '\0');
    position = std::min(position, size);
  }
};

class FileStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path); }

  std::string OnDisk() const { return ReadLocal(path); }

  // The process id keeps test processes running side by side apart; tests within one process share
  // the path, so TearDown has to remove the file.
  const std::string path = ::testing::TempDir() + "quorvel_file_stream_" + std::to_string(getpid());
};

TEST_F(FileStreamTest, ReadsBackWhatAnUnbufferedFileWould) {
  // Sizes around the stream's buffer and around the size from which it is bypassed.
  const int64_t buffer = TFileStream::kBufferSize;
  const int64_t direct = TFileStream::kDirectSize;
  const std::vector<int64_t> sizes = {1,      7,          1024,   8092,       direct - 1,
                                      direct, buffer - 1, buffer, buffer + 1, 3 * buffer + 5};
  // A fixed seed repeats the same steps on each run, so a failure comes back at the same round and
  // step. The generator is not reseeded per round, so the rounds go through different steps.
  std::mt19937 random(20240611);
  // Gives 0 to limit inclusive, hence the + 1, which also keeps a limit of 0 from dividing by
  // zero.
  auto pick = [&](int64_t limit) {
    return static_cast<int64_t>(random() % static_cast<uint32_t>(limit + 1));
  };

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The model starts empty, so Create also has to empty what the previous round left at this
    // path.
    TFileStream file(path, TFileStream::TMode::Create);
    ModelFile model;
    for (int step = 0; step < 400; ++step) {
      const int64_t size = sizes[random() % sizes.size()];
      const int64_t length = static_cast<int64_t>(model.bytes.size());
      switch (random() % 7) {
        case 0:
        case 1: {
          // The step serves as the pattern's seed, so that bytes left from an earlier write can be
          // told from new ones.
          const std::string data = Pattern(static_cast<size_t>(size), static_cast<unsigned>(step));
          EXPECT_EQ(file.Write(data.data(), size), size);
          model.Write(data);
          break;
        }
        case 2:
        case 3: {
          std::string expected;
          const int64_t n = model.Read(expected, size);
          std::string got(static_cast<size_t>(size), '\0');
          ASSERT_EQ(file.Read(got.data(), size), n) << "step " << step;
          got.resize(static_cast<size_t>(n));
          // Comparing inside ASSERT_TRUE keeps a failure from printing long binary strings.
          ASSERT_TRUE(got == expected) << "step " << step;
          break;
        }
        case 4:
          model.position = pick(length + size);  // past the end too
          EXPECT_EQ(file.Seek(model.position, TSeekOrigin::soBeginning), model.position);
          break;
        case 5: {
          // Limited by length so that the target never falls before the start: with length 10 and
          // size 7 the position ends up in 3..10.
          const int64_t back = pick(std::min<int64_t>(length, size));
          model.position = length - back;
          EXPECT_EQ(file.Seek(-back, TSeekOrigin::soEnd), model.position);
          break;
        }
        case 6: {
          const int64_t newSize = pick(length + size);
          file.SetSize(newSize);
          model.SetSize(newSize);
          break;
        }
      }
      // No flush comes before these checks, so both values must already count bytes that are still
      // in the buffer.
      ASSERT_EQ(file.Position(), model.position) << "step " << step;
      ASSERT_EQ(file.Size(), static_cast<int64_t>(model.bytes.size())) << "step " << step;
    }
    // OnDisk reads through the path while the stream is still open, so buffered writes have to go
    // out first.
    file.Flush();
    ASSERT_TRUE(OnDisk() == model.bytes);
  }
}

TEST_F(FileStreamTest, PositionsBeyondFourGibibytes) {
  // An offset cut to 32 bits would come out as 12345 and show up in the size and the seeks below.
  const int64_t far = (int64_t{1} << 32) + 12345;
  {
    TFileStream file(path, TFileStream::TMode::Create);
    file.SetPosition(far);
    EXPECT_EQ(file.Write("tail", 4), 4);
    EXPECT_EQ(file.Size(), far + 4);
  }
  // The writer was never flushed explicitly: its destruction at the end of the block has to bring
  // "tail" to the file.
  TFileStream file(path, TFileStream::TMode::OpenRead);
  EXPECT_EQ(file.Seek(-4, TSeekOrigin::soEnd), far);
  char tail[4] = {};
  EXPECT_EQ(file.Read(tail, 4), 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
  // Starts two bytes inside the gap, so one read spans zeros and written data.
  file.SetPosition(far - 2);
  EXPECT_EQ(file.Read(tail, 4), 4);
  EXPECT_EQ(std::string(tail, 4), std::string("\0\0ta", 4));
}

TEST_F(FileStreamTest, ModesKeepOrEmptyTheFile) {
  {
    TFileStream file(path, TFileStream::TMode::Create);
    file.Write("0123456789", 10);
  }
  {
    TFileStream file(path, TFileStream::TMode::OpenWrite);
    EXPECT_EQ(file.Size(), 10);
    file.Seek(0, TSeekOrigin::soEnd);
    file.Write("ab", 2);
  }
  EXPECT_EQ(OnDisk(), "0123456789ab");
  {
    // Others may write while we read.
    TFileStream reader(path, TFileStream::TMode::OpenRead);
    TFileStream writer(path, TFileStream::TMode::OpenWrite);
    char first[3] = {};
    EXPECT_EQ(reader.Read(first, 3), 3);
    EXPECT_EQ(std::string(first, 3), "012");
  }
  { TFileStream file(path, TFileStream::TMode::Create); }
  EXPECT_EQ(OnDisk(), "");
}

TEST_F(FileStreamTest, OpenFailuresNameTheFullPath) {
  const std::string missing = ::testing::TempDir() + "quorvel_no_such_dir/file";
  try {
    TFileStream file(missing, TFileStream::TMode::Create);
    ADD_FAILURE() << "created a file in a missing directory";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(error.Message(), "Cannot create file \"" + std::filesystem::absolute(missing).string() +
                                   "\". " + std::strerror(ENOENT));
  }
  try {
    TFileStream file(missing, TFileStream::TMode::OpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(error.Message(), "Cannot open file \"" + std::filesystem::absolute(missing).string() + "\". " +
                                   std::strerror(ENOENT));
  }
}

TEST(MemoryStreamTest, GapsReadAsZerosAndSizeCutsThePosition) {
  TMemoryStream stream;
  stream.SetPosition(5);
  stream.Write("ab", 2);
  EXPECT_EQ(stream.ToString(), std::string("\0\0\0\0\0ab", 7));
  stream.SetSize(3);
  EXPECT_EQ(stream.Position(), 3);
  char out[4] = {};
  // The position was 7 after the write and was cut to 3, the new end, so nothing is left to read.
  EXPECT_EQ(stream.Read(out, 4), 0);
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(out, 4), 3);
  // From position 3 this would reach -7; the stream stops at 0 instead.
  EXPECT_EQ(stream.Seek(-10, TSeekOrigin::soCurrent), 0);
}

}  // namespace
