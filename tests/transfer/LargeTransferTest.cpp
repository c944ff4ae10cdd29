// Files past 2 GiB: a 3 GiB download and upload through vsftpd arrive whole and byte-exact, and their
// progress counts climb past 2^31 without ever going negative. Neither side holds the file in memory:
// the server's copy is sparse with a few written blocks, the client compares the bytes as they go by.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "IdFTP.h"
#include "LargeFile.h"
#include "RealFtpServer.h"
#include "TransferTestSupport.h"

namespace {

using namespace large_file;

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
  content.PutOn(*server, "large.bin");
  EXPECT_EQ(ftp.RemoteFileSize("large.bin"), kSize);

  CheckingSink sink(content);
  ftp.RetrieveToStream("large.bin", sink, false);

  EXPECT_EQ(sink.Size(), kSize);
  EXPECT_EQ(sink.firstDifference, -1);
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

  CheckingSink check(content);
  check.CheckCopyOn(*server, "uploaded.bin");
  EXPECT_EQ(check.Size(), kSize);
  EXPECT_EQ(check.firstDifference, -1);
}

}  // namespace
