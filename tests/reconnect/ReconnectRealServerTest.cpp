// The reconnecting session against real servers: vsftpd ending idle sessions (also over TLS), and
// vsftpd and sshd behind the relay that cuts every connection in the middle of a transfer. What arrived is
// taken up where it stopped (REST or APPE with the size received, in the server's own log), the result is
// byte-exact, and a batch goes on after a file that needed a retry.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloadFile.h"
#include "FileStream.h"
#include "IdException.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "IdSFTP.h"
#include "LocalFiles.h"
#include "MemoryStream.h"
#include "RealFtpServer.h"
#include "RealSshServer.h"
#include "ResilientSession.h"
#include "TcpRelay.h"
#include "TestCertificates.h"
#include "TransferBatch.h"
#include "TransferTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The file is 8388608 bytes, so kCutAt is 16777216 / 5 = 3355443 after integer division. The tests
// look for that exact number in the server's log, so a change to either constant moves the
// expected REST and SIZE values with it.
constexpr int64_t kFileSize = 8 * 1024 * 1024;
// 40 % of the file.
constexpr int64_t kCutAt = kFileSize * 2 / 5;

// What a test sees of the session's retries and reconnects.
struct Recorder {
  // The hooks keep a pointer to this recorder, so it must stay where it is for as long as the
  // session can still reconnect or retry.
  void Watch(TResilientSession& session) {
    session.RetryDelayMs = 100;
    session.OnReconnecting = [this](const std::exception_ptr&) { ++reconnects; };
    session.OnRetrying = [this](int attempt, int attempts, const std::string& name,
                                const std::exception_ptr&) {
      // The tests compare this text literally, for example "1 of 2: big.bin" for the first of two
      // retries.
      retries.push_back(std::to_string(attempt) + " of " + std::to_string(attempts) + ": " + name);
    };
  }

  // Counted apart from the retries, because a connection found gone before a transfer starts is
  // reopened without using up a retry.
  int reconnects = 0;
  std::vector<std::string> retries;
};

// The folder name depends only on the process id, so two of these alive in one process would share
// a folder, and the second constructor would empty the first one's files.
class LocalFolder {
 public:
  LocalFolder() : path_(fs::path(::testing::TempDir()) / ("quorvel_reconnect_" + std::to_string(getpid()))) {
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~LocalFolder() { fs::remove_all(path_); }
  // The destructor deletes the folder, so a copy going out of scope would take it away from the
  // original.
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// A passive FTP client of vsftpd behind the reconnecting session, connected directly or through a relay.
class ReconnectVsftpdTest : public ::testing::Test {
 protected:
  // The order matters: the relay needs the server's address, the login needs the relay's, and the
  // timeouts and hooks must be in place before the session connects.
  void Start(RealFtpServerOptions options, bool relayed) {
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    std::string host = server_->Host();
    int port = server_->Port();
    if (relayed) {
      // From here on the client knows only the relay's address, so its control and data
      // connections can both be cut.
      relay_ = std::make_unique<TcpRelay>(host, port, TcpRelay::Protocol::PassiveFtp);
      host = relay_->Host();
      port = relay_->Port();
    }
    ftp_.Passive = true;
    ftp_.ReadTimeout = 30000;
    ftp_.DataTimeout = 30000;
    recorder_.Watch(session_);
    session_.SetLogin(host, port, server_->User(), server_->Password());
    session_.ConnectAndLogin(-1);
  }

  // Runs while the relay and the server still exist, so QUIT can still reach them. A test that has
  // already quit is left alone.
  void TearDown() override {
    if (session_.IsConnected()) {
      session_.QuitSession();
    }
  }

  // Members are destroyed in reverse order: the watchdog goes last and so spans the teardown of
  // the rest, and the client objects go before the relay and the server.
  const transfer_test::Watchdog watchdog_{std::chrono::seconds(120)};
  std::unique_ptr<RealFtpServer> server_;
  std::unique_ptr<TcpRelay> relay_;
  TIdFTP ftp_;
  // Built on ftp_, as session_ is on this adapter, so these three must stay declared in this
  // order.
  TIdFTPSession ftpSession_{ftp_};
  TResilientSession session_{ftpSession_};
  Recorder recorder_;
  LocalFolder local_;
};

TEST_F(ReconnectVsftpdTest, EveryActionAfterTheIdleLimitReconnectsAndGoesOn) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start({.logCommands = true, .idleSessionTimeoutSeconds = 2}, false);
  const std::string down = RandomBytes(300000, 1);
  const std::string up = RandomBytes(200000, 2);
  server_->PutFile("dir/down.bin", down);
  WriteLocalFile(local_ / "up.bin", up);
  session_.ChangeRemoteDir("dir");
  // Four seconds is twice the server's idle limit, so the session has been ended before the next
  // action begins.
  const auto idle = [] { std::this_thread::sleep_for(std::chrono::seconds(4)); };

  idle();
  TStrings listing;
  session_.ListDirectory(&listing, "", false);
  // Names only, and only one of them, because the upload comes later in the test.
  EXPECT_EQ(listing, TStrings{"down.bin"});

  idle();
  {
    TDownloadFile file(local_ / "down.bin");
    session_.RetrieveToStream("down.bin", file.Stream(), false);
    // Must come before Keep: a transfer that ended short throws here, and Keep is then never
    // reached.
    session_.RaiseIfTransferCutShort();
    file.Keep();
  }
  EXPECT_EQ(ReadLocal(local_ / "down.bin"), down);

  idle();
  session_.StoreFromFile(local_ / "up.bin", "up.bin", false);
  session_.RaiseIfTransferCutShort();
  EXPECT_EQ(server_->ReadFile("dir/up.bin"), up);

  // Three idle pauses, three reopened connections. None of them broke a running transfer, so no
  // retry is reported.
  EXPECT_EQ(recorder_.reconnects, 3);
  EXPECT_TRUE(recorder_.retries.empty());
  // Each new session entered the directory again.
  EXPECT_EQ(server_->TimesLogged("CWD dir"), 4);
}

TEST_F(ReconnectVsftpdTest, DownloadCutAt40PercentGoesOnWithRestAndArrivesWhole) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start({.logCommands = true}, true);
  const std::string content = RandomBytes(kFileSize, 3);
  server_->PutFile("big.bin", content);
  // Set after the login, so that the cut falls into the download.
  relay_->CutAfter(kCutAt);

  {
    TDownloadFile file(local_ / "big.bin");
    session_.RetrieveToStream("big.bin", file.Stream(), false);
    session_.RaiseIfTransferCutShort();
    file.Keep();
  }

  // Compared inside EXPECT_TRUE, so a mismatch doesn't print two 8 MiB strings.
  EXPECT_TRUE(ReadLocal(local_ / "big.bin") == content);
  EXPECT_EQ(recorder_.retries, std::vector<std::string>{"1 of 2: big.bin"});
  EXPECT_EQ(relay_->Cuts(), 1);
  // The restart position equals the cut exactly: all 3355443 bytes that passed the relay were
  // kept, and none are fetched twice.
  EXPECT_EQ(server_->TimesLogged("REST " + std::to_string(kCutAt)), 1) << server_->CommandLog();
  EXPECT_EQ(server_->TimesLogged("RETR big.bin"), 2);
}

TEST_F(ReconnectVsftpdTest, UploadCutAt40PercentGoesOnFromTheServersSizeAndArrivesWhole) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start({.logCommands = true}, true);
  const std::string content = RandomBytes(kFileSize, 4);
  WriteLocalFile(local_ / "big.bin", content);
  relay_->CutAfter(kCutAt);

  session_.StoreFromFile(local_ / "big.bin", "big.bin", false);
  session_.RaiseIfTransferCutShort();

  EXPECT_TRUE(server_->ReadFile("big.bin") == content);
  EXPECT_EQ(recorder_.retries, std::vector<std::string>{"1 of 2: big.bin"});
  // One STOR for the first try. After the reconnect the session asks for the size, gets 3355443,
  // and appends the remaining 5033165 bytes, so a second STOR would mean it had started over.
  EXPECT_EQ(server_->TimesLogged("STOR big.bin"), 1);
  EXPECT_EQ(server_->TimesLogged("SIZE big.bin"), 1);
  EXPECT_EQ(server_->TimesLogged("APPE big.bin"), 1);
  EXPECT_EQ(server_->TimesLogged("213 " + std::to_string(kCutAt)), 1) << server_->CommandLog();
}

TEST_F(ReconnectVsftpdTest, ThreeCutsInARowOutlastTwoRetriesAndTheSessionStaysUsable) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start({}, true);
  server_->PutFile("big.bin", RandomBytes(kFileSize, 5));
  // Three cuts of a file that needs more than three times 1 MiB: the first try and both retries
  // break, and the third failure reaches the caller.
  relay_->CutAfter(1024 * 1024, 3);

  TDownloadFile file(local_ / "big.bin");
  EXPECT_THROW(session_.RetrieveToStream("big.bin", file.Stream(), false), EIdException);

  EXPECT_EQ(recorder_.retries, (std::vector<std::string>{"1 of 2: big.bin", "2 of 2: big.bin"}));
  EXPECT_EQ(relay_->Cuts(), 3);
  // The next action opens the session again.
  EXPECT_TRUE(session_.IsConnected());
  // The three cuts are used up by now, so this listing passes through the relay undisturbed.
  TStrings listing;
  session_.ListDirectory(&listing, "", false);
  EXPECT_EQ(listing, TStrings{"big.bin"});
}

TEST_F(ReconnectVsftpdTest, BatchGoesOnAfterAFileThatNeededARetry) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start({}, true);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"tree/a.bin", RandomBytes(100000, 6)},
      {"tree/big.bin", RandomBytes(kFileSize, 7)},
      {"tree/sub/c.bin", RandomBytes(200000, 8)},
  };
  for (const auto& [path, bytes] : files) {
    server_->PutFile(path, bytes);
  }
  TTransferBatch batch(session_);
  const TTransferPlan plan = batch.PlanDirectoryDownload("tree", local_ / "tree");
  // Stops the test here if the walk found something else, since the cut position below relies on
  // these sizes.
  ASSERT_EQ(plan.Files.size(), 3u);
  // Listings pass through data connections too: the cut is set once the walk is done.
  relay_->CutAfter(100000 + kCutAt);

  // The relay's count runs on across files: a.bin takes the first 100000 bytes, so the cut at
  // 3455443 falls 3355443 bytes into big.bin, and c.bin shows that the batch carries on.
  const std::vector<TBatchResult> results = batch.Run(plan);

  for (const TBatchResult& result : results) {
    EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.DisplayName << ": " << result.Reason;
  }
  for (const auto& [path, bytes] : files) {
    EXPECT_TRUE(ReadLocal(local_ / path) == bytes) << path;
  }
  // Retries are reported under the bare file name, without the "tree/" folder.
  EXPECT_EQ(recorder_.retries, std::vector<std::string>{"1 of 2: big.bin"});
  EXPECT_EQ(relay_->Cuts(), 1);
}

TEST(TlsReconnectTest, IdleSessionIsOpenedAgainOverTlsTrustingTheCertificateAcceptedBefore) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const transfer_test::Watchdog watchdog(std::chrono::seconds(120));
  const TestCertificates certificates;
  const TestCertificates::TPair selfSigned = certificates.SelfSigned();
  RealFtpServerOptions options;
  options.tls = true;
  options.certificateFile = selfSigned.Certificate;
  options.keyFile = selfSigned.Key;
  options.logCommands = true;
  options.idleSessionTimeoutSeconds = 2;
  const std::unique_ptr<RealFtpServer> server = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
  const std::string content = RandomBytes(300000, 10);
  server->PutFile("dir/down.bin", content);
  TIdFTP ftp;
  ftp.Passive = true;
  ftp.ReadTimeout = 30000;
  ftp.TLSMode = tlsRequired;
  // The user's decision of this run: no authority vouches for this certificate.
  ftp.TLSPinnedFingerprint = TestCertificates::Fingerprint(selfSigned.Certificate);
  // The pin sits on the client object, which stays the same across reconnects, so the second
  // handshake is checked against the same fingerprint without anyone being asked.
  TIdFTPSession ftpSession(ftp);
  TResilientSession session(ftpSession);
  Recorder recorder;
  recorder.Watch(session);
  session.SetLogin(server->Host(), server->Port(), server->User(), server->Password());
  session.ConnectAndLogin(-1);
  session.ChangeRemoteDir("dir");

  std::this_thread::sleep_for(std::chrono::seconds(4));
  TMemoryStream destination;
  session.RetrieveToStream("down.bin", destination, false);
  session.RaiseIfTransferCutShort();
  // Asked before QuitSession, while the reopened connection is still up, to show that it did not
  // fall back to plain FTP.
  EXPECT_TRUE(ftp.TLSActive());
  session.QuitSession();

  EXPECT_TRUE(destination.View() == content);
  EXPECT_EQ(recorder.reconnects, 1);
  // Once for the test's own ChangeRemoteDir and once for the reopened session.
  EXPECT_EQ(server->TimesLogged("CWD dir"), 2);
}

TEST(SftpReconnectTest, DownloadCutByTheRelayGoesOnAndArrivesWhole) {
  QUORVEL_REQUIRE_SSHD();
  const transfer_test::Watchdog watchdog(std::chrono::seconds(120));
  const std::unique_ptr<RealSshServer> server = RealSshServer::Start();
  const std::string content = RandomBytes(kFileSize, 9);
  server->PutFile("big.bin", content);
  // SFTP runs over a single connection, so the relay has no data connections to follow.
  TcpRelay relay(server->Host(), server->Port(), TcpRelay::Protocol::Plain);
  TIdSFTP sftp;
  sftp.KnownHosts.PinnedFingerprint = server->HostKeyFingerprint();
  // Leaves the password as the way to log in, whatever key files the machine running the test has.
  sftp.KeyFiles.clear();
  sftp.ReadTimeout = 30000;
  TResilientSession session(sftp);
  Recorder recorder;
  recorder.Watch(session);
  transfer_test::EventLog log;
  log.WatchWork(session);
  session.SetLogin(relay.Host(), relay.Port(), server->User(), server->Password());
  session.ConnectAndLogin(-1);
  // The 3145728 bytes counted here include SSH's own overhead, so the file breaks off at no exact
  // position, and the test checks the result rather than a restart offset.
  relay.CutAfter(3 * 1024 * 1024);

  const LocalFolder local;
  {
    // The inner scope closes the file before it is read back.
    TFileStream file(local / "big.bin", TFileStream::TMode::Create);
    session.RetrieveToStream("big.bin", file, false);
  }
  session.QuitSession();

  EXPECT_TRUE(ReadLocal(local / "big.bin") == content);
  EXPECT_EQ(recorder.retries, std::vector<std::string>{"1 of 2: big.bin"});
  EXPECT_EQ(relay.Cuts(), 1);
  // The first connection and the one that replaced it after the cut.
  EXPECT_EQ(relay.ConnectionsAccepted(), 2);
  // One report per try, the second going on from where the first stopped, up to the whole file.
  EXPECT_TRUE(log.Balanced());
  // Fatal on purpose: back() on an empty vector is undefined.
  ASSERT_FALSE(log.Counts(wmRead).empty());
  EXPECT_EQ(log.Counts(wmRead).back(), kFileSize);
}

}  // namespace
