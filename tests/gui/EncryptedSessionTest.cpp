// "ftpes://" in the server field: FTP over TLS from the window, with the question about a certificate
// the checks refused, against vsftpd forcing TLS with a self-signed certificate.

#include <gtest/gtest.h>

#include <QFile>

#include "RealFtpServer.h"
#include "TestCertificates.h"
#include "WindowTestSupport.h"

namespace {

class EncryptedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    RealFtpServerOptions options;
    options.tls = true;
    options.certificateFile = certificates_.SelfSigned().Certificate;
    options.keyFile = certificates_.SelfSigned().Key;
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    server_->PutFile("secret.txt", "over TLS");
  }

  void Connect(TWindowUnderTest& window) const {
    window.FillIn("ftpes://" + server_->Host(), server_->Port(), server_->User(), server_->Password());
    window.Click("connectbutton");
  }

  static bool SentUser(const TWindowUnderTest& window) {
    return std::any_of(window.Trace.begin(), window.Trace.end(),
                       [](const std::string& line) { return line.rfind("Sent : USER", 0) == 0; });
  }

  TestCertificates certificates_;
  std::unique_ptr<RealFtpServer> server_;
};

TEST_F(EncryptedSession, AnUnknownCertificateIsPutToTheUserAndRememberedOnlyWhenAsked) {
  const std::string fingerprint = TestCertificates::Fingerprint(certificates_.SelfSigned().Certificate);
  TWindowUnderTest window;
  window.Dialogs.CertificateAnswers = {TCertificateAnswer::Cancel, TCertificateAnswer::TrustOnce,
                                       TCertificateAnswer::TrustAlways};
  // Cancelled: the refusal in the box, and the log-in never left the machine.
  Connect(window);
  EXPECT_FALSE(window.Connected());
  ASSERT_EQ(window.Dialogs.CertificateQuestions.size(), 1);
  EXPECT_TRUE(
      window.Dialogs.CertificateQuestions[0].startsWith("127.0.0.1:" + QString::number(server_->Port())));
  EXPECT_TRUE(window.Dialogs.CertificateQuestions[0].endsWith(QString::fromStdString(fingerprint)));
  ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts[0].contains(QString::fromStdString(fingerprint)));
  EXPECT_FALSE(SentUser(window));

  // Trusted once: connected and listed over TLS, nothing remembered.
  Connect(window);
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Form->IdFTP1.TLSActive());
  EXPECT_EQ(window.Listing().filter("secret.txt").size(), 1);
  window.Click("connectbutton");
  Connect(window);
  EXPECT_EQ(window.Dialogs.CertificateQuestions.size(), 3);
  ASSERT_TRUE(window.Connected());
  window.Click("connectbutton");

  // Trusted from now on: the next start connects without a question.
  window.Restart();
  window.Dialogs.CertificateQuestions.clear();
  Connect(window);
  EXPECT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Dialogs.CertificateQuestions.isEmpty());
}

}  // namespace
