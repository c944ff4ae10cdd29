// FTP over TLS against vsftpd (TLS forced for log-in and data, session reuse demanded) and pyftpdlib's
// TLS handler, each with a certificate made at start: the whole session in passive and active mode,
// byte for byte, with the window's block sizes; and a self-signed certificate accepted by its pin.
// TLS only wanted: taken where the server offers it, and the refusal of one that does not put to the
// caller before the log-in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "IdLogDebug.h"
#include "LocalFiles.h"
#include "MemoryStream.h"
#include "RealFtpServer.h"
#include "TestCertificates.h"

namespace {

// One combination for the parameterized suite: which server runs, and whether the client (passive)
// or the server (active) opens the data connection.
struct ServerAndMode {
  FtpServerKind Kind;
  bool Passive;
};

// Gives the instances readable names, such as the server's name followed by "Passive". GoogleTest
// needs them to be unique within the suite, which holds because no pair is listed twice.
std::string Name(const ::testing::TestParamInfo<ServerAndMode>& info) {
  return RealFtpServer::KindName(info.param.Kind) + (info.param.Passive ? "Passive" : "Active");
}

class TLSRealServerTest : public ::testing::TestWithParam<ServerAndMode> {
 protected:
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // Called by the tests instead of a `SetUp`, because each picks its own certificate and address
  // family. It leaves the host as the server reports it and sets no CA file or pin; a test adds
  // these before it connects.
  void Start(const TestCertificates::TPair& pair, bool ipv6 = false) {
    QUORVEL_REQUIRE_SERVER(GetParam().Kind);
    RealFtpServerOptions options;
    options.tls = true;
    options.ipv6 = ipv6;
    options.certificateFile = pair.Certificate;
    options.keyFile = pair.Key;
    server_ = RealFtpServer::Start(GetParam().Kind, options);
    // The process id and the server's name keep test processes that run side by side from sharing
    // a folder.
    local_ = std::filesystem::path(::testing::TempDir()) /
             ("quorvel_tls_" + std::to_string(getpid()) + "_" + server_->Name());
    std::filesystem::create_directories(local_);
    ftp_.RecvBufferSize = 1024;
    ftp_.SendBufferSize = 8092;
    ftp_.ReadTimeout = 30000;
    ftp_.DataTimeout = 30000;
    ftp_.Passive = GetParam().Passive;
    ftp_.Host = server_->Host();
    ftp_.Port = server_->Port();
    ftp_.Username = server_->User();
    ftp_.Password = server_->Password();
    ftp_.TLSMode = tlsRequired;
    ftp_.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses_.push_back(text); };
  }

  void TearDown() override {
    // The path is still empty when `Start` ended early because the server was not available, and
    // then there is nothing to remove. The error code keeps a failed removal from throwing out of
    // the teardown.
    if (!local_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(local_, ignored);
    }
  }

  static TestCertificates* certificates_;
  std::unique_ptr<RealFtpServer> server_;
  std::filesystem::path local_;
  TIdFTP ftp_;
  std::vector<std::string> statuses_;
};

TestCertificates* TLSRealServerTest::certificates_ = nullptr;

TEST_P(TLSRealServerTest, RunsTheWholeSessionOverTLS) {
  Start(certificates_->Loopback());
  // A skip or a fatal failure inside `Start` returns only from `Start`. Without this check the
  // test would go on with `server_` still null.
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  ftp_.TLSCAFile = certificates_->AuthorityFile();
  // 3145745 bytes: 3072 full receive blocks of 1024 and a rest of 17, so the last block is a short
  // one and a lost tail would show.
  const std::string original = RandomBytes(3 * 1024 * 1024 + 17, 1);
  server_->PutFile("down.bin", original);
  server_->PutFile("empty.bin", "");

  // The trace shows the commands and replies as they are inside TLS, the password still hidden.
  TIdLogDebug trace;
  trace.Active = true;
  trace.LogTime = false;
  std::string traced;
  trace.Sink = [&](const std::string& line) { traced += line + "\n"; };
  // The client keeps a pointer to the local `trace`, which is why it is detached again at the end
  // of the test: `ftp_` belongs to the fixture and outlives it.
  ftp_.SetIntercept(&trace);

  ftp_.ConnectAndLogin();
  ASSERT_TRUE(ftp_.TLSActive());
  EXPECT_EQ(ftp_.LoginReply().NumericCode(), 230);
  // Positions in the trace stand for the order in time. AUTH TLS must precede USER, so that the
  // name and the password travel inside TLS, and PBSZ must precede PROT, as the FTP security
  // extensions demand.
  const size_t user = traced.find("Sent : USER " + server_->User() + "<EOL>");
  const size_t pass = traced.find("Sent : PASS <EOL>");
  const size_t pbsz = traced.find("Sent : PBSZ 0<EOL>");
  const size_t prot = traced.find("Sent : PROT P<EOL>");
  EXPECT_LT(traced.find("Sent : AUTH TLS<EOL>"), user) << traced;
  EXPECT_LT(user, pass) << traced;
  EXPECT_LT(pass, pbsz) << traced;
  EXPECT_LT(pbsz, prot) << traced;
  EXPECT_NE(traced.find("Recv : 230"), std::string::npos) << traced;
  EXPECT_EQ(traced.find(server_->Password()), std::string::npos);
  // One status names the protocol and the cipher.
  int tlsStatuses = 0;
  for (const std::string& status : statuses_) {
    tlsStatuses += status.rfind("TLS connection: TLSv1.", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(tlsStatuses, 1);

  TStrings listing;
  ftp_.ListDirectory(&listing, "", true);
  // The two files put on the server above. The listing comes over a data connection as well, so
  // this is the first check that data travels under PROT P.
  EXPECT_EQ(listing.size(), 2u);

  ftp_.RetrieveToFile("down.bin", (local_ / "down.bin").string(), true, false);
  EXPECT_TRUE(ReadLocal(local_ / "down.bin") == original);
  // No data block ever arrives for this file, so the local file must be created independently of
  // the first write.
  ftp_.RetrieveToFile("empty.bin", (local_ / "empty.bin").string(), true, false);
  EXPECT_TRUE(std::filesystem::exists(local_ / "empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(local_ / "empty.bin"), 0u);

  // A download cut short resumes where the local file ends.
  { std::ofstream(local_ / "resumed.bin", std::ios::binary) << original.substr(0, 1000001); }
  // The local file holds 1000001 bytes, which leaves 2145744 to fetch. The start is no multiple of
  // the block size, and since the content is compared as a whole, an offset wrong by one byte
  // would be seen.
  ftp_.RetrieveToFile("down.bin", (local_ / "resumed.bin").string(), false, true);
  EXPECT_TRUE(ReadLocal(local_ / "resumed.bin") == original);

  const std::string upload = RandomBytes(2 * 1024 * 1024 + 5, 2);
  TMemoryStream source;
  source.Write(upload.data(), static_cast<int64_t>(upload.size()));
  // Writing has left the position at the end; without going back the upload would find nothing to
  // read.
  source.SetPosition(0);
  ftp_.StoreFromStream(source, "up.bin", false);
  EXPECT_TRUE(server_->ReadFile("up.bin") == upload)
      << server_->ReadFile("up.bin").size() << " of " << upload.size();
  // An upload of nothing still handshakes and ends with close_notify, or the server fails it.
  TMemoryStream nothing;
  ftp_.StoreFromStream(nothing, "nothing.bin", false);
  EXPECT_EQ(server_->ReadFile("nothing.bin"), "");

  // Run after the transfers to show that the control connection is still in step: a transfer reply
  // left unread would be taken for the answer to NOOP.
  EXPECT_EQ(ftp_.SendRawCommand("NOOP"), 200);
  ftp_.QuitSession();
  ftp_.SetIntercept(nullptr);
}

TEST_P(TLSRealServerTest, AnAbortedDownloadLeavesTheSessionUsable) {
  Start(certificates_->Loopback());
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  ftp_.TLSCAFile = certificates_->AuthorityFile();
  // 64 MiB is far more than the abort point of 1 MiB, so plenty of data is still to come when the
  // abort is made and the partial size can be told from the whole.
  const std::string original = RandomBytes(64 * 1024 * 1024, 3);
  server_->PutFile("big.bin", original);
  ftp_.ConnectAndLogin();
  // The window's abort: from a work event in the middle of the data.
  bool aborted = false;
  ftp_.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
    // The flag limits this to a single abort, as further work events may still arrive for data
    // already on its way.
    if (!aborted && count >= 1024 * 1024) {
      aborted = true;
      // Called from inside `RetrieveToStream`, which is still reading. That call then returns
      // normally with what it has received so far, and the data connection must be gone.
      ftp_.AbortTransfer();
    }
  };
  TMemoryStream partial;
  ftp_.RetrieveToStream("big.bin", partial, false);
  EXPECT_TRUE(aborted);
  EXPECT_LT(partial.Size(), static_cast<int64_t>(original.size()));
  EXPECT_EQ(ftp_.DataChannel(), nullptr);

  // Whatever the server still had to say about the abort comes before the answer to the next command.
  ftp_.OnWork = nullptr;
  int code = 0;
  // One NOOP is sent for each reply read, at most four, so up to three replies about the aborted
  // transfer may come before the 200. How many there are depends on the server.
  for (int replies = 0; replies < 4 && code != 200; ++replies) {
    code = ftp_.SendRawCommand("NOOP");
  }
  EXPECT_EQ(code, 200);
  server_->PutFile("small.txt", "after the abort\n");
  TMemoryStream after;
  // A new transfer needs a new data connection with its own handshake, which shows that the abort
  // spoiled neither the control connection nor the TLS state that the data connections share.
  ftp_.RetrieveToStream("small.txt", after, false);
  EXPECT_EQ(after.View(), "after the abort\n");
  ftp_.QuitSession();
}

TEST_P(TLSRealServerTest, AcceptsASelfSignedCertificateByItsPinOnly) {
  Start(certificates_->SelfSigned());
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  // Computed from the certificate file, independently of the connection, so the fingerprint in the
  // refusal can be checked and then used as the pin, as a user would do after seeing it.
  const std::string fingerprint = TestCertificates::Fingerprint(certificates_->SelfSigned().Certificate);
  try {
    ftp_.ConnectAndLogin();
    FAIL() << "a self-signed certificate was accepted without a pin";
  } catch (const EIdTLSCertificateRefused& refusal) {
    EXPECT_EQ(refusal.Fingerprint(), fingerprint);
  }
  EXPECT_FALSE(ftp_.IsConnected());

  // No CA file is set in this test, so the pin alone makes the difference between the two
  // attempts. The download then shows that the data connection accepts the certificate too.
  ftp_.TLSPinnedFingerprint = fingerprint;
  ftp_.ConnectAndLogin();
  server_->PutFile("file.txt", "pinned\n");
  TMemoryStream received;
  ftp_.RetrieveToStream("file.txt", received, false);
  EXPECT_EQ(received.View(), "pinned\n");
  ftp_.QuitSession();
}

// Over IPv6 the address typed, in brackets or not, is checked against the certificate's address entries.
TEST_P(TLSRealServerTest, ChecksAnIPv6AddressAgainstTheCertificatesAddressEntries) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  Start(certificates_->Loopback(), true);
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  ftp_.TLSCAFile = certificates_->AuthorityFile();
  server_->PutFile("file.txt", "over IPv6 and TLS\n");
  for (const char* host : {"::1", "[::1]"}) {
    SCOPED_TRACE(host);
    // Replaces the host set by `Start`. The brackets belong to the notation and not to the
    // address, so both spellings must reach the server and match the same certificate entry. The
    // second round also shows that the client can log in again after `QuitSession`.
    ftp_.Host = host;
    ftp_.ConnectAndLogin();
    TMemoryStream received;
    ftp_.RetrieveToStream("file.txt", received, false);
    EXPECT_EQ(received.View(), "over IPv6 and TLS\n");
    ftp_.QuitSession();
  }
}

TEST_P(TLSRealServerTest, RefusesOverIPv6ACertificateWithoutTheAddress) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  Start(certificates_->OtherName(), true);
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  // With the authority trusted, the missing address in the certificate remains as the reason for
  // the refusal, rather than an unknown issuer.
  ftp_.TLSCAFile = certificates_->AuthorityFile();
  ftp_.Host = "[::1]";
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdTLSCertificateRefused);
  EXPECT_FALSE(ftp_.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, TLSRealServerTest,
                         ::testing::Values(ServerAndMode{FtpServerKind::Vsftpd, true},
                                           ServerAndMode{FtpServerKind::Vsftpd, false},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, true},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, false}),
                         Name);

// Runs in passive mode only and takes just the server as its parameter, since what matters here is
// how the log-in is negotiated.
class OpportunisticTLSRealServerTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // `tls` decides whether the server offers TLS; the client is set up the same way in both cases.
  // The difference in outcome therefore comes from the server's answer to AUTH TLS alone.
  void Start(bool tls) {
    QUORVEL_REQUIRE_SERVER(GetParam());
    RealFtpServerOptions options;
    options.tls = tls;
    options.certificateFile = certificates_->Loopback().Certificate;
    options.keyFile = certificates_->Loopback().Key;
    server_ = RealFtpServer::Start(GetParam(), options);
    server_->PutFile("file.txt", "either way\n");
    ftp_.ReadTimeout = 30000;
    ftp_.Passive = true;
    ftp_.Host = server_->Host();
    ftp_.Port = server_->Port();
    ftp_.Username = server_->User();
    ftp_.Password = server_->Password();
    ftp_.TLSMode = tlsOpportunistic;
    ftp_.TLSCAFile = certificates_->AuthorityFile();
    // Returning without an exception lets the log-in go on in the clear. The codes are kept, so an
    // empty list means that the server was never found to refuse.
    ftp_.OnTLSRefused = [this](TIdFTP*, const TIdRFCReply& reply) {
      refusals_.push_back(reply.NumericCode());
    };
  }

  // Shared by both outcomes, so that the data connection is tried with TLS and without it. It also
  // ends the session, so it has to be the last step of a test.
  void ExpectTheFileArrives() {
    TMemoryStream received;
    ftp_.RetrieveToStream("file.txt", received, false);
    EXPECT_EQ(received.View(), "either way\n");
    ftp_.QuitSession();
  }

  static TestCertificates* certificates_;
  std::unique_ptr<RealFtpServer> server_;
  TIdFTP ftp_;
  std::vector<int> refusals_;
};

TestCertificates* OpportunisticTLSRealServerTest::certificates_ = nullptr;

TEST_P(OpportunisticTLSRealServerTest, TakesTLSWhereTheServerOffersIt) {
  Start(true);
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  ftp_.ConnectAndLogin();
  EXPECT_TRUE(ftp_.TLSActive());
  EXPECT_TRUE(refusals_.empty());
  ExpectTheFileArrives();
}

TEST_P(OpportunisticTLSRealServerTest, PutsTheRefusalToTheCallerAndGoesOnInTheClear) {
  Start(false);
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  ftp_.ConnectAndLogin();
  EXPECT_FALSE(ftp_.TLSActive());
  // An assertion, because the next line reads the first entry. Only the 5xx class is checked
  // there, as the exact code is the server's choice.
  ASSERT_EQ(refusals_.size(), 1u);
  EXPECT_GE(refusals_[0], 500);
  ExpectTheFileArrives();
}

// The lambda names each instance after its server; the names are unique because each kind is
// listed once.
INSTANTIATE_TEST_SUITE_P(Servers, OpportunisticTLSRealServerTest,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& caseInfo) { return RealFtpServer::KindName(caseInfo.param); });

}  // namespace
