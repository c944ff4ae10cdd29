// FTP over TLS from the window, required ("ftpes://" in the server field) or taken where the server
// offers it (a server written without a scheme), with the question about a certificate the checks
// refused, against vsftpd forcing TLS with a self-signed certificate; and the window's own words for
// what ends a connect over TLS, against the scripted server and a TLS stub.

#include <gtest/gtest.h>

#include <QFile>

#include "RealFtpServer.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "TlsStubServer.h"
#include "WindowTestSupport.h"

namespace {

// The scheme written before the server's address.
class EncryptedSession : public ::testing::TestWithParam<const char*> {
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
    window.FillIn(GetParam() + server_->Host(), server_->Port(), server_->User(), server_->Password());
    window.Click("connectbutton");
  }

  static bool SentUser(const TWindowUnderTest& window) {
    return std::any_of(window.Trace.begin(), window.Trace.end(),
                       [](const std::string& line) { return line.rfind("Sent : USER", 0) == 0; });
  }

  TestCertificates certificates_;
  std::unique_ptr<RealFtpServer> server_;
};

TEST_P(EncryptedSession, AnUnknownCertificateIsPutToTheUserAndRememberedOnlyWhenAsked) {
  const std::string fingerprint = TestCertificates::Fingerprint(certificates_.SelfSigned().Certificate);
  TWindowUnderTest window;
  window.Dialogs.CertificateAnswers = {TCertificateAnswer::Cancel, TCertificateAnswer::TrustOnce,
                                       TCertificateAnswer::TrustAlways};
  // Cancelled: the log-in never left the machine, and the status list says so; no box tells the user
  // what the user has just decided. The question gives the reason in the window's words.
  Connect(window);
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(window.Dialogs.CertificateQuestions,
            QStringList({"127.0.0.1:" + QString::number(server_->Port()) +
                         " | сертификат самоподписанный: его не заверил ни один известный удостоверяющий "
                         "центр | " +
                         QString::fromStdString(fingerprint)}));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window.Form->PanelText(1), "Сертификат сервера не принят.");
  EXPECT_EQ(window.Items("DebugListBox").last(), "Сертификат сервера не принят.");
  EXPECT_FALSE(SentUser(window));
  EXPECT_TRUE(window.Dialogs.ClearTextQuestions.isEmpty());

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

TlsStubServer::TOptions FtpStub(const TestCertificates::TPair& pair) {
  TlsStubServer::TOptions options;
  options.CertificateFile = pair.Certificate;
  options.KeyFile = pair.Key;
  options.FtpPrelude = true;
  return options;
}

TEST(EncryptedSessionFailures, ShowTheirBoxInTheWindowsWords) {
  {
    SCOPED_TRACE("TLS required, and refused");
    ScriptedServer server;
    server.Reply("220 Plain only").ExpectAndReply("AUTH TLS", "502 Command not implemented").ExpectClose();
    server.Start();
    TWindowUnderTest window;
    window.FillIn("ftpes://" + server.Address(), server.Port(), "alice", "secret");
    window.Click("connectbutton");
    EXPECT_EQ(window.ErrorBoxes.Texts,
              QStringList({"Сервер не предлагает шифрование (FTP через TLS): на AUTH TLS он ответил «502 "
                           "Command not implemented». Соединение не установлено."}));
    EXPECT_TRUE(server.Completed());
  }
  {
    SCOPED_TRACE("bytes in the clear after the server agreed");
    TestCertificates certificates;
    TlsStubServer::TOptions options = FtpStub(certificates.Loopback());
    options.ClearAfterAcceptance = "230 Logged in.\r\n";
    TlsStubServer server(options);
    TWindowUnderTest window;
    window.FillIn("127.0.0.1", server.Port(), "alice", "secret");
    window.Click("connectbutton");
    ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
    EXPECT_TRUE(window.ErrorBoxes.Texts[0].startsWith("Защищённое соединение не установлено: "))
        << window.ErrorBoxes.Texts[0].toStdString();
    EXPECT_FALSE(window.Connected());
  }
}

TEST(EncryptedSessionFailures, APinSpoiltInTheFileIsAskedAboutAgain) {
  TestCertificates certificates;
  TlsStubServer server(FtpStub(certificates.SelfSigned()));
  TWindowUnderTest window;
  QFile file(window.Folder.Path() + QStringLiteral("/trusted-certificates.ini"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("[127.0.0.1|%1]\nSHA-256=12:34\n").arg(server.Port()).toUtf8());
  file.close();
  window.FillIn("ftpes://127.0.0.1", server.Port(), "alice", "secret");
  window.Click("connectbutton");
  EXPECT_EQ(window.Dialogs.CertificateQuestions.size(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, EncryptedSession, ::testing::Values("ftpes://", ""),
                         [](const auto& caseInfo) {
                           return std::string(*caseInfo.param == '\0' ? "WhenOffered" : "Required");
                         });

}  // namespace
