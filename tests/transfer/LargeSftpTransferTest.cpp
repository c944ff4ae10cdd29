// Files past 2 GiB over SFTP: a 3 GiB download and upload through OpenSSH's sshd arrive whole and
// byte-exact, with the offsets of the requests past 2^31 and 2^32 - 1 bytes of progress and beyond.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "IdSFTP.h"
#include "LargeFile.h"
#include "RealSshServer.h"
#include "TransferTestSupport.h"

namespace {

using namespace large_file;

// Moves one 3 GiB file per test through a logged-in SFTP session and judges it twice. The test
// body compares the bytes and sizes, while TearDown checks the work events gathered by the
// progress watch. That split means a test body must run exactly one transfer, and run it to its
// end.
class LargeSftpTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SSHD();
    server = RealSshServer::Start();
    sftp.ReadTimeout = 120000;
    sftp.KnownHosts.PinnedFingerprint = server->HostKeyFingerprint();
    sftp.KeyFiles.clear();
    sftp.SetLogin(server->Host(), server->Port(), server->User(), server->Password());
    sftp.ConnectAndLogin(-1);
    progress.Watch(sftp);
  }

  void TearDown() override {
    EXPECT_EQ(progress.begins, 1);
    EXPECT_EQ(progress.ends, 1);
    EXPECT_FALSE(progress.wentBack);
    EXPECT_EQ(progress.max, kSize);
    EXPECT_EQ(progress.last, kSize);
  }

  // Members are destroyed in reverse order: the client goes first, before the progress object its
  // handlers point to and the server it talks to. The watchdog outlives them all, so a hang during
  // their destruction still falls within its time.
  transfer_test::Watchdog watchdog{std::chrono::seconds(600)};
  std::unique_ptr<RealSshServer> server;
  LargeContent content;
  Progress progress;
  TIdSFTP sftp;
};

TEST_F(LargeSftpTransferTest, ThreeGibibyteDownloadArrivesWhole) {
  content.PutOn(*server, "large.bin");
  EXPECT_EQ(sftp.RemoteFileSize("large.bin"), kSize);

  CheckingSink sink(content);
  sftp.RetrieveToStream("large.bin", sink, false);

  EXPECT_EQ(sink.Size(), kSize);
  EXPECT_EQ(sink.firstDifference, -1);
}

TEST_F(LargeSftpTransferTest, ThreeGibibyteUploadArrivesWhole) {
  GeneratedSource source(content);
  sftp.StoreFromStream(source, "uploaded.bin", false);

  EXPECT_EQ(sftp.RemoteFileSize("uploaded.bin"), kSize);
  CheckingSink check(content);
  check.CheckCopyOn(*server, "uploaded.bin");
  EXPECT_EQ(check.Size(), kSize);
  EXPECT_EQ(check.firstDifference, -1);
}

}  // namespace
