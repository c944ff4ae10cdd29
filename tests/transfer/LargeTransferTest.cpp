// Files past 2 GiB: a 3 GiB download and upload through vsftpd arrive whole and byte-exact, and their
// progress counts climb past 2^31 without ever going negative. Neither side holds the file in memory:
// the server's copy is sparse with a few written blocks, the client hashes and counts as bytes go by.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "RealFtpServer.h"
#include "TransferTestSupport.h"

namespace {

constexpr int64_t kSize = int64_t{3} << 30;

// The content of the large file: zeros, with patterned blocks at the start, across the 2 GiB line and
// at the end, where a count that wrapped or a block out of place would show.
class LargeContent {
 public:
  LargeContent() {
    for (const int64_t offset : {int64_t{0}, (int64_t{1} << 31) - 3000, kSize - 5000}) {
      blocks_.push_back({offset, transfer_test::Pattern(5000, static_cast<unsigned>(offset % 9973))});
    }
  }

  void Fill(int64_t offset, char* out, int64_t count) const {
    std::memset(out, 0, static_cast<size_t>(count));
    for (const auto& [start, bytes] : blocks_) {
      const int64_t from = std::max(offset, start);
      const int64_t to = std::min(offset + count, start + static_cast<int64_t>(bytes.size()));
      if (from < to) {
        std::memcpy(out + (from - offset), bytes.data() + (from - start), static_cast<size_t>(to - from));
      }
    }
  }

  // Writes the blocks into a file already sized (sparse) to kSize.
  void WriteBlocks(int fd) const {
    for (const auto& [start, bytes] : blocks_) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), start), static_cast<ssize_t>(bytes.size()));
    }
  }

 private:
  std::vector<std::pair<int64_t, std::string>> blocks_;
};

// A 64-bit hash over 8-byte words that does not depend on how the bytes are cut into pieces.
class RunningHash {
 public:
  void Add(const char* bytes, int64_t count) {
    count_ += count;
    while (count > 0 && filled_ != 0) {
      AddByte(*bytes++);
      --count;
    }
    for (; count >= 8; bytes += 8, count -= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      Mix(word);
    }
    while (count-- > 0) {
      AddByte(*bytes++);
    }
  }
  uint64_t Value() const {
    RunningHash copy = *this;
    copy.Mix(copy.word_ ^ (static_cast<uint64_t>(copy.filled_) << 56));
    copy.Mix(static_cast<uint64_t>(count_));
    return copy.hash_;
  }
  int64_t Count() const { return count_; }

 private:
  void AddByte(char c) {
    word_ |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * filled_);
    if (++filled_ == 8) {
      Mix(word_);
      word_ = 0;
      filled_ = 0;
    }
  }
  void Mix(uint64_t word) {
    hash_ = (hash_ ^ word) * 0x9e3779b97f4a7c15ull;
    hash_ ^= hash_ >> 29;
  }

  uint64_t hash_ = 0x243f6a8885a308d3ull;
  uint64_t word_ = 0;
  int filled_ = 0;
  int64_t count_ = 0;
};

uint64_t ExpectedHash(const LargeContent& content) {
  RunningHash hash;
  std::vector<char> chunk(1 << 20);
  for (int64_t offset = 0; offset < kSize; offset += static_cast<int64_t>(chunk.size())) {
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(chunk.size()), kSize - offset);
    content.Fill(offset, chunk.data(), count);
    hash.Add(chunk.data(), count);
  }
  return hash.Value();
}

// A destination that keeps nothing: it hashes and counts what is written.
class HashingSink : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    hash.Add(static_cast<const char*>(buffer), count);
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return hash.Count(); }
  void SetSize(int64_t) override {}
  int64_t Size() override { return hash.Count(); }

  RunningHash hash;
};

// A source that makes the content as it is read.
class GeneratedSource : public TStream {
 public:
  explicit GeneratedSource(const LargeContent& content) : content_(content) {}
  int64_t Read(void* buffer, int64_t count) override {
    count = std::max<int64_t>(0, std::min(count, kSize - position_));
    content_.Fill(position_, static_cast<char*>(buffer), count);
    position_ += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : kSize;
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return kSize; }

 private:
  const LargeContent& content_;
  int64_t position_ = 0;
};

// The work events of one transfer, without keeping millions of them.
struct Progress {
  void Watch(TIdComponent& component) {
    component.OnWorkBegin = [this](TIdComponent*, TWorkMode, int64_t workMax) {
      ++begins;
      max = workMax;
    };
    component.OnWork = [this](TIdComponent*, TWorkMode, int64_t count) {
      wentBack = wentBack || count <= last;
      last = count;
      ++reports;
    };
    component.OnWorkEnd = [this](TIdComponent*, TWorkMode) { ++ends; };
  }

  int begins = 0;
  int ends = 0;
  int64_t max = -1;
  int64_t last = 0;
  int64_t reports = 0;
  bool wentBack = false;
};

class LargeTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    server = RealFtpServer::Start(FtpServerKind::Vsftpd);
    ftp.RecvBufferSize = 1024;
    ftp.SendBufferSize = 8092;
    ftp.ReadTimeout = 120000;
    ftp.Passive = true;
    ftp.Host = server->Host();
    ftp.Port = server->Port();
    ftp.Username = server->User();
    ftp.Password = server->Password();
    ftp.ConnectAndLogin();
    progress.Watch(ftp);
  }

  void TearDown() override {
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    EXPECT_EQ(progress.begins, 1);
    EXPECT_EQ(progress.ends, 1);
    EXPECT_FALSE(progress.wentBack);
  }

  transfer_test::Watchdog watchdog{std::chrono::seconds(600)};
  std::unique_ptr<RealFtpServer> server;
  LargeContent content;
  Progress progress;
  TIdFTP ftp;
};

TEST_F(LargeTransferTest, ThreeGibibyteDownloadArrivesWhole) {
  server->PutFile("large.bin", "");
  {
    const int fd = open((server->Root() / "large.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    content.WriteBlocks(fd);
    close(fd);
  }
  EXPECT_EQ(ftp.RemoteFileSize("large.bin"), kSize);

  HashingSink sink;
  ftp.RetrieveToStream("large.bin", sink, false);

  EXPECT_EQ(sink.hash.Count(), kSize);
  EXPECT_EQ(sink.hash.Value(), ExpectedHash(content));
  // kSize is a whole number of blocks, so every byte was reported, a block at a time.
  EXPECT_EQ(progress.max, 0);
  EXPECT_EQ(progress.last, kSize);
  EXPECT_EQ(progress.reports, kSize / 1024);
}

TEST_F(LargeTransferTest, ThreeGibibyteUploadArrivesWhole) {
  GeneratedSource source(content);
  ftp.StoreFromStream(source, "uploaded.bin", false);

  EXPECT_EQ(progress.max, kSize);
  EXPECT_EQ(progress.last, kSize);
  EXPECT_EQ(ftp.RemoteFileSize("uploaded.bin"), kSize);

  // Read the server's copy back from disk without holding it.
  std::ifstream in(server->Root() / "uploaded.bin", std::ios::binary);
  RunningHash hash;
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    hash.Add(chunk.data(), in.gcount());
  }
  EXPECT_EQ(hash.Count(), kSize);
  EXPECT_EQ(hash.Value(), ExpectedHash(content));
}

}  // namespace
