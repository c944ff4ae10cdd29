// The window over a connection that drops: vsftpd ending idle sessions (also over TLS, with the
// certificate accepted once), the relay cutting vsftpd's and sshd's connections in the middle of a
// transfer, and the scripted server for exact sequences: a reset or silent data connection taken up
// with REST on a new connection, what is never tried again (a refusal, the user's abort, the user's
// disconnect), and a reconnect that fails.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "Gauge.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "RealSshServer.h"
#include "ScriptedSession.h"
#include "TcpRelay.h"
#include "TestCertificates.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

const QString kReconnecting = QStringLiteral("Соединение потеряно. Повторное подключение...");
constexpr int64_t kFileSize = 8 * 1024 * 1024;
// 40 % of the file.
constexpr int64_t kCutAt = kFileSize * 2 / 5;
// Short pauses before a retry keep the tests quick; the window's own pause is three seconds.
constexpr int kTestRetryDelayMs = 100;

QStringList Retries(const TWindowUnderTest& window) {
  return window.Items("DebugListBox").filter(QRegularExpression(QStringLiteral("^Повтор ")));
}

// The idle wait of a user reading elsewhere; the window's events go on meanwhile.
void StayIdle(std::chrono::milliseconds wait) {
  QTest::qWait(static_cast<int>(wait.count()));
}

// The window in passive mode, so that data connections pass the relay too.
void ConnectPassive(TWindowUnderTest& window, const std::string& host, int port,
                    const RealFtpServer& server) {
  window.FillIn(PlainFtp(host), port, server.User(), server.Password());
  // The same box copies the proxy port, which must then be a number.
  window.Type("ComboBox8", "0");
  window.Click("UsePassive");
  window.Click("connectbutton");
}

// ---- vsftpd ----

// The window in passive mode against vsftpd, directly or through the relay.
class ReconnectingWindow : public ::testing::Test {
 protected:
  void StartServer(RealFtpServerOptions options, bool relayed) {
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
    if (relayed) {
      relay_ = std::make_unique<TcpRelay>(server_->Host(), server_->Port(), TcpRelay::Protocol::PassiveFtp);
    }
  }

  void Connect() {
    ASSERT_TRUE(local_.isValid());
    window_.Form->Keeper().SetRetryDelayMs(kTestRetryDelayMs);
    if (relay_) {
      ConnectPassive(window_, relay_->Host(), relay_->Port(), *server_);
    } else {
      ConnectPassive(window_, server_->Host(), server_->Port(), *server_);
    }
    ASSERT_TRUE(window_.Connected()) << Boxes(window_);
  }

  QString LocalPath(const char* name) const { return local_.filePath(QString::fromLatin1(name)); }

  void Download(const char* name, const QString& target) {
    window_.Dialogs.SaveAnswers.push_back(target);
    window_.Select(QStringLiteral(" ") + QString::fromLatin1(name));
    window_.Click("SpeedButton3");
  }

  void Upload(const QString& path) {
    window_.Dialogs.OpenAnswers.push_back({path});
    window_.Click("SpeedButton10");
    window_.Click("SpeedButton9");
    window_.Click("Uploadbutton");
  }

  std::unique_ptr<RealFtpServer> server_;
  std::unique_ptr<TcpRelay> relay_;
  TWindowUnderTest window_;
  QTemporaryDir local_;
};

TEST_F(ReconnectingWindow, EachActionAfterTheIdleLimitReconnectsInTheDirectoryShownAndGoesOn) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const std::string down = RandomBytes(300000, 1);
  const std::string up = RandomBytes(200000, 2);
  const auto idle = [] { StayIdle(std::chrono::seconds(4)); };
  StartServer({.idleSessionTimeoutSeconds = 2}, false);
  server_->PutFile("dir/sub/down.bin", down);
  server_->MakeDirectory("dir/other");
  window_.Type("CurrentDirEdit", "/dir");
  Connect();
  WriteLocalFile(LocalPath("up.bin"), up);

  idle();
  window_.DoubleClick(" sub");
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/dir/sub");
  EXPECT_EQ(window_.Listing().filter(" down.bin").size(), 1);
  // The reconnect's texts, then those of any connect.
  const QStringList status = window_.Items("DebugListBox");
  const qsizetype reconnect = status.indexOf(kReconnecting);
  ASSERT_GE(reconnect, 0) << status.join("\n").toStdString();
  EXPECT_TRUE(status.mid(reconnect).contains("Connected.")) << status.join("\n").toStdString();
  EXPECT_TRUE(status.mid(reconnect).contains("Connection established")) << status.join("\n").toStdString();

  idle();
  Download("down.bin", LocalPath("down.bin"));
  EXPECT_TRUE(ReadLocal(LocalPath("down.bin").toStdString()) == down);

  idle();
  Upload(LocalPath("up.bin"));
  EXPECT_TRUE(server_->ReadFile("dir/sub/up.bin") == up);

  idle();
  window_.Click("backbutton");
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/dir");
  EXPECT_EQ(window_.Listing().filter(" other").size(), 1);

  idle();
  window_.Dialogs.InputAnswers.push_back("made");
  window_.Click("createdirbutton");
  EXPECT_TRUE(fs::is_directory(server_->Root() / "dir/made"));

  EXPECT_EQ(window_.Items("DebugListBox").count(kReconnecting), 5);
  EXPECT_TRUE(Retries(window_).isEmpty());
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  EXPECT_EQ(window_.Find<QToolButton>("connectbutton")->toolTip(), "Отключиться");
}

TEST_F(ReconnectingWindow, DownloadCutAt40PercentGoesOnWithRestAndArrivesWhole) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const std::string content = RandomBytes(kFileSize, 3);
  StartServer({.logCommands = true}, true);
  server_->PutFile("big.bin", content);
  Connect();
  relay_->CutAfter(kCutAt);

  Download("big.bin", LocalPath("big.bin"));

  EXPECT_TRUE(ReadLocal(LocalPath("big.bin").toStdString()) == content);
  EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin"}));
  EXPECT_EQ(Retries(window_), QStringList({"Повтор 1 из 2: big.bin"}));
  EXPECT_EQ(relay_->Cuts(), 1);
  EXPECT_EQ(server_->TimesLogged("REST " + std::to_string(kCutAt)), 1) << server_->CommandLog();
  EXPECT_EQ(server_->TimesLogged("RETR big.bin"), 2);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  // The view of the transfer ended once, as for a transfer that never broke.
  EXPECT_FALSE(window_.Form->TransferActive);
  EXPECT_EQ(window_.Find<TGauge>("ProgressBar1")->Progress(), 0);
  EXPECT_FALSE(window_.Find<QToolButton>("AbortButton")->isVisible());
}

TEST_F(ReconnectingWindow, UploadCutAt40PercentGoesOnFromTheServersSizeAndArrivesWhole) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const std::string content = RandomBytes(kFileSize, 4);
  StartServer({.logCommands = true}, true);
  Connect();
  WriteLocalFile(LocalPath("big.bin"), content);
  relay_->CutAfter(kCutAt);

  Upload(LocalPath("big.bin"));

  EXPECT_TRUE(server_->ReadFile("big.bin") == content);
  EXPECT_EQ(Retries(window_), QStringList({"Повтор 1 из 2: big.bin"}));
  EXPECT_EQ(server_->TimesLogged("STOR big.bin"), 1);
  EXPECT_EQ(server_->TimesLogged("APPE big.bin"), 1);
  EXPECT_EQ(server_->TimesLogged("213 " + std::to_string(kCutAt)), 1) << server_->CommandLog();
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  EXPECT_EQ(window_.Form->PanelText(2), "big.bin");
  EXPECT_EQ(window_.Listing().filter(" big.bin").size(), 1);
}

TEST_F(ReconnectingWindow, ThreeCutsInARowOutlastTwoRetriesAndTheWindowGoesOn) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  StartServer({}, true);
  server_->PutFile("big.bin", RandomBytes(kFileSize, 5));
  server_->MakeDirectory("pub");
  Connect();
  relay_->CutAfter(1024 * 1024, 3);

  Download("big.bin", LocalPath("big.bin"));

  EXPECT_EQ(Retries(window_), QStringList({"Повтор 1 из 2: big.bin", "Повтор 2 из 2: big.bin"}));
  EXPECT_EQ(relay_->Cuts(), 3);
  EXPECT_EQ(window_.ErrorBoxes.Texts.size(), 1) << Boxes(window_);
  EXPECT_TRUE(window_.Form->PanelText(1).startsWith(QStringLiteral("Ошибка: ")));
  // Nothing of the broken download stays behind.
  EXPECT_TRUE(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_FALSE(window_.Find<QToolButton>("AbortButton")->isVisible());

  EXPECT_TRUE(window_.Connected());
  window_.DoubleClick(" pub");
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window_.ErrorBoxes.Texts.size(), 1) << Boxes(window_);
}

TEST_F(ReconnectingWindow, AFolderDownloadGoesOnAfterAFileThatNeededARetry) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"tree/a.bin", RandomBytes(100000, 6)},
      {"tree/big.bin", RandomBytes(kFileSize, 7)},
      {"tree/sub/c.bin", RandomBytes(200000, 8)},
  };
  StartServer({}, true);
  for (const auto& [path, bytes] : files) {
    server_->PutFile(path, bytes);
  }
  Connect();
  // Listings pass the relay too: the cut is set once the files move, and falls in the large one.
  TEventPump pump;
  bool cutSet = false;
  window_.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!cutSet && window_.Form->PanelText(2).startsWith(QStringLiteral("1 из 3: "))) {
      cutSet = true;
      relay_->CutAfter(kCutAt);
    }
    pump(processAll);
  };
  window_.Dialogs.FolderAnswers.push_back(local_.path());
  window_.Select(" tree");
  window_.Click("SpeedButton3");
  window_.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };

  ASSERT_TRUE(cutSet);
  for (const auto& [path, bytes] : files) {
    EXPECT_TRUE(ReadLocal(LocalPath(path.c_str()).toStdString()) == bytes) << path;
  }
  EXPECT_EQ(Retries(window_), QStringList({"Повтор 1 из 2: big.bin"}));
  EXPECT_EQ(relay_->Cuts(), 1);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  EXPECT_EQ(window_.Form->PanelText(1), "Выполнено.");
}

TEST(ReconnectingWindowOverTLS, AnIdleSessionIsOpenedAgainOverTLSWithoutASecondQuestion) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const TestCertificates certificates;
  RealFtpServerOptions options;
  options.tls = true;
  options.certificateFile = certificates.SelfSigned().Certificate;
  options.keyFile = certificates.SelfSigned().Key;
  options.idleSessionTimeoutSeconds = 2;
  const std::unique_ptr<RealFtpServer> server = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
  server->MakeDirectory("pub");
  TWindowUnderTest window;
  window.Dialogs.CertificateAnswers = {TCertificateAnswer::TrustOnce};
  // Written without a scheme: TLS where the server offers it.
  window.FillIn(server->Host(), server->Port(), server->User(), server->Password());
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << Boxes(window);

  StayIdle(std::chrono::seconds(4));
  window.DoubleClick(" pub");

  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window.Dialogs.CertificateQuestions.size(), 1);
  EXPECT_TRUE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_TRUE(window.Form->IdFTP1.TLSActive());
  // The first connect asked about the certificate and tried again with it; the reconnect did not ask.
  EXPECT_EQ(std::count_if(window.Trace.begin(), window.Trace.end(),
                          [](const std::string& line) { return line.starts_with("Sent : AUTH TLS"); }),
            3);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

// ---- sshd ----

TEST(ReconnectingSftpWindow, DownloadCutByTheRelayGoesOnAndArrivesWhole) {
  QUORVEL_REQUIRE_SSHD();
  QTemporaryDir home;
  QTemporaryDir local;
  ASSERT_TRUE(home.isValid() && local.isValid());
  // No known_hosts and no agent of the machine take part.
  const std::unique_ptr<RealSshServer> server = RealSshServer::Start();
  const char* previousHome = std::getenv("HOME");
  const std::string savedHome = previousHome != nullptr ? previousHome : "";
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  unsetenv("SSH_AUTH_SOCK");
  {
    const std::string content = RandomBytes(kFileSize, 9);
    server->PutFile("big.bin", content);
    TcpRelay relay(server->Host(), server->Port(), TcpRelay::Protocol::Plain);
    TWindowUnderTest window;
    window.Form->IdSFTP1.KeyFiles.clear();
    window.Form->IdSFTP1.ReadTimeout = 20000;
    window.Form->Keeper().SetRetryDelayMs(kTestRetryDelayMs);
    window.Dialogs.HostKeyAnswers = {TCertificateAnswer::TrustOnce};
    window.FillIn("sftp://" + relay.Host() + ":" + std::to_string(relay.Port()), 21, server->User(),
                  server->Password());
    window.Click("connectbutton");
    ASSERT_TRUE(window.Connected()) << Boxes(window);
    relay.CutAfter(3 * 1024 * 1024);

    const QString target = local.filePath("big.bin");
    window.Dialogs.SaveAnswers.push_back(target);
    window.Select(" big.bin");
    window.Click("SpeedButton3");

    EXPECT_TRUE(ReadLocal(target.toStdString()) == content);
    EXPECT_EQ(Retries(window), QStringList({"Повтор 1 из 2: big.bin"}));
    EXPECT_EQ(relay.Cuts(), 1);
    // The connect that found the key unknown, the one that trusted it, and the reconnect, for which
    // the key trusted once holds.
    EXPECT_EQ(relay.ConnectionsAccepted(), 3);
    EXPECT_EQ(window.Dialogs.HostKeyQuestions.size(), 1);
    EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
  }
  setenv("HOME", savedHome.c_str(), 1);
}

// ---- The scripted server ----

const std::vector<std::string> kListing = {
    "-rw-r--r--    1 1001     1001         8000 Dec 17 03:00 hello.txt",
};

// Whole blocks of the window's 1024 bytes: a wait that ends at the stall limit keeps what it has
// taken in of a block that never filled, and the download goes on from the last block written.
constexpr size_t kArrived = 3 * 1024;

// Log-in, the start directory "/" and its listing, in active mode as the window starts.
ScriptedServer& ScriptConnect(ScriptedServer& server) {
  return ScriptPwdAndList(ScriptLogin(server), "/", kListing);
}

// The window connected to the scripted server, with the pause before a retry shortened.
void ConnectScripted(TWindowUnderTest& window, ScriptedServer& server) {
  window.Form->Keeper().SetRetryDelayMs(kTestRetryDelayMs);
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << Boxes(window);
}

// How a download of hello.txt breaks once its first kArrived bytes have been sent.
struct BrokenDownloadCase {
  const char* name;
  // The settings file before the window starts; empty: none.
  const char* settings;
  std::function<void(ScriptedServer&)> breakDownload;
};

class BrokenDownload : public ::testing::TestWithParam<BrokenDownloadCase> {};

TEST_P(BrokenDownload, GoesOnWithRestOnANewConnectionAndArrivesWhole) {
  const std::string data = RandomBytes(8000, 12);
  ScriptedServer server;
  ScriptConnect(server).ExpectAndReply("SIZE hello.txt", "213 8000");
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
  server.SendData(data.substr(0, kArrived));
  GetParam().breakDownload(server);
  server.NextConnection(30000);
  // The new session enters the directory shown, asks whether it may resume, and resumes.
  ScriptLogin(server).ExpectAndReply("CWD /", "250 Ok");
  server.ExpectAndReply("REST 1", "350 Ok").ExpectAndReply("REST 0", "350 Ok");
  server.ExpectPort()
      .Reply("200 PORT ok")
      .ExpectAndReply("REST " + std::to_string(kArrived), "350 Restarting");
  server.ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
  server.SendData(data.substr(kArrived)).CloseData().Reply("226 Transfer complete");
  server.Start();
  TWindowUnderTest window;
  if (*GetParam().settings != '\0') {
    QFile settings(window.Folder.SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(GetParam().settings);
    settings.close();
    window.Restart();
  }
  ConnectScripted(window, server);
  QTemporaryDir local;
  const QString target = local.filePath("hello.txt");
  window.Dialogs.SaveAnswers.push_back(target);

  window.DoubleClick(" hello.txt");

  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(ReadLocal(target.toStdString()), data);
  EXPECT_EQ(Retries(window), QStringList({"Повтор 1 из 2: hello.txt"}));
  EXPECT_TRUE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
  EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->Progress(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, BrokenDownload,
    ::testing::Values(
        BrokenDownloadCase{"ClosedWithoutAFinalReply", "",
                           [](ScriptedServer& s) { s.CloseData().CloseControl(); }},
        BrokenDownloadCase{
            "ServerClosing", "",
            [](ScriptedServer& s) {
              s.CloseData().Reply("421 Service not available, closing control connection.").CloseControl();
            }},
        // Nothing more comes: the stall limit of the settings file ends the wait.
        BrokenDownloadCase{"ServerFallsSilent", "[SETTINGS]\r\nTimeout=2\r\n", [](ScriptedServer&) {}}),
    [](const ::testing::TestParamInfo<BrokenDownloadCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(StallLimit, IsTheSettingsFilesTimeoutInSecondsOrSixtyAndZeroSwitchesItOff) {
  struct Case {
    const char* value;  // nullptr: no key
    int milliseconds;
  };
  const Case cases[] = {{nullptr, 60000}, {"2", 2000},   {"0", 0},
                        {" 90 ", 90000},  {"-5", 60000}, {"soon", 60000}};
  TWindowUnderTest window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(none)");
    QFile::remove(window.Folder.SettingsFile());
    if (c.value != nullptr) {
      window.Form->ini.WriteSetting(QStringLiteral("SETTINGS"), QStringLiteral("Timeout"),
                                    QString::fromLatin1(c.value));
    }
    window.Restart();
    EXPECT_EQ(window.Form->IdFTP1.DataTimeout, c.milliseconds);
    EXPECT_EQ(window.Form->IdSFTP1.ReadTimeout, c.milliseconds);
  }
}

TEST(NeverTriedAgain, ARefusedDownloadSendsOneRetrAndShowsTheBox) {
  ScriptedServer server;
  ScriptConnect(server).ExpectAndReply("SIZE hello.txt", "550 hello.txt: No such file.");
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR hello.txt", "550 hello.txt: No such file.");
  server.ExpectAndReply("NOOP", "200 Nothing sent before this");
  server.Start();
  TWindowUnderTest window;
  ConnectScripted(window, server);
  QTemporaryDir local;
  window.Dialogs.SaveAnswers.push_back(local.filePath("hello.txt"));

  window.DoubleClick(" hello.txt");
  window.Form->IdFTP1.SendRawCommand("NOOP");

  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"hello.txt: No such file."}));
  EXPECT_TRUE(Retries(window).isEmpty());
  EXPECT_FALSE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

TEST(NeverTriedAgain, ADownloadTheUserAbortedKeepsWhatArrived) {
  ScriptedServer server;
  ScriptConnect(server).ExpectAndReply("SIZE hello.txt", "213 8388608");
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
  server.SendDataRepeated('d', 8 * 1024 * 1024).PeerMayClose().CloseData();
  server.Expect("ABOR").Reply("426 Transfer aborted").Reply("226 Abort successful");
  server.ExpectAndReply("NOOP", "200 Nothing sent before this");
  server.Start();
  TWindowUnderTest window;
  ConnectScripted(window, server);
  QTemporaryDir local;
  const QString target = local.filePath("hello.txt");
  window.Dialogs.SaveAnswers.push_back(target);
  TEventPump pump;
  bool pressed = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!pressed && window.Form->TransferActive &&
        window.Find<TGauge>("ProgressBar1")->Progress() > 256 * 1024) {
      pressed = true;
      window.Click("AbortButton");
    }
    pump(processAll);
  };

  window.DoubleClick(" hello.txt");
  window.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };
  window.Form->IdFTP1.SendRawCommand("NOOP");

  ASSERT_TRUE(pressed);
  EXPECT_TRUE(server.Completed());
  const std::string kept = ReadLocal(target.toStdString());
  EXPECT_GT(kept.size(), 256u * 1024);
  EXPECT_EQ(kept, std::string(kept.size(), 'd'));
  EXPECT_TRUE(Retries(window).isEmpty());
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

// What the user presses while a broken download waits for its next try, and whether the session is
// still the user's afterwards.
struct StopInThePauseCase {
  const char* name;
  const char* button;
  bool connectedAfterwards;
};

class StopInThePause : public ::testing::TestWithParam<StopInThePauseCase> {};

TEST_P(StopInThePause, EndsTheTransferKeepingWhatArrivedWithoutAReconnect) {
  const std::string data = RandomBytes(8000, 13);
  ScriptedServer server;
  ScriptConnect(server).ExpectAndReply("SIZE hello.txt", "213 8000");
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
  server.SendData(data.substr(0, kArrived)).CloseData().CloseControl();
  server.Start();
  TWindowUnderTest window;
  ConnectScripted(window, server);
  // The window's own pause of three seconds: the press ends it.
  window.Form->Keeper().SetRetryDelayMs(TResilientSession::kDefaultRetryDelayMs);
  QTemporaryDir local;
  const QString target = local.filePath("hello.txt");
  window.Dialogs.SaveAnswers.push_back(target);
  TEventPump pump;
  bool pressed = false;
  bool abortShownInThePause = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!pressed && !Retries(window).isEmpty()) {
      pressed = true;
      abortShownInThePause = window.Find<QToolButton>("AbortButton")->isVisible();
      window.Click(GetParam().button);
    }
    pump(processAll);
  };

  window.DoubleClick(" hello.txt");
  window.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };

  ASSERT_TRUE(pressed);
  EXPECT_TRUE(abortShownInThePause);
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(ReadLocal(target.toStdString()), data.substr(0, kArrived));
  EXPECT_EQ(Retries(window), QStringList({"Повтор 1 из 2: hello.txt"}));
  EXPECT_FALSE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
  EXPECT_FALSE(window.Find<QToolButton>("AbortButton")->isVisible());
  EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->Progress(), 0);
  EXPECT_EQ(window.Connected(), GetParam().connectedAfterwards);
}

INSTANTIATE_TEST_SUITE_P(Window, StopInThePause,
                         ::testing::Values(StopInThePauseCase{"Abort", "AbortButton", true},
                                           StopInThePauseCase{"Disconnect", "connectbutton", false}),
                         [](const ::testing::TestParamInfo<StopInThePauseCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

TEST(FailedReconnect, ShowsWhyAndLeavesTheWindowAsADisconnectDoes) {
  ScriptedServer server;
  ScriptConnect(server).WaitGate("close").CloseControl().Mark("closed").NextConnection();
  server.Reply("220 Scripted server ready")
      .ExpectAndReply("USER alice", "331 Password required")
      .ExpectAndReply("PASS secret", "530 Login incorrect");
  server.Start();
  TWindowUnderTest window;
  ConnectScripted(window, server);
  server.OpenGate("close");
  ASSERT_TRUE(server.WaitMark("closed", 10000));

  window.Click("backbutton");

  // As a refused log-in shows it at a connect.
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Login incorrect\r\n"}));
  EXPECT_TRUE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_FALSE(window.Connected());
  EXPECT_TRUE(window.Listing().isEmpty());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
  EXPECT_TRUE(window.Find<QToolButton>("connectbutton")->isEnabled());
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST(UsersDisconnect, IsNeverUndone) {
  ScriptedServer server;
  ScriptConnect(server).Expect("QUIT").Reply("221 Goodbye");
  server.Start();
  TWindowUnderTest window;
  ConnectScripted(window, server);
  window.Click("connectbutton");
  ASSERT_FALSE(window.Connected());

  // Every action that would open the session again after a drop.
  window.Click("backbutton");
  emit window.Combo("CurrentDirEdit")->activated(0);
  window.Click("SpeedButton3");
  window.Click("DeleteButton");

  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
  EXPECT_FALSE(window.Items("DebugListBox").contains(kReconnecting));
  EXPECT_FALSE(window.Connected());
}

}  // namespace
