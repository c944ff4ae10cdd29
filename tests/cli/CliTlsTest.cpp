// quorvel-ftp --tls against vsftpd and pyftpdlib with TLS forced: transfers both ways byte for byte, the
// trace inside TLS, and a certificate refused with its reason and fingerprint until it is pinned.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "FileTree.h"
#include "RealFtpServer.h"
#include "TestCertificates.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The parameter is the kind of server. The certificates are shared by the suite, while the server
// and the local directory belong to one test.
class CliTlsTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  // Runs once before the suite's first test, so certificates_ is valid in every test body and is
  // released after the last one.
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // A skip or a fatal failure in here returns from Start alone and leaves server_ null. That is
  // why each test checks HasFatalFailure and IsSkipped before it goes on.
  void Start(const TestCertificates::TPair& pair) {
    QUORVEL_REQUIRE_SERVER(GetParam());
    RealFtpServerOptions options;
    options.tls = true;
    options.certificateFile = pair.Certificate;
    options.keyFile = pair.Key;
    server_ = RealFtpServer::Start(GetParam(), options);
  }

  CliRun Run(const std::vector<std::string>& tlsOptions, const std::vector<std::string>& command) {
    std::vector<std::string> options{"--timeout", "30000"};
    // The caller's options follow the time limit and, like it, end up before the host, where
    // RunLoggedIn places them.
    options.insert(options.end(), tlsOptions.begin(), tlsOptions.end());
    return RunLoggedIn(CliLogin{server_->User(), server_->Password(),
                                server_->Host() + ":" + std::to_string(server_->Port())},
                       options, command, local_.Path().string());
  }

  static TestCertificates* certificates_;
  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

TestCertificates* CliTlsTest::certificates_ = nullptr;

TEST_P(CliTlsTest, TransfersOverTlsAndTracesWhatIsInside) {
  Start(certificates_->Loopback());
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  const std::string original = MixedBytes(1500000);
  server_->PutFile("down.bin", original);

  const CliRun get =
      Run({"--tls", "--cacert", certificates_->AuthorityFile(), "--trace"}, {"get", "down.bin"});
  ASSERT_EQ(get.status, 0) << get.err;
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both megabyte-long binary strings
  // on a mismatch.
  EXPECT_TRUE(ReadLocalFile(local_ / "down.bin") == original);
  // The trace goes to standard error. It must name the TLS version, show PASS with its argument
  // blanked, and show PROT P, the command that asks for encrypted data connections.
  EXPECT_TRUE(Contains(get.err, "Stat TLS connection: TLSv1.")) << get.err;
  EXPECT_TRUE(Contains(get.err, "PASS <EOL>")) << get.err;
  EXPECT_TRUE(Contains(get.err, "PROT P<EOL>")) << get.err;
  // Fails without printing the trace, which would then hold the password.
  EXPECT_FALSE(Contains(get.err, server_->Password()));

  const std::string upload = MixedBytes(700001);
  WriteLocalFile(local_ / "up.bin", upload);
  // The upload runs in active mode, so the two transfers cover both ways of opening a data
  // connection under TLS.
  const CliRun put =
      Run({"--active", "--tls", "--cacert", certificates_->AuthorityFile()}, {"put", "up.bin"});
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_TRUE(server_->ReadFile("up.bin") == upload);

  const CliRun list = Run({"--tls", "--cacert", certificates_->AuthorityFile()}, {"nlst"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(Contains(list.out, "down.bin"));
  EXPECT_TRUE(Contains(list.out, "up.bin"));
}

TEST_P(CliTlsTest, TreesGoBothWaysOverTls) {
  Start(certificates_->Loopback());
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  // false leaves out the names that are not UTF-8, since pyftpdlib, one of the two servers here,
  // cannot list them.
  const std::vector<TreeEntry> entries = ThreeLevelTree(false);
  PutTree(*server_, "tree", entries);
  const FileTree expected = LocalTreeOf(entries);

  const CliRun get = Run({"--tls", "--cacert", certificates_->AuthorityFile()}, {"get", "-r", "tree"});
  ASSERT_EQ(get.status, 0) << get.err;
  const FileTree arrived = ReadTree(local_.Path() / "tree");
  EXPECT_TRUE(arrived == expected) << Describe(arrived);

  // Sends back the tree that was just downloaded, so the comparison with expected covers the round
  // trip.
  const CliRun put =
      Run({"--active", "--tls", "--cacert", certificates_->AuthorityFile()}, {"put", "-r", "tree", "back"});
  ASSERT_EQ(put.status, 0) << put.err;
  const FileTree sent = ReadTree(server_->Root() / "back");
  EXPECT_TRUE(sent == expected) << Describe(sent);
}

TEST_P(CliTlsTest, ARefusedCertificateExitsWithItsReasonAndFingerprintUntilPinned) {
  Start(certificates_->SelfSigned());
  if (HasFatalFailure() || IsSkipped()) {
    return;
  }
  const std::string fingerprint = TestCertificates::Fingerprint(certificates_->SelfSigned().Certificate);
  // Neither --cacert nor --pin is given, so nothing vouches for the self-signed certificate. The
  // run must end with status 3 and print nothing on standard output.
  const CliRun refused = Run({"--tls"}, {"pwd"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_TRUE(Contains(refused.err, "self-signed certificate")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, fingerprint)) << refused.err;
  EXPECT_EQ(refused.out, "");

  // The same fingerprint without its colons, 0A:1B becoming 0A1B, shows that --pin accepts the
  // plain form too.
  std::string bare;
  for (const char c : fingerprint) {
    if (c != ':') {
      bare += c;
    }
  }
  const CliRun pinned = Run({"--tls", "--pin", bare}, {"pwd"});
  EXPECT_EQ(pinned.status, 0) << pinned.err;
  EXPECT_EQ(pinned.out, "/\n");
}

// KindName supplies the end of each test's name, so it must return letters, digits or underscores,
// and a different text for each kind.
INSTANTIATE_TEST_SUITE_P(Servers, CliTlsTest,
                         ::testing::Values(FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib),
                         [](const auto& testCase) { return RealFtpServer::KindName(testCase.param); });

}  // namespace
