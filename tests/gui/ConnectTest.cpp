// The connect and disconnect command: histories, status texts, hints, failures and their error boxes,
// passive mode and the trace switch, against the scripted server and real servers.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "Gauge.h"
#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

// The server sends the directory first and the file second. The first test expects the window to
// show them the other way round, so a list passed through in the server's order fails there.
const std::vector<std::string> kRootListing = {
    "drwxr-xr-x    2 1001     1001         4096 Dec 17 03:00 pub",
    "-rw-r--r--    1 1001     1001            5 Dec 17 03:00 hello.txt",
};

TEST(ConnectCommand, ConnectsShowsTheStartDirectoryAndDisconnects) {
  ScriptedServer server;
  ScriptLogin(server);
  // The script spans both clicks: log-in, PWD and listing answer the first, QUIT and the close
  // answer the second. No CWD is scripted because the directory field is left empty.
  ScriptPwdAndList(server, "/home/alice", kRootListing).ExpectAndReply("QUIT", "221 Goodbye").ExpectClose();
  server.Start();
  TWindowUnderTest window;
  // PlainFtp matters here: for a bare address the window would send AUTH TLS first, which this
  // script does not expect.
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  QToolButton* button = window.Find<QToolButton>("connectbutton");
  EXPECT_EQ(button->toolTip(), "Подключиться");

  window.Click("connectbutton");
  // This has to stop the test on failure, since the same button both connects and disconnects: a
  // second click on an unconnected window would start another connect.
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(button->toolTip(), "Отключиться");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/home/alice");
  EXPECT_EQ(window.Listing(),
            QStringList({QString::fromStdString(kRootListing[1]), QString::fromStdString(kRootListing[0])}));
  // A dotted address needs no resolving.
  const QStringList expectedStatus = {"Connecting to 127.0.0.1.", "Connected.",
                                      "Connection established",   "Соединение не зашифровано",
                                      "Starting FTP transfer",    "Transfer complete"};
  EXPECT_EQ(window.Items("DebugListBox"), expectedStatus);
  EXPECT_EQ(window.Combo("DebugListBox")->currentText(), "Transfer complete");
  EXPECT_EQ(window.Form->PanelText(1), "Transfer complete");

  window.Click("connectbutton");
  EXPECT_FALSE(window.Connected());
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(button->toolTip(), "Подключиться");
  EXPECT_TRUE(window.Listing().isEmpty());
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/home/alice");
  // The client closes the connection itself: its disconnect event comes before its last status text.
  EXPECT_EQ(window.Form->PanelText(1), "Disconnected.");
  // mid(6) skips the six texts of the connect, so the disconnect must add exactly these two, in
  // this order.
  EXPECT_EQ(window.Items("DebugListBox").mid(expectedStatus.size()),
            QStringList({"Disconnecting.", "Disconnected."}));
  EXPECT_FALSE(window.Items("DebugListBox").contains("Отключено."));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

// No server is needed: the port is a word, so each click ends in the conversion error that
// ConnectFailure checks. The histories are filled all the same, which means they are updated even
// when the connect fails.
TEST(ConnectCommand, AddsEachFieldTextOnceIgnoringLetterCase) {
  TWindowUnderTest window;
  window.Type("FTPServerEdit", "Сервер");
  window.Type("FTPPortEdit", "Порт");
  window.Type("CurrentDirEdit", "b-dir");
  window.Click("connectbutton");
  // Differs from the first text only in the case of Cyrillic letters, so a comparison that folds
  // ASCII alone would add a second item.
  window.Type("FTPServerEdit", "СЕРВЕР");
  window.Type("CurrentDirEdit", "A-dir");
  window.Click("connectbutton");
  window.Type("CurrentDirEdit", "B-DIR");
  window.Click("connectbutton");

  EXPECT_EQ(window.Items("FTPServerEdit"), QStringList({"Сервер"}));
  EXPECT_EQ(window.Items("FTPPortEdit"), QStringList({"Порт"}));
  // Three clicks leave two items. "B-DIR" matches "b-dir" and the first spelling stays, while
  // "A-dir" stands in front although it was added later.
  EXPECT_EQ(window.Items("CurrentDirEdit"), QStringList({"A-dir", "b-dir"}));
  // A first start shows empty fields: their empty texts join the lists too.
  EXPECT_EQ(window.Items("UserIDEdit"), QStringList({""}));
  // The three clicks leave one empty item, not three: the once-only rule holds for empty texts
  // too.
  EXPECT_EQ(window.Items("ComboBox8"), QStringList({""}));
  // The texts shown stay as typed.
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "B-DIR");
}

struct FailureCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* port;
  // Clicks UsePassive. With that box set the text of ComboBox8 is converted as well, and a word
  // there stops the connect.
  bool proxyChecked;
  const char* proxyPort;
  const char* expectedBox;
};

class ConnectFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailure, ShowsTheConversionErrorAndSendsNothing) {
  ScriptedServer server;
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  // Typed after FillIn, which has put in working values, so that the texts of the case are the
  // only reason for the failure.
  window.Type("FTPPortEdit", QString::fromUtf8(GetParam().port));
  window.Type("ComboBox8", QString::fromUtf8(GetParam().proxyPort));
  if (GetParam().proxyChecked) {
    window.Click("UsePassive");
  }
  window.Click("connectbutton");
  // Comparing the whole list also proves that there is just one box.
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({QString::fromUtf8(GetParam().expectedBox)}));
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(server.ConnectionsAccepted(), 0);
  EXPECT_TRUE(window.Find<QToolButton>("connectbutton")->isEnabled());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
}

// ComboBox8 holds a word in all three cases. With UsePassive off it does no harm: TrailingSpace
// complains about '21 ' alone, which also shows that the port is not trimmed. In ProxyPortWord the
// port is a valid 21, so the word quoted can only come from ComboBox8.
INSTANTIATE_TEST_SUITE_P(Window, ConnectFailure,
                         ::testing::Values(FailureCase{"PortWord", "Порт", false, "Порт",
                                                       "'Порт' is not a valid integer value."},
                                           FailureCase{"TrailingSpace", "21 ", false, "Порт",
                                                       "'21 ' is not a valid integer value."},
                                           FailureCase{"ProxyPortWord", "21", true, "Порт",
                                                       "'Порт' is not a valid integer value."}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ConnectCommand, UnreachablePortShowsTheSocketError) {
  // A port nobody listens on: bind one, learn it, close it again.
  int freePort = 0;
  {
    // The inner scope ends the probe's life before the click. If it lived on, the port would still
    // be held and the connect might not be refused.
    ScriptedServer probe;
    freePort = probe.Port();
  }
  TWindowUnderTest window;
  window.FillIn("127.0.0.1", freePort, kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Socket Error # 10061\r\nConnection refused."}));
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
}

TEST(ConnectCommand, RefusedLoginShowsTheServerTextAndDisconnects) {
  ScriptedServer server;
  server.Reply("220 Ready").ExpectAndReply("USER alice", "331 Password required");
  // The refusal comes after the connection is up, so the window has to take it down again. The
  // "Disconnected." looked for below is the sign of that.
  server.ExpectAndReply("PASS secret", "530 Login incorrect").PeerMayClose();
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  // The reply's text keeps its line end, so the box adds no full stop.
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Login incorrect\r\n"}));
  EXPECT_FALSE(window.Connected());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Подключиться");
  EXPECT_TRUE(window.Items("DebugListBox").contains("Disconnected."));
}

TEST(ConnectCommand, StartDirectoryThatCannotBeOpenedLeavesAnEmptyList) {
  ScriptedServer server;
  // The script ends with the refusal, so no PWD or listing is expected after it. A refused start
  // directory does not fail the connect: the window stays connected and shows no box.
  ScriptLogin(server).ExpectAndReply("CWD /nowhere", "550 No such directory");
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Type("CurrentDirEdit", "/nowhere");
  window.Click("connectbutton");
  EXPECT_TRUE(server.Completed());
  EXPECT_TRUE(window.Connected());
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());
  EXPECT_TRUE(window.Listing().isEmpty());
  EXPECT_EQ(window.Find<QToolButton>("connectbutton")->toolTip(), "Отключиться");
}

TEST(ConnectCommand, TraceSwitchHidesTheListAndNeverShowsThePassword) {
  ScriptedServer server;
  ScriptLogin(server);
  // The NOOP is scripted for the command sent below while the trace is off.
  ScriptPwdAndList(server, "/", kRootListing).ExpectAndReply("NOOP", "200 Ok");
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());
  // The command is traced once with its argument left out. This also proves that the log-in
  // reached the trace, without which the search for the password below would pass on nothing.
  EXPECT_TRUE(std::count(window.Trace.begin(), window.Trace.end(), "Sent : PASS <EOL>") == 1);
  for (const std::string& line : window.Trace) {
    EXPECT_EQ(line.find(kScriptPassword), std::string::npos) << line;
  }

  window.Click("tracecheckbox");
  EXPECT_FALSE(window.Combo("DebugListBox")->isVisible());
  const size_t traced = window.Trace.size();
  // Goes straight to the FTP client, so a real exchange takes place that would have added lines
  // had the trace still been on.
  window.Form->IdFTP1.SendRawCommand("NOOP");
  EXPECT_EQ(window.Trace.size(), traced);
  window.Click("tracecheckbox");
  EXPECT_TRUE(window.Combo("DebugListBox")->isVisible());
  EXPECT_TRUE(window.Form->IdLogDebug1.Active);
}

TEST(WindowLayout, PanelsAndGaugeTakeAThirdOfTheWidthWithoutGrowingTheWindow) {
  TWindowUnderTest window;
  // resize() sets the size without the window frame, so the frame's share is taken off first: with
  // a frame 10 wide in all, resize(690) gives 700 outside.
  window.Form->resize(700 - (window.Form->frameGeometry().width() - window.Form->width()), 480);
  QTest::qWait(50);
  EXPECT_EQ(window.Form->frameGeometry().width(), 700);
  for (int panel = 0; panel < 3; ++panel) {
    // A third of 700 in whole pixels: 700 / 3 = 233, with one pixel left over.
    EXPECT_EQ(window.Form->PanelWidth(panel), 233);
  }
  EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->width(), 233);
  EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->parentWidget()->objectName(), "StatusBar1");
}

// ---- Against real servers ----

class RealServerWindow : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  // Runs before each test, so each one gets a fresh server. The root holds two entries, hello.txt
  // and pub, which is the count the tests expect for "/".
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam());
    server_ = RealFtpServer::Start(GetParam());
    server_->PutFile("hello.txt", "hello");
    server_->MakeDirectory("pub");
    server_->PutFile("pub/inner.txt", "inner");
    server_->MakeDirectory("pub/deeper");
  }

  // Belongs to the fixture and so outlives the window, which is a local of the test body.
  std::unique_ptr<RealFtpServer> server_;
};

TEST_P(RealServerWindow, BrowsesInBothModes) {
  TWindowUnderTest window;
  window.FillIn(*server_);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/");
  ASSERT_EQ(window.Listing().size(), 2) << window.Listing().join("\n").toStdString();

  window.DoubleClick(" pub");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window.Listing().filter("inner.txt").size(), 1);
  // Matches a whole trace line, not a prefix. The window is captured by reference, so a later call
  // sees lines added since.
  const auto sent = [&window](const std::string& command) {
    return std::count(window.Trace.begin(), window.Trace.end(), "Sent : " + command + "<EOL>") > 0;
  };
  // Keeps the next check from passing on an empty trace.
  EXPECT_TRUE(window.Trace.size() > 0);
  EXPECT_FALSE(std::any_of(window.Trace.begin(), window.Trace.end(),
                           [](const std::string& line) { return line.rfind("Sent : PASV", 0) == 0; }));

  // Passive mode takes effect at the next transfer, while connected.
  window.Click("UsePassive");
  EXPECT_TRUE(window.Form->IdFTP1.Passive);
  window.DoubleClick(" deeper");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub/deeper");
  // No PASV had been sent before the click, so this one comes from the listing of "deeper".
  EXPECT_TRUE(sent("PASV"));

  window.Click("backbutton");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window.Listing().filter("inner.txt").size(), 1);

  // A pick from the directory history opens it.
  QComboBox* directories = window.Combo("CurrentDirEdit");
  directories->addItem("/");
  directories->setCurrentIndex(directories->findText("/"));
  // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the signal
  // is sent by hand.
  emit directories->activated(directories->currentIndex());
  EXPECT_EQ(directories->currentText(), "/");
  EXPECT_EQ(window.Listing().size(), 2);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_P(RealServerWindow, RefusedDirectoryChangesNothingOnTheScreen) {
  TWindowUnderTest window;
  window.FillIn(*server_);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());
  const QStringList before = window.Listing();
  // Called directly, since a directory that does not exist has no line to double-click. The
  // refusal is silent: list and path stay, and no box appears.
  window.Form->ShowRemoteDir("no-such-directory");
  EXPECT_EQ(window.Listing(), before);
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/");
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());
}

TEST_P(RealServerWindow, OpensADirectoryNamedInAnotherEncoding) {
  // "Отчёты" in cp1251: shown readable, and the name goes back to the server byte for byte.
  if (GetParam() == FtpServerKind::Pyftpdlib) {
    GTEST_SKIP() << "pyftpdlib lists a name that is not UTF-8 as question marks";
  }
  // One byte for each of the six letters. CE followed by F2 is not valid UTF-8, so the window has
  // to fall back to another encoding to show the name.
  const std::string cp1251Name = "\xCE\xF2\xF7\xB8\xF2\xFB";
  server_->MakeDirectory(cp1251Name);
  server_->PutFile(cp1251Name + "/inside.txt", "x");
  TWindowUnderTest window;
  window.FillIn(*server_);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());
  window.DoubleClick(QStringLiteral("Отчёты"));
  // The file is listed only if the server got the same six bytes back; the name sent as UTF-8
  // would be a different directory.
  EXPECT_EQ(window.Listing().filter("inside.txt").size(), 1) << window.Listing().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, RealServerWindow,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& caseInfo) { return RealFtpServer::KindName(caseInfo.param); });

}  // namespace
