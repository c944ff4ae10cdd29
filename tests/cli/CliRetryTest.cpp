// quorvel-ftp --retries against vsftpd behind a relay that cuts every connection at 40 % of a file: the
// transfer goes on from what arrived after a new log-in and ends byte-exact with status 0, each retry
// named on standard error; without retries the run fails with status 3 as it always did.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "RealFtpServer.h"
#include "TcpRelay.h"

namespace {

namespace fs = std::filesystem;

// Checks how the client recovers when a transfer is broken off midway. The fixture starts a server
// and puts a relay in front of it; Run sends the client to the relay's address with the server's
// user and password. A test places an 8 MiB file on one side, arms the cut with CutAfter before
// the run, and then compares the files, the messages and the relay's counters.
constexpr size_t kFileSize = 8 * 1024 * 1024;
// Multiplied before dividing: 8388608 * 2 / 5 = 3355443 bytes, the fraction dropped.
constexpr int64_t kCutAt = kFileSize * 2 / 5;

class CliRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd);
    // Needs the host and port of a running server, so it comes after Start.
    relay_ = std::make_unique<TcpRelay>(server_->Host(), server_->Port(), TcpRelay::Protocol::PassiveFtp);
  }

  CliRun Run(int retries, const std::vector<std::string>& command) {
    // No --active here: the relay is set up for passive FTP.
    std::vector<std::string> arguments{
        "--user",        server_->User(),
        "--timeout",     "30000",
        "--retries",     std::to_string(retries),
        "--no-progress", relay_->Host() + ":" + std::to_string(relay_->Port())};
    arguments.insert(arguments.end(), command.begin(), command.end());
    CliEnvironment environment;
    environment.variables = {{"QUORVEL_PASSWORD", server_->Password()}};
    environment.workingDirectory = local_.Path().string();
    return RunQuorvelFtp(arguments, environment);
  }

  std::unique_ptr<RealFtpServer> server_;
  // Declared after server_ and so destroyed before it, while the server it forwards to still
  // exists.
  std::unique_ptr<TcpRelay> relay_;
  TemporaryDirectory local_;
};

TEST_F(CliRetryTest, GetCutAt40PercentGoesOnAndArrivesWhole) {
  const std::string content = MixedBytes(kFileSize);
  server_->PutFile("big.bin", content);
  relay_->CutAfter(kCutAt);

  const CliRun run = Run(2, {"get", "big.bin"});

  ASSERT_TRUE(EndedWith(run, 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "big.bin") == content);
  // starts_with demands that nothing is printed ahead of the retry message.
  EXPECT_TRUE(run.err.starts_with("quorvel-ftp: retry 1 of 2: 'big.bin' (")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // One cut and one message: the second attempt brought the remaining 5033165 bytes in one go.
  EXPECT_EQ(relay_->Cuts(), 1);
}

TEST_F(CliRetryTest, WithoutRetriesACutGetFailsAsAlwaysAndKeepsWhatArrived) {
  server_->PutFile("big.bin", MixedBytes(kFileSize));
  relay_->CutAfter(kCutAt);

  const CliRun run = Run(0, {"get", "big.bin"});

  EXPECT_TRUE(EndedWith(run, 3));
  EXPECT_FALSE(Contains(run.err, "retry")) << run.err;
  // The partial file stays, exactly as long as the data let through.
  EXPECT_EQ(fs::file_size(local_.Path() / "big.bin"), static_cast<uintmax_t>(kCutAt));
  // The client did not come back for a second log-in.
  EXPECT_EQ(relay_->ConnectionsAccepted(), 1);
}

TEST_F(CliRetryTest, PutCutAt40PercentGoesOnAndArrivesWhole) {
  const std::string content = MixedBytes(kFileSize);
  WriteLocalFile(local_ / "big.bin", content);
  relay_->CutAfter(kCutAt);

  const CliRun run = Run(2, {"put", "big.bin"});

  ASSERT_TRUE(EndedWith(run, 0));
  EXPECT_TRUE(server_->ReadFile("big.bin") == content);
  EXPECT_TRUE(run.err.starts_with("quorvel-ftp: retry 1 of 2: 'big.bin' (")) << run.err;
}

TEST_F(CliRetryTest, RecursiveGetGoesOnAfterTheRetriedFile) {
  const std::string big = MixedBytes(kFileSize);
  server_->PutFile("tree/big.bin", big);
  server_->PutFile("tree/sub/small.txt", "small");
  relay_->CutAfter(kCutAt);

  const CliRun run = Run(2, {"get", "-r", "tree"});

  ASSERT_TRUE(EndedWith(run, 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "tree/big.bin") == big);
  // Lies beyond the broken file in the tree, so its arrival shows that the walk went on.
  EXPECT_EQ(ReadLocalFile(local_ / "tree/sub/small.txt"), "small");
  EXPECT_TRUE(Contains(run.err, "retry 1 of 2: 'big.bin'")) << run.err;
}

}  // namespace
