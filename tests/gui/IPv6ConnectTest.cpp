// The server field over IPv6: "::1", "[::1]" and "[::1]:PORT" (whose port then fills the port field),
// after "ftp://" and "ftpes://", against real servers listening on ::1 alone; text that no such form reads
// (an open bracket, brackets around no IPv6 address) goes to the look-up as it stands and fails there, before
// anything is sent.

#include <gtest/gtest.h>

#include <QFile>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>

#include "RealFtpServer.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "WindowTestSupport.h"

namespace {

bool SentAnything(const TWindowUnderTest& window) {
  return std::any_of(window.Trace.begin(), window.Trace.end(),
                     [](const std::string& line) { return line.rfind("Sent", 0) == 0; });
}

bool SentPrefix(const TWindowUnderTest& window, const std::string& prefix) {
  return std::any_of(window.Trace.begin(), window.Trace.end(),
                     [&prefix](const std::string& line) { return line.rfind("Sent : " + prefix, 0) == 0; });
}

// Types the texts into the fields; "PORT" in either stands for port.
void FillIn(const TWindowUnderTest& window, const QString& server, const QString& portField, int port,
            const RealFtpServer* login = nullptr) {
  const QString number = QString::number(port);
  window.Type("FTPServerEdit", QString(server).replace(QStringLiteral("PORT"), number));
  window.Type("FTPPortEdit", QString(portField).replace(QStringLiteral("PORT"), number));
  if (login != nullptr) {
    window.Type("UserIDEdit", QString::fromStdString(login->User()));
    window.Type("PasswordEdit", QString::fromStdString(login->Password()));
  }
}

struct FormCase {
  const char* name;
  const char* server;
  const char* portField;
};

class IPv6ServerField : public ::testing::TestWithParam<FormCase> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_IPV6_LOOPBACK();
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Pyftpdlib);
    server_ = RealFtpServer::Start(FtpServerKind::Pyftpdlib, RealFtpServerOptions{.ipv6 = true});
    server_->PutFile("hello.txt", "hello");
  }

  std::unique_ptr<RealFtpServer> server_;
};

TEST_P(IPv6ServerField, ConnectsListsAndKeepsThePortInThePortField) {
  const QString port = QString::number(server_->Port());
  TWindowUnderTest window;
  FillIn(window, QString::fromUtf8(GetParam().server), QString::fromUtf8(GetParam().portField),
         server_->Port(), server_.get());
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window.Form->IdFTP1.Host, "::1");
  EXPECT_EQ(window.Combo("FTPPortEdit")->currentText(), port);
  EXPECT_EQ(window.Listing().filter("hello.txt").size(), 1) << window.Listing().join("\n").toStdString();
  EXPECT_TRUE(window.Items("DebugListBox").contains("Connecting to ::1."));
  // The window starts in active mode: over IPv6 that is EPRT, never PORT.
  EXPECT_TRUE(SentPrefix(window, "EPRT |2|::1|"));
  EXPECT_FALSE(SentPrefix(window, "PORT"));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();

  // The port used is the one saved: the next start connects with it as it is.
  window.Click("connectbutton");
  ASSERT_TRUE(window.Form->close());
  window.Restart();
  EXPECT_EQ(window.Combo("FTPPortEdit")->currentText(), port);
  window.Type("PasswordEdit", QString::fromStdString(server_->Password()));
  window.Click("connectbutton");
  EXPECT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Window, IPv6ServerField,
    ::testing::Values(FormCase{"Bare", "ftp://::1", "PORT"}, FormCase{"InBrackets", "ftp://[::1]", "PORT"},
                      FormCase{"InBracketsWithPort", "ftp://[::1]:PORT", "21"},
                      // The port field's text is not even converted then.
                      FormCase{"PortBesideAWordInThePortField", "ftp://[::1]:PORT", "Порт"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct RefusedCase {
  const char* name;
  const char* server;
};

class IPv6RefusedForm : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(IPv6RefusedForm, FailsAtTheLookUpAndSendsNothing) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  ScriptedServer server("::1");
  server.Start();
  TWindowUnderTest window;
  const QString text = QString::fromUtf8(GetParam().server);
  FillIn(window, text, QStringLiteral("PORT"), server.Port());
  window.Click("connectbutton");
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Socket Error # 11001\r\nHost not found."}));
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(window.Form->IdFTP1.Host, text.toStdString());
  // A port in refused text is no port: the port field keeps its own.
  EXPECT_EQ(window.Combo("FTPPortEdit")->currentText(), QString::number(server.Port()));
  EXPECT_EQ(server.ConnectionsAccepted(), 0);
  EXPECT_FALSE(SentAnything(window));
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
}

INSTANTIATE_TEST_SUITE_P(Window, IPv6RefusedForm,
                         ::testing::Values(RefusedCase{"BracketNotClosed", "[::1"},
                                           RefusedCase{"TextAfterTheBracket", "[::1]x"},
                                           RefusedCase{"NameInBrackets", "[localhost]:2121"},
                                           RefusedCase{"DottedQuadInBrackets", "[127.0.0.1]"}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(IPv6EncryptedSession, TheCertificateQuestionShowsTheAddressInBracketsAndTrustIsKept) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  TestCertificates certificates;
  RealFtpServerOptions options;
  options.tls = true;
  options.certificateFile = certificates.SelfSigned().Certificate;
  options.keyFile = certificates.SelfSigned().Key;
  options.ipv6 = true;
  const std::unique_ptr<RealFtpServer> server = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
  const QString port = QString::number(server->Port());

  TWindowUnderTest window;
  window.Dialogs.CertificateAnswers = {TCertificateAnswer::TrustAlways};
  FillIn(window, QStringLiteral("ftpes://[::1]:PORT"), QStringLiteral("21"), server->Port(), server.get());
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Form->IdFTP1.TLSActive());
  ASSERT_EQ(window.Dialogs.CertificateQuestions.size(), 1);
  EXPECT_TRUE(window.Dialogs.CertificateQuestions[0].startsWith("[::1]:" + port + " | "))
      << window.Dialogs.CertificateQuestions[0].toStdString();
  window.Click("connectbutton");
  // Kept without brackets: the settings file would end the section's name at the first "]".
  QFile trusted(window.Folder.Path() + QStringLiteral("/trusted-certificates.ini"));
  ASSERT_TRUE(trusted.open(QIODevice::ReadOnly));
  EXPECT_TRUE(trusted.readAll().contains(("[::1|" + port + "]").toUtf8()));

  // Trusted for the address and port, however the field writes them.
  window.Restart();
  window.Dialogs.CertificateQuestions.clear();
  FillIn(window, QStringLiteral("ftpes://::1"), QStringLiteral("PORT"), server->Port(), server.get());
  window.Click("connectbutton");
  EXPECT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Dialogs.CertificateQuestions.isEmpty());
}

}  // namespace
