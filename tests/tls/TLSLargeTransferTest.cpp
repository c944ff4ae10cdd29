// A 3 GiB download and upload over TLS through vsftpd: every byte arrives in place and the progress
// counts climb past 2^31. Neither side holds the file: the server's copy is sparse with a few written
// blocks, and the client checks the bytes against the expected content as they go by.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "RealFtpServer.h"
#include "TestCertificates.h"

namespace {

constexpr int64_t kSize = int64_t{3} << 30;

// Zeros, with patterned blocks at the start, across the 2 GiB line and at the end, where a count that
// wrapped or a block out of place would show.
class LargeContent {
 public:
  LargeContent() {
    for (const int64_t offset : {int64_t{0}, (int64_t{1} << 31) - 3000, kSize - 5000}) {
      std::string bytes(5000, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((static_cast<uint64_t>(offset) + i * 7919) % 251 + 1);
      }
      blocks_.emplace_back(offset, std::move(bytes));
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

  void WriteBlocks(int fd) const {
    for (const auto& [start, bytes] : blocks_) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), start), static_cast<ssize_t>(bytes.size()));
    }
  }

 private:
  std::vector<std::pair<int64_t, std::string>> blocks_;
};

// Compares what is written with the content at the same place; keeps nothing.
class CheckingSink : public TStream {
 public:
  explicit CheckingSink(const LargeContent& content) : content_(content) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    expected_.resize(static_cast<size_t>(std::max<int64_t>(count, static_cast<int64_t>(expected_.size()))));
    content_.Fill(position_, expected_.data(), count);
    if (firstDifference < 0 && std::memcmp(buffer, expected_.data(), static_cast<size_t>(count)) != 0) {
      firstDifference = position_;
    }
    position_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return position_; }
  void SetSize(int64_t) override {}
  int64_t Size() override { return position_; }

  int64_t firstDifference = -1;

 private:
  const LargeContent& content_;
  std::vector<char> expected_;
  int64_t position_ = 0;
};

// Makes the content as it is read.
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

class TLSLargeTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    RealFtpServerOptions options;
    options.tls = true;
    options.certificateFile = certificates_.Loopback().Certificate;
    options.keyFile = certificates_.Loopback().Key;
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    ftp_.RecvBufferSize = 1024;
    ftp_.SendBufferSize = 8092;
    ftp_.ReadTimeout = 120000;
    ftp_.DataTimeout = 120000;
    ftp_.Passive = true;
    ftp_.Host = server_->Host();
    ftp_.Port = server_->Port();
    ftp_.Username = server_->User();
    ftp_.Password = server_->Password();
    ftp_.TLSMode = tlsRequired;
    ftp_.TLSCAFile = certificates_.AuthorityFile();
    ftp_.ConnectAndLogin();
    ftp_.OnWork = [this](TIdComponent*, TWorkMode, int64_t count) {
      wentBack_ = wentBack_ || count <= lastCount_;
      lastCount_ = count;
    };
  }

  TestCertificates certificates_;
  std::unique_ptr<RealFtpServer> server_;
  LargeContent content_;
  TIdFTP ftp_;
  int64_t lastCount_ = 0;
  bool wentBack_ = false;
};

TEST_F(TLSLargeTransferTest, ThreeGibibyteDownloadArrivesWhole) {
  server_->PutFile("large.bin", "");
  {
    const int fd = open((server_->Root() / "large.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    content_.WriteBlocks(fd);
    close(fd);
  }
  CheckingSink sink(content_);
  ftp_.RetrieveToStream("large.bin", sink, false);
  EXPECT_EQ(sink.Size(), kSize);
  EXPECT_EQ(sink.firstDifference, -1);
  EXPECT_EQ(lastCount_, kSize);
  EXPECT_FALSE(wentBack_);
}

TEST_F(TLSLargeTransferTest, ThreeGibibyteUploadArrivesWhole) {
  GeneratedSource source(content_);
  ftp_.StoreFromStream(source, "uploaded.bin", false);
  EXPECT_EQ(lastCount_, kSize);
  EXPECT_FALSE(wentBack_);

  CheckingSink check(content_);
  const int fd = open((server_->Root() / "uploaded.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::vector<char> chunk(1 << 20);
  ssize_t got = 0;
  while ((got = read(fd, chunk.data(), chunk.size())) > 0) {
    check.Write(chunk.data(), got);
  }
  close(fd);
  EXPECT_EQ(check.Size(), kSize);
  EXPECT_EQ(check.firstDifference, -1);
}

}  // namespace
