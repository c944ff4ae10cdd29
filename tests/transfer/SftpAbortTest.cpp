// Abort of an SFTP transfer while the server is frozen and the client has no read limit, as in the
// window: the transfer ends at once, reported as aborted, and the session is still in order once the
// server wakes.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdSFTP.h"
#include "LargeFile.h"
#include "RealSshServer.h"
#include "TransferTestSupport.h"

namespace {

using namespace large_file;
using Clock = std::chrono::steady_clock;

TEST(SftpAbortTest, AbortEndsADownloadFromAFrozenServerAtOnce) {
  QUORVEL_REQUIRE_SSHD();
  const transfer_test::Watchdog watchdog;
  const std::unique_ptr<RealSshServer> server = RealSshServer::Start();
  const LargeContent content;
  content.PutOn(*server, "large.bin");

  TIdSFTP sftp;
  sftp.KnownHosts.PinnedFingerprint = server->HostKeyFingerprint();
  sftp.KeyFiles.clear();
  sftp.SetLogin(server->Host(), server->Port(), server->User(), server->Password());
  sftp.ConnectAndLogin(-1);

  // The server stops at the first block; the user presses Abort a moment after the last one came.
  bool frozen = false;
  Clock::time_point frozenAt;
  sftp.OnWork = [&](TIdComponent*, TWorkMode, int64_t) {
    if (!frozen) {
      server->Freeze();
      frozen = true;
      frozenAt = Clock::now();
    }
  };
  TIdAntiFreeze hook;
  hook.OnlyWhenIdle = false;
  hook.Pump = [&](bool) {
    if (frozen && Clock::now() - frozenAt > std::chrono::milliseconds(300)) {
      sftp.AbortTransfer();
    }
  };
  std::vector<TIdStatus> statuses;
  sftp.OnStatus = [&](TIdComponent*, TIdStatus status, const std::string&) { statuses.push_back(status); };

  CheckingSink sink(content);
  sftp.RetrieveToStream("large.bin", sink, false);
  const auto waited = Clock::now() - frozenAt;
  server->Thaw();

  EXPECT_TRUE(frozen);
  // Far less than a hang, which would last until the watchdog.
  EXPECT_LT(waited, std::chrono::seconds(10));
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), ftpAborted), statuses.end());
  EXPECT_LT(sink.Size(), kSize);
  EXPECT_EQ(sink.firstDifference, -1);
  // The replies still on their way are passed over: the next request gets its own answer.
  hook.Pump = nullptr;
  EXPECT_EQ(sftp.RemoteFileSize("large.bin"), kSize);
  EXPECT_TRUE(sftp.IsConnected());
}

}  // namespace
