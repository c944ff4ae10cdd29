// A server written without a scheme: the window asks for TLS first and takes it where the server offers
// it; where it does not, a log-in with a name of the user's own waits for the user's leave to cross the
// network in the clear, and the answer may stand for the server from now on. "ftp://" is FTP in the clear
// as written, and a log-in through an FTP proxy asks for nothing. Against vsftpd with and without TLS,
// whose log shows what reached it, and the scripted server for the exact sequences.

#include <gtest/gtest.h>

#include <QFile>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "TestCertificates.h"
#include "WindowTestSupport.h"

namespace {

const QString kDeclinedClearText = QStringLiteral("Сервер не предлагает шифрование: подключение отменено.");
const QString kUnencrypted = QStringLiteral("Соединение не зашифровано");

// The place of the first trace line that begins with the text; the trace's size when there is none.
size_t TracePlace(const TWindowUnderTest& window, const std::string& lineStart) {
  const auto found = std::find_if(window.Trace.begin(), window.Trace.end(),
                                  [&](const std::string& line) { return line.rfind(lineStart, 0) == 0; });
  return static_cast<size_t>(found - window.Trace.begin());
}

bool Sent(const TWindowUnderTest& window, const std::string& command) {
  return TracePlace(window, "Sent : " + command) < window.Trace.size();
}

// vsftpd logs a command as: FTP command: Client "127.0.0.1", "USER alice"
size_t LogPlace(const std::string& log, const std::string& command) {
  return log.find(", \"" + command);
}

class DefaultEncryption : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  void Start(bool tls) {
    RealFtpServerOptions options;
    options.tls = tls;
    options.certificateFile = certificates_->Loopback().Certificate;
    options.keyFile = certificates_->Loopback().Key;
    options.logCommands = true;
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    server_->PutFile("file.txt", "either way");
    logStart_ = server_->CommandLog().size();
  }

  void Connect(TWindowUnderTest& window) const {
    window.FillIn(server_->Host(), server_->Port(), server_->User(), server_->Password());
    window.Click("connectbutton");
  }

  // What reached the server since it started.
  std::string Log() const { return server_->CommandLog().substr(logStart_); }
  QString Server() const { return "127.0.0.1:" + QString::number(server_->Port()); }

  static TestCertificates* certificates_;
  std::unique_ptr<RealFtpServer> server_;
  size_t logStart_ = 0;
};

TestCertificates* DefaultEncryption::certificates_ = nullptr;

TEST_F(DefaultEncryption, APlainNameConnectsOverTLSWhereTheServerOffersIt) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(true);
  TWindowUnderTest window;
  window.Form->IdFTP1.TLSCAFile = certificates_->AuthorityFile();
  Connect(window);
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Form->IdFTP1.TLSActive());
  EXPECT_EQ(window.Dialogs.Shown, 0);
  EXPECT_LT(TracePlace(window, "Sent : AUTH TLS"), TracePlace(window, "Sent : USER "));
  EXPECT_TRUE(Sent(window, "USER "));
  const std::string log = Log();
  EXPECT_LT(LogPlace(log, "AUTH TLS"), LogPlace(log, "USER ")) << log;
  EXPECT_NE(LogPlace(log, "USER "), std::string::npos) << log;
  const QString encrypted = QStringLiteral("Соединение зашифровано: ") +
                            QString::fromStdString(window.Form->IdFTP1.TLSProtocolVersion());
  EXPECT_TRUE(encrypted.contains(QStringLiteral(": TLSv1."))) << encrypted.toStdString();
  EXPECT_TRUE(window.Items("DebugListBox").contains(encrypted))
      << window.Items("DebugListBox").join("\n").toStdString();

  const QString target = window.Folder.Path() + QStringLiteral("/file.txt");
  window.Dialogs.SaveAnswers.push_back(target);
  window.DoubleClick(" file.txt");
  EXPECT_EQ(ReadLocal(target.toStdString()), "either way");
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_F(DefaultEncryption, ANamedLogInToAServerWithoutTLSWaitsForTheUsersLeave) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(false);
  TWindowUnderTest window;
  window.Dialogs.ClearTextAnswers = {{TClearTextAnswer::Cancel, false},
                                     {TClearTextAnswer::Connect, false},
                                     {TClearTextAnswer::Connect, true}};
  // Cancelled: the server never saw the log-in, and the status list says what happened; no box tells the
  // user what the user has just decided.
  Connect(window);
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(window.Dialogs.ClearTextQuestions, QStringList({Server()}));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window.Form->PanelText(1), kDeclinedClearText);
  EXPECT_EQ(window.Items("DebugListBox").last(), kDeclinedClearText);
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
  EXPECT_NE(LogPlace(Log(), "AUTH TLS"), std::string::npos) << Log();
  EXPECT_EQ(LogPlace(Log(), "USER "), std::string::npos) << Log();

  // Allowed once: connected and listed in the clear, and the status list says so.
  Connect(window);
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_FALSE(window.Form->IdFTP1.TLSActive());
  EXPECT_EQ(window.Listing().filter("file.txt").size(), 1);
  EXPECT_TRUE(window.Items("DebugListBox").contains(kUnencrypted));
  window.Click("connectbutton");

  // Allowed from now on: asked once more, then no more for this server, also after a new start.
  Connect(window);
  ASSERT_TRUE(window.Connected());
  window.Click("connectbutton");
  EXPECT_EQ(window.Dialogs.ClearTextQuestions.size(), 3);
  Connect(window);
  ASSERT_TRUE(window.Connected());
  window.Click("connectbutton");
  EXPECT_EQ(window.Dialogs.ClearTextQuestions.size(), 3);
  window.Restart();
  window.Dialogs.ClearTextQuestions.clear();
  Connect(window);
  EXPECT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Dialogs.ClearTextQuestions.isEmpty());
}

// ---- Exact sequences, against the scripted server ----

ScriptedServer& ScriptRefusedTLS(ScriptedServer& server) {
  return server.Reply("220 Plain only").ExpectAndReply("AUTH TLS", "502 Command not implemented");
}

ScriptedServer& ScriptLogInAs(ScriptedServer& server, const std::string& user, const std::string& password) {
  return server.ExpectAndReply("USER " + user, "331 Password required")
      .ExpectAndReply("PASS " + password, "230 Logged in")
      .ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
}

const std::vector<std::string> kOneFileListing = {
    "-rw-r--r--    1 0        0               5 Dec 17 03:00 a.txt"};

TEST(DefaultEncryptionScripted, AnAnonymousLogInGoesOnInTheClearWithoutAQuestion) {
  for (const char* user : {"anonymous", "ftp", "Anonymous"}) {
    SCOPED_TRACE(user);
    ScriptedServer server;
    ScriptPwdAndList(ScriptLogInAs(ScriptRefusedTLS(server), user, "guest@"), "/", kOneFileListing);
    server.Start();
    TWindowUnderTest window;
    window.FillIn(server.Address(), server.Port(), user, "guest@");
    window.Click("connectbutton");
    ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
    EXPECT_EQ(window.Dialogs.Shown, 0);
    EXPECT_TRUE(window.Items("DebugListBox").contains(kUnencrypted));
    EXPECT_TRUE(server.Completed());
  }
}

TEST(DefaultEncryptionScripted, FtpWrittenBeforeTheServerIsFtpInTheClearOnThePortWrittenThere) {
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogin(server), "/", kOneFileListing);
  server.Start();
  TWindowUnderTest window;
  const std::string port = std::to_string(server.Port());
  window.FillIn(PlainFtp(server.Address()) + ":" + port, 21, kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_FALSE(Sent(window, "AUTH"));
  EXPECT_EQ(window.Dialogs.Shown, 0);
  EXPECT_EQ(window.Combo("FTPPortEdit")->currentText(), QString::fromStdString(port));
  EXPECT_TRUE(window.Items("DebugListBox").contains(kUnencrypted));
  EXPECT_TRUE(server.Completed());
}

TEST(DefaultEncryptionScripted, ALogInThroughAnFtpProxyAsksForNoTLS) {
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogInAs(server.Reply("220 Proxy ready"), "alice@127.0.0.1", kScriptPassword), "/",
                   kOneFileListing);
  server.Start();
  TWindowUnderTest window;
  window.Form->IdFTP1.ProxySettings().ProxyType = fpcmUserSite;
  window.FillIn(server.Address(), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window.Dialogs.Shown, 0);
  EXPECT_TRUE(server.Completed());
}

struct RememberedCase {
  const char* name;
  const char* value;  // as the file holds it, written by hand
  bool asked;
  bool connects;
};

class RememberedClearTextAnswer : public ::testing::TestWithParam<RememberedCase> {};

TEST_P(RememberedClearTextAnswer, StandsForTheServerOrIsAskedAgain) {
  ScriptedServer server;
  ScriptRefusedTLS(server);
  if (GetParam().connects) {
    ScriptPwdAndList(ScriptLogInAs(server, kScriptUser, kScriptPassword), "/", kOneFileListing);
  } else {
    server.ExpectClose();
  }
  server.Start();
  TWindowUnderTest window;
  QFile file(window.Folder.Path() + QStringLiteral("/clear-text-servers.ini"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QStringLiteral("[127.0.0.1|%1]\nAnswer=%2\n").arg(server.Port()).arg(GetParam().value).toUtf8());
  file.close();
  window.FillIn(server.Address(), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  EXPECT_EQ(window.Connected(), GetParam().connects);
  EXPECT_EQ(window.Dialogs.ClearTextQuestions.size(), GetParam().asked ? 1 : 0);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  if (!GetParam().connects) {
    EXPECT_EQ(window.Form->PanelText(1), kDeclinedClearText);
  }
  EXPECT_TRUE(server.Completed());
}

INSTANTIATE_TEST_SUITE_P(Window, RememberedClearTextAnswer,
                         ::testing::Values(RememberedCase{"Connect", "connect", false, true},
                                           RememberedCase{"Cancel", "Cancel", false, false},
                                           // No answer the window wrote: the question comes again.
                                           RememberedCase{"NoAnswer", "maybe", true, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
