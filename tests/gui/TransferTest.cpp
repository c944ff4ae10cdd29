// Transfers from the window: downloads, the upload queue, progress and speed, and abort, against real
// servers in both modes and the scripted server where exact traffic matters.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "Gauge.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

bool SentCommand(const TWindowUnderTest& window, const std::string& prefix) {
  // rfind with position 0 tests only the start of the line. The prefix may be a bare command such
  // as "STOR", which then matches whatever argument follows.
  return std::any_of(window.Trace.begin(), window.Trace.end(),
                     [&prefix](const std::string& line) { return line.rfind("Sent : " + prefix, 0) == 0; });
}

struct ModeCase {
  FtpServerKind kind;
  bool passive;
};

// Builds the last part of the test name, the server kind followed by the mode, so that a failure
// tells which combination it came from.
std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase>& caseInfo) {
  return RealFtpServer::KindName(caseInfo.param.kind) + (caseInfo.param.passive ? "Passive" : "Active");
}

// Every test gets its own server, holding random.bin and the directory pub, and its own empty
// local folder, so no test sees files that another one left.
class RealServerTransfers : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind);
    server_->PutFile("random.bin", random_);
    server_->MakeDirectory("pub");
    ASSERT_TRUE(local_.isValid());
  }

  // Connects in the case's mode.
  void Connect(TWindowUnderTest& window) const {
    // The order matters: address and login go in first, the passive mode is chosen next, and only
    // then is the connect button pressed, so the session starts in the mode of the case.
    window.FillIn(*server_);
    if (GetParam().passive) {
      // The same box copies the proxy port, which must then be a number.
      window.Type("ComboBox8", "0");
      window.Click("UsePassive");
    }
    window.Click("connectbutton");
    ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  }

  QString LocalPath(const char* name) const { return local_.filePath(QString::fromLatin1(name)); }

  // 3 MiB plus 17 bytes, so the length is not a multiple of 1024 and a lost or repeated partial
  // block at the end shows up in the comparison.
  const std::string random_ = RandomBytes(3 * 1024 * 1024 + 17, 7);
  std::unique_ptr<RealFtpServer> server_;
  QTemporaryDir local_;
};

TEST_P(RealServerTransfers, DownloadReplacesTheLocalFileByteExact) {
  TWindowUnderTest window;
  Connect(window);
  const QString target = LocalPath("saved.bin");
  // The target must exist beforehand, otherwise the question about replacing it would not come up.
  WriteLocalFile(target, "an older, different file");
  window.Dialogs.SaveAnswers.push_back(target);
  // The save dialog asks nothing about the file there; the window's own box does.
  window.Dialogs.ExistingFileAnswers.push_back({TExistingFileAnswer::Replace, false});
  // The text is matched against the end of a listing line. The leading blank makes it the whole
  // name, so a file such as "otherrandom.bin" would not match.
  window.Select(" random.bin");
  window.Click("SpeedButton3");
  EXPECT_EQ(window.Dialogs.SavePresets, QStringList({"random.bin"}));
  ASSERT_EQ(window.Dialogs.ExistingFileQuestions.size(), 1u);
  EXPECT_EQ(window.Dialogs.ExistingFileQuestions.front().Name, "saved.bin");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, megabytes of random
  // bytes, on a mismatch.
  EXPECT_TRUE(ReadLocal(target.toStdString()) == random_);
  // Hidden files are listed too, so a temporary file left beside the target would be noticed.
  EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saved.bin"}));
  EXPECT_TRUE(SentCommand(window, "SIZE random.bin"));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  // After the transfer: the end handler's state, then the client's last report in the panel.
  EXPECT_FALSE(window.Form->TransferActive);
  EXPECT_EQ(window.Form->ExpectedSize, 0);
  EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->Progress(), 0);
  EXPECT_FALSE(window.Find<QToolButton>("AbortButton")->isVisible());
}

TEST_P(RealServerTransfers, UploadQueueSendsEachFileAndRefreshesTheListing) {
  TWindowUnderTest window;
  Connect(window);
  WriteLocalFile(LocalPath("one.bin"), random_);
  WriteLocalFile(LocalPath("two.txt"), "second file\r\n");
  // One answer stands for one dialog, so both files are picked in a single selection.
  window.Dialogs.OpenAnswers.push_back({LocalPath("one.bin"), LocalPath("two.txt")});
  window.Click("SpeedButton9");
  EXPECT_EQ(window.Items("ComboBox2"), QStringList({LocalPath("one.bin"), LocalPath("two.txt")}));
  // After files are added the box shows a caption, not one of the queued paths.
  EXPECT_EQ(window.Combo("ComboBox2")->currentText(), "Файлы");

  window.Click("Uploadbutton");
  EXPECT_TRUE(server_->ReadFile("one.bin") == random_);
  EXPECT_EQ(server_->ReadFile("two.txt"), "second file\r\n");
  // Both names must appear as whole names at the end of a line, which needs a listing read after
  // the uploads: the one from the connect had neither.
  EXPECT_EQ(window.Listing().filter(QRegularExpression(" (one\\.bin|two\\.txt)$")).size(), 2);
  // The title and the panel name the file sent last.
  EXPECT_EQ(window.Form->windowTitle(), "Quorvel 4.0 - two.txt");
  EXPECT_EQ(window.Form->PanelText(2), "two.txt");
  // The queue stays as it was.
  EXPECT_EQ(window.Items("ComboBox2").size(), 2);
}

TEST_P(RealServerTransfers, AbortFromThePumpEndsTheDownloadAndTheSessionGoesOn) {
  // At 64 MiB the download is still far from its end when the button is pressed after the first
  // megabyte.
  const std::string large = RandomBytes(64 * 1024 * 1024, 11);
  server_->PutFile("large.bin", large);
  TWindowUnderTest window;
  Connect(window);
  // The user presses Abort once a megabyte has arrived; the click runs inside the transfer's wait.
  TEventPump pump;
  bool pressed = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    // The pump also runs in waits outside a transfer, hence the check of TransferActive. The gauge
    // counts bytes, so 1 << 20 is one megabyte received.
    if (!pressed && window.Form->TransferActive &&
        window.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
      // Set before the click: if the click pumps events again, this function is entered a second
      // time and must not press once more.
      pressed = true;
      window.Click("AbortButton");
    }
    // The real pump still has to run, or the window would handle no events during the wait.
    pump(processAll);
  };
  const QString target = LocalPath("large.part");
  window.Dialogs.SaveAnswers.push_back(target);
  window.Select(" large.bin");
  window.Click("SpeedButton3");
  // If the download ended before the press, the checks below would say nothing about aborting.
  ASSERT_TRUE(pressed);
  const size_t kept = ReadLocal(target.toStdString()).size();
  EXPECT_GT(kept, size_t{1} << 20);
  EXPECT_LT(kept, large.size());
  // What was kept must be an unbroken beginning of the file, not just a plausible number of bytes.
  EXPECT_TRUE(ReadLocal(target.toStdString()) == large.substr(0, kept));
  EXPECT_EQ(QDir(local_.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"large.part"}));
  EXPECT_TRUE(SentCommand(window, "ABOR"));
  // The request is used up by the transfer it stopped; left set, it would still be pending
  // afterwards.
  EXPECT_FALSE(window.Form->AbortRequested);
  // An abort is the user's own wish and is not reported as an error.
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());

  window.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };
  // Opening a directory shows that the replies to the abort were all read: a leftover one would be
  // taken as the answer to CWD.
  window.DoubleClick(" pub");
  EXPECT_TRUE(window.Connected());
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
}

// The buttons stay live while a file moves, and their handlers run inside the transfer's wait: none
// of them may start a second command on the session under it.
TEST_P(RealServerTransfers, CommandsDuringASingleDownloadWaitForIt) {
  const std::string large = RandomBytes(16 * 1024 * 1024, 12);
  server_->PutFile("large.bin", large);
  WriteLocalFile(LocalPath("queued.txt"), "never sent");
  TWindowUnderTest window;
  Connect(window);
  TEventPump pump;
  bool acted = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!acted && window.Form->TransferActive &&
        window.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
      // Set first, so that a pump call nested in one of these clicks cannot repeat the whole
      // series.
      acted = true;
      window.Dialogs.OpenAnswers.push_back({LocalPath("queued.txt")});
      // Adding to the queue touches only the window, so it is allowed at this point. The clicks
      // after it would each need the session: an upload, a delete, a move up, a new directory, a
      // change of directory and a second download.
      window.Click("SpeedButton9");
      window.Click("Uploadbutton");
      window.Click("DeleteButton");
      window.Click("backbutton");
      // An answer lies ready, so a name box that did open would lead to an MKD. It must stay
      // unused, which the empty InputCaptions below confirms.
      window.Dialogs.InputAnswers.push_back("made");
      window.Click("createdirbutton");
      window.DoubleClick(" pub");
      window.Click("SpeedButton3");
    }
    pump(processAll);
  };
  const QString target = LocalPath("large.bin");
  window.Dialogs.SaveAnswers.push_back(target);
  window.Select(" large.bin");
  window.Click("SpeedButton3");
  window.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };

  ASSERT_TRUE(acted);
  EXPECT_TRUE(ReadLocal(target.toStdString()) == large);
  // Delete is looked for as both DELE and RMD, the commands for a file and for a directory.
  for (const char* command : {"STOR", "DELE", "RMD", "MKD", "CWD"}) {
    EXPECT_FALSE(SentCommand(window, command)) << command;
  }
  // The one RETR is the download itself; the second press of the download button added none.
  EXPECT_EQ(CountSent(window, "RETR"), 1);
  EXPECT_TRUE(window.Dialogs.InputCaptions.isEmpty());
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window.Connected());
  // The queue kept the file the user added meanwhile, and it goes now.
  window.Click("Uploadbutton");
  // Looks at the file in the server's own folder, so the check does not depend on the listing.
  EXPECT_EQ(ReadLocal((server_->Root() / "queued.txt").string()), "never sent");
}

TEST_P(RealServerTransfers, AbortedUploadStopsTheBatch) {
  // 32 MiB keeps the first upload running past the megabyte at which the abort is pressed, so
  // after.txt is still waiting in the queue.
  const std::string large = RandomBytes(32 * 1024 * 1024, 13);
  WriteLocalFile(LocalPath("big.bin"), large);
  WriteLocalFile(LocalPath("after.txt"), "never sent");
  TWindowUnderTest window;
  Connect(window);
  window.Dialogs.OpenAnswers.push_back({LocalPath("big.bin"), LocalPath("after.txt")});
  window.Click("SpeedButton9");
  TEventPump pump;
  bool pressed = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!pressed && window.Form->TransferActive &&
        window.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
      pressed = true;
      window.Click("AbortButton");
    }
    pump(processAll);
  };
  window.Click("Uploadbutton");
  ASSERT_TRUE(pressed);
  // The abort ends the whole batch and not only the current file. The server's folder is checked,
  // since a file sent by mistake would be there.
  EXPECT_FALSE(fs::exists(server_->Root() / "after.txt"));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());
}

// Two servers in two modes make four runs of each test above.
INSTANTIATE_TEST_SUITE_P(Window, RealServerTransfers,
                         ::testing::Values(ModeCase{FtpServerKind::Pyftpdlib, false},
                                           ModeCase{FtpServerKind::Pyftpdlib, true},
                                           ModeCase{FtpServerKind::Vsftpd, false},
                                           ModeCase{FtpServerKind::Vsftpd, true}),
                         ModeCaseName);

// ---- Against the scripted server ----

const std::vector<std::string> kPubAndHelloListing = {
    "drwxr-xr-x    2 1001     1001         4096 Dec 17 03:00 pub",
    "-rw-r--r--    1 1001     1001            5 Dec 17 03:00 hello.txt",
};

TEST(DownloadCommand, DirectoryEntryAsksForAFolderAndCancelSendsNothing) {
  // The script lists the commands in the order the server must get them. CWD belongs to the double
  // click further down, so a command sent by the first download click would arrive in its place
  // and break the script.
  ScriptedWindow session(kPubAndHelloListing, [](ScriptedServer& s) {
    s.ExpectAndReply("CWD pub", "250 Ok");
    ScriptPwdAndList(s, "/pub", {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 inner.txt"});
    // The test sends this NOOP itself at the end. Any command the window sent on its own after the
    // listing would reach the server first and not match.
    s.ExpectAndReply("NOOP", "200 Nothing sent before this");
  });
  TWindowUnderTest& window = session.window;
  window.Select(" pub");
  // No folder answer is queued, so the scripted dialog reports a cancel. The caption is recorded
  // all the same.
  window.Click("SpeedButton3");
  EXPECT_EQ(window.Dialogs.FolderCaptions, QStringList({"Скачать в папку"}));
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/");
  // A double click still opens it.
  window.DoubleClick(" pub");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  window.Select(" inner.txt");
  // No save answer is queued either: the dialog opens with the file's name and is cancelled, so no
  // SIZE or RETR may follow.
  window.Click("SpeedButton3");
  EXPECT_EQ(window.Dialogs.SavePresets, QStringList({"inner.txt"}));
  window.Form->IdFTP1.SendRawCommand("NOOP");
  EXPECT_TRUE(session.server.Completed());
}

TEST(DownloadCommand, DoesNothingWhileNotConnected) {
  TWindowUnderTest window;
  window.Click("SpeedButton3");
  window.Click("Uploadbutton");
  window.Click("DeleteButton");
  // Shown counts the dialogs of all kinds, so 0 means that no click got as far as asking the user
  // anything.
  EXPECT_EQ(window.Dialogs.Shown, 0);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());
}

TEST(DownloadCommand, NothingSelectedGivesTheIndexError) {
  ScriptedWindow session(kPubAndHelloListing,
                         [](ScriptedServer& s) { s.ExpectAndReply("NOOP", "200 Nothing sent before this"); });
  TWindowUnderTest& window = session.window;
  // With nothing selected the index is -1. Each of the two clicks gives one box, and the text gets
  // no full stop because it ends in a bracket.
  window.Click("SpeedButton3");
  window.Click("DeleteButton");
  EXPECT_EQ(window.ErrorBoxes.Texts,
            QStringList({"List index out of bounds (-1)", "List index out of bounds (-1)"}));
  window.Form->IdFTP1.SendRawCommand("NOOP");
  EXPECT_TRUE(session.server.Completed());
}

TEST(UploadQueue, StopsAtTheFirstFileThatCannotBeOpened) {
  QTemporaryDir local;
  WriteLocalFile(local.filePath("first.txt"), "first");
  WriteLocalFile(local.filePath("third.txt"), "third");
  ScriptedWindow session(kPubAndHelloListing, [](ScriptedServer& s) {
    // A name the listing does not show is asked about with SIZE before anything is sent.
    s.ExpectAndReply("SIZE first.txt", "550 No such file");
    // In active mode the client names its port before the command, and the server connects to it
    // after the 150.
    s.ExpectPort().Reply("200 PORT ok").ExpectAndReply("STOR first.txt", "150 Send it");
    s.ConnectData().ReceiveData().Reply("226 Stored");
    // The listing is read again where the server says the client is.
    s.ExpectAndReply("PWD", "257 \"/\" is the current directory").ExpectAndReply("CWD /", "250 Ok");
    ScriptPwdAndList(s, "/", kPubAndHelloListing);
    // If third.txt were tried, its SIZE would arrive where this NOOP is expected.
    s.ExpectAndReply("NOOP", "200 Nothing else was sent");
  });
  TWindowUnderTest& window = session.window;
  // missing.txt was never created, so opening it fails. third.txt exists and could be sent, which
  // shows that the batch stops and does not skip the bad file.
  window.Dialogs.OpenAnswers.push_back(
      {local.filePath("first.txt"), local.filePath("missing.txt"), local.filePath("third.txt")});
  window.Click("SpeedButton9");
  window.Click("Uploadbutton");
  window.Form->IdFTP1.SendRawCommand("NOOP");
  EXPECT_TRUE(session.server.Completed());
  EXPECT_EQ(session.server.DataReceived(1), "first");
  // The title still names the last file that was really sent; the failed one does not replace it.
  EXPECT_EQ(window.Form->windowTitle(), "Quorvel 4.0 - first.txt");
  ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
  // Only the beginning is compared, because the text goes on with a path in a temporary folder
  // that differs from run to run.
  EXPECT_TRUE(window.ErrorBoxes.Texts.front().startsWith(
      QStringLiteral("Файл \"missing.txt\" не закачан: Cannot open file \"")))
      << window.ErrorBoxes.Texts.front().toStdString();

  // Typed text is not a queue item, so the clear button has to empty the field as well as the
  // list.
  window.Type("ComboBox2", "typed");
  window.Click("SpeedButton10");
  EXPECT_TRUE(window.Items("ComboBox2").isEmpty());
  EXPECT_EQ(window.Combo("ComboBox2")->currentText(), "");
  // An empty queue sends nothing.
  window.Click("Uploadbutton");
}

// ---- Failed transfers: shown, and the user's file untouched ----

// What the server does after the window's RETR of hello.txt, up to the end of the transfer.
struct FailedDownloadCase {
  // Becomes the last part of the test name, so it must be unique and hold only letters and digits.
  const char* name;
  // Runs right after the PORT reply is scripted, so its first step has to expect the RETR.
  std::function<void(ScriptedServer&)> transfer;
  QString box;  // the error box's text
};

// The window connected to the scripted server, a local file the user picks in the save dialog, and
// the listing of /pub that the user opens after the download.
class FailedDownloads : public ::testing::TestWithParam<FailedDownloadCase> {};

TEST_P(FailedDownloads, KeepTheLocalFileShowTheErrorAndTheSessionGoesOn) {
  QTemporaryDir local;
  const QString target = local.filePath("hello.txt");
  WriteLocalFile(target, "the user's own file");
  // The shared script surrounds the part that differs: SIZE and PORT come before it, the opening
  // of pub after it. A reply left over from the failed transfer would therefore be taken as the
  // answer to CWD.
  ScriptedWindow session(kPubAndHelloListing, [this](ScriptedServer& s) {
    s.ExpectAndReply("SIZE hello.txt", "213 5").ExpectPort().Reply("200 PORT ok");
    GetParam().transfer(s);
    s.ExpectAndReply("CWD pub", "250 Ok");
    ScriptPwdAndList(s, "/pub", {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 inner.txt"});
  });
  TWindowUnderTest& window = session.window;
  window.Dialogs.SaveAnswers.push_back(target);
  // The user agrees to the replacement, yet the file must stay as it was because the transfer does
  // not succeed.
  window.Dialogs.ExistingFileAnswers.push_back({TExistingFileAnswer::Replace, false});
  window.DoubleClick(" hello.txt");

  EXPECT_EQ(ReadLocal(target.toStdString()), "the user's own file");
  // No partly received file may remain next to the user's own, hidden or not.
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"hello.txt"}));
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({GetParam().box}));
  EXPECT_TRUE(window.Form->PanelText(1).startsWith(QStringLiteral("Ошибка: ")))
      << window.Form->PanelText(1).toStdString();
  window.DoubleClick(" pub");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window.Listing().size(), 1);
  EXPECT_TRUE(session.server.Completed());
}

// The beginning shared by the cases in which the data connection opens before the transfer fails.
void StartRetr(ScriptedServer& s) {
  s.ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
}

INSTANTIATE_TEST_SUITE_P(
    Window, FailedDownloads,
    ::testing::Values(FailedDownloadCase{"Refused",
                                         [](ScriptedServer& s) {
                                           // Refused before any data connection exists. The
                                           // server's text ends in a letter, so the box adds a
                                           // full stop; the texts of the other two cases already
                                           // end in one.
                                           s.ExpectAndReply("RETR hello.txt",
                                                            "550 hello.txt: Permission denied");
                                         },
                                         "hello.txt: Permission denied."},
                      FailedDownloadCase{"LoneAbort",
                                         [](ScriptedServer& s) {
                                           StartRetr(s);
                                           // All five bytes announced by SIZE arrive, but the
                                           // final reply is 426. The reply decides, not the byte
                                           // count, so this counts as a failure.
                                           s.SendData("12345").CloseData().Reply(
                                               "426 Connection closed; transfer aborted.");
                                         },
                                         "Connection closed; transfer aborted."},
                      FailedDownloadCase{"AbortThenComplete",
                                         [](ScriptedServer& s) {
                                           StartRetr(s);
                                           s.SendData("12345").CloseData().Reply(
                                               "426 Connection closed; transfer aborted.");
                                           // A second reply to the same RETR. It has to be read
                                           // along with the failed transfer, or the following CWD
                                           // would get this 226 in place of its own 250.
                                           s.Reply("226 Abort successful");
                                         },
                                         "Connection closed; transfer aborted."}),
    [](const ::testing::TestParamInfo<FailedDownloadCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(FailedDownloadsLater, ALateReplyDoesNotAnswerTheNextCommand) {
  ScriptedWindow session(kPubAndHelloListing, [](ScriptedServer& s) {
    s.ExpectAndReply("SIZE hello.txt", "213 5").ExpectPort().Reply("200 PORT ok");
    StartRetr(s);
    s.SendData("12345").CloseData().Reply("426 Connection closed; transfer aborted.");
    // Unlike the AbortThenComplete case, the second reply is held back for a while after the 426.
    // The mark tells the test when the server has got past it.
    s.Stall(2000).Reply("226 Closing data connection").Mark("late");
    s.ExpectAndReply("CWD pub", "250 Ok");
    ScriptPwdAndList(s, "/pub", {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 inner.txt"});
  });
  TWindowUnderTest& window = session.window;
  QTemporaryDir local;
  window.Dialogs.SaveAnswers.push_back(local.filePath("hello.txt"));
  window.DoubleClick(" hello.txt");
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Connection closed; transfer aborted."}));
  // There was no file before the download, so a failed one must not leave any behind.
  EXPECT_FALSE(QFileInfo::exists(local.filePath("hello.txt")));
  // The next command may go out only after the late reply was sent; otherwise the two could cross
  // and the test would not check the case it is meant for.
  ASSERT_TRUE(session.server.WaitMark("late", 10000));
  // Gives the reply time to reach the client and lets the window handle its events before the next
  // command.
  QTest::qWait(500);
  window.DoubleClick(" pub");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
  EXPECT_EQ(window.Listing(),
            QStringList({"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 inner.txt"}));
  EXPECT_TRUE(session.server.Completed());
}

// Abort while the server sends nothing more: the transfer ends at once instead of at its next block,
// the bytes that came are kept, and the session goes on.
TEST(AbortCommand, ActsWhileTheServerIsSilent) {
  for (const bool dataFirst : {false, true}) {
    SCOPED_TRACE(dataFirst ? "silent in the middle of the data" : "silent after 150");
    const std::string data(1024, 'd');
    ScriptedWindow session(kPubAndHelloListing, [&](ScriptedServer& s) {
      // SIZE promises 100000 bytes while at most 1024 are sent, so the transfer cannot finish on
      // its own.
      s.ExpectAndReply("SIZE hello.txt", "213 100000").ExpectPort().Reply("200 PORT ok");
      s.ExpectAndReply("RETR hello.txt", "150 Opening").ConnectData();
      if (dataFirst) {
        s.SendData(data);
      }
      // After the mark the server sends nothing until ABOR arrives. It then answers twice, for the
      // broken transfer and for the abort, and both replies must be read before CWD.
      s.Mark("silent").Expect("ABOR").Reply("426 Transfer aborted").Reply("226 Abort successful");
      s.ExpectAndReply("CWD pub", "250 Ok");
      ScriptPwdAndList(s, "/pub", {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 inner.txt"});
    });
    TWindowUnderTest& window = session.window;
    QTemporaryDir local;
    const QString target = local.filePath("hello.txt");
    WriteLocalFile(target, "older content");
    window.Dialogs.SaveAnswers.push_back(target);
    window.Dialogs.ExistingFileAnswers.push_back({TExistingFileAnswer::Replace, false});
    TEventPump pump;
    // Not valid until started, so it also serves as the flag that the button has been pressed.
    QElapsedTimer sincePress;
    window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
      const int64_t expected = dataFirst ? 1024 : 0;
      // A time limit of 0 only asks whether the mark was reached. Waiting for the exact progress
      // as well makes sure the client has taken in all the data, 1024 bytes or none, and is really
      // idle at the press.
      if (!sincePress.isValid() && window.Form->TransferActive && session.server.WaitMark("silent", 0) &&
          window.Find<TGauge>("ProgressBar1")->Progress() == expected) {
        sincePress.start();
        window.Click("AbortButton");
      }
      pump(processAll);
    };
    window.Select(" hello.txt");
    window.Click("SpeedButton3");
    ASSERT_TRUE(sincePress.isValid());
    // Generous for a slow machine; without the fix it never returns.
    EXPECT_LT(sincePress.elapsed(), 4000);
    EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
    // Unlike a failed transfer, an aborted one does replace the older file: with the 1024 bytes
    // that came, or with an empty file if none did.
    EXPECT_TRUE(ReadLocal(target.toStdString()) == (dataFirst ? data : std::string()));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"hello.txt"}));

    window.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };
    window.DoubleClick(" pub");
    EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/pub");
    EXPECT_TRUE(session.server.Completed());
  }
}

TEST(UploadQueue, ARefusedUploadNamesTheFileAndStopsTheBatch) {
  QTemporaryDir local;
  WriteLocalFile(local.filePath("first.txt"), "first");
  WriteLocalFile(local.filePath("second.txt"), "second");
  ScriptedWindow session(kPubAndHelloListing, [](ScriptedServer& s) {
    s.ExpectAndReply("SIZE first.txt", "550 No such file");
    // The refusal comes in place of the 150, so the server opens no data connection and the script
    // has no data step.
    s.ExpectPort().Reply("200 PORT ok").ExpectAndReply("STOR first.txt", "452 Insufficient storage space");
    // A refused upload may have left part of a file: the listing is read again.
    s.ExpectAndReply("PWD", "257 \"/\" is the current directory").ExpectAndReply("CWD /", "250 Ok");
    ScriptPwdAndList(s, "/", kPubAndHelloListing);
    s.ExpectAndReply("NOOP", "200 Nothing else was sent");
  });
  TWindowUnderTest& window = session.window;
  window.Dialogs.OpenAnswers.push_back({local.filePath("first.txt"), local.filePath("second.txt")});
  window.Click("SpeedButton9");
  window.Click("Uploadbutton");
  // The name in the text tells which file of the batch was refused. No SIZE for second.txt is in
  // the script, so trying it would break the order.
  EXPECT_EQ(window.ErrorBoxes.Texts,
            QStringList({QStringLiteral("Файл \"first.txt\" не закачан: Insufficient storage space.")}));
  // The panel shows the server's text alone, without the file name and without the full stop that
  // the box adds.
  EXPECT_EQ(window.Form->PanelText(1), QStringLiteral("Ошибка: Insufficient storage space"));
  window.Form->IdFTP1.SendRawCommand("NOOP");
  EXPECT_TRUE(session.server.Completed());
}

TEST(Progress, ListingsShowTheDownloadWordingAndKeepTheGaugeEmpty) {
  // Makes this listing longer than a block, so that progress is reported while it is being read.
  const std::string longLine(1500, 'x');
  ScriptedWindow session(kPubAndHelloListing, [&longLine](ScriptedServer& s) {
    s.ExpectAndReply("CWD big", "250 Ok");
    ScriptPwdAndList(s, "/big", {"-rw-r--r-- 1 u g 5 Dec 17 03:00 " + longLine});
  });
  TWindowUnderTest& window = session.window;
  // The short start listing moved less than a block: no speed text came.
  EXPECT_FALSE(window.Items("DebugListBox").join("").contains("Скорость"));
  QStringList panelTexts;
  TEventPump pump;
  window.Form->IdFTP1.OnWork = [&](TIdComponent*, TWorkMode mode, int64_t count) {
    // The test's function takes the place of the handler set before, so it has to call the
    // window's own one first; only then does the panel hold the new text.
    window.Form->IdFTP1Work(mode, count);
    panelTexts << window.Form->PanelText(1);
    EXPECT_EQ(window.Find<TGauge>("ProgressBar1")->PercentDone(), 0);
  };
  window.Form->ShowRemoteDir("big");
  // Stops here if no progress came at all, since front() on an empty list is not allowed.
  ASSERT_FALSE(panelTexts.isEmpty());
  EXPECT_TRUE(panelTexts.front().startsWith("Скорость скачивания: ")) << panelTexts.front().toStdString();
  EXPECT_TRUE(panelTexts.front().endsWith(" KБ/с"));
  EXPECT_TRUE(session.server.Completed());
}

TEST(Progress, HandlersShowSpeedGaugeAndAbortButton) {
  TWindowUnderTest window;
  TForm1& form = *window.Form;
  QToolButton* abortButton = window.Find<QToolButton>("AbortButton");
  TGauge* gauge = window.Find<TGauge>("ProgressBar1");
  EXPECT_TRUE(abortButton->isVisible());
  // The window's clock is replaced by this variable, in milliseconds, so the speeds below are
  // exact and do not depend on the machine.
  int64_t now = 1000000;
  form.Clock = [&now] { return now; };

  // A download begins with a size of 0, so the size has to be set here before the begin handler
  // runs; the gauge takes its maximum from it.
  form.ExpectedSize = 4096;
  form.AbortButtonClick();  // outside a transfer: pending, cleared by the next begin
  form.IdFTP1WorkBegin(wmRead, 0);
  EXPECT_FALSE(form.AbortRequested);
  EXPECT_TRUE(form.TransferActive);
  EXPECT_EQ(gauge->MaxValue(), 4096);
  now += 2000;
  // 2048 bytes are 2 KB, and the clock moved by 2 seconds, which gives 1.00 per second. 2048 of
  // 4096 bytes is the 50% on the gauge.
  form.IdFTP1Work(wmRead, 2048);
  // The decimal sign is taken from the current locale, so the test passes wherever it runs.
  const QString expected = QStringLiteral("Скорость скачивания: 1") + QLocale().decimalPoint() + "00 KБ/с";
  EXPECT_EQ(form.PanelText(1), expected);
  EXPECT_EQ(gauge->PercentText(), "50%");
  // The end handler puts everything back for the next transfer: the button is hidden, and gauge,
  // expected size and speed return to 0. A stale size would otherwise become the next maximum.
  form.IdFTP1WorkEnd(wmRead);
  EXPECT_EQ(form.PanelText(1), "Выполнено.");
  EXPECT_FALSE(abortButton->isVisible());
  EXPECT_EQ(gauge->Progress(), 0);
  EXPECT_EQ(form.ExpectedSize, 0);
  EXPECT_EQ(form.TransferSpeed, 0);

  // An upload gives its size; no time passed yet keeps the speed at 0.
  form.IdFTP1WorkBegin(wmWrite, 10240);
  EXPECT_TRUE(abortButton->isVisible());
  EXPECT_EQ(gauge->MaxValue(), 10240);
  // The clock has not moved since the begin, so the elapsed time is 0 and the speed must read 0.00
  // instead of coming from a division by zero.
  form.IdFTP1Work(wmWrite, 1024);
  EXPECT_EQ(form.PanelText(1),
            QStringLiteral("Скорость закачивания: 0") + QLocale().decimalPoint() + "00 KБ/с");
  form.IdFTP1WorkEnd(wmWrite);

  // A download whose size the server did not give shows an empty gauge and goes on.
  form.ExpectedSize = -1;
  form.IdFTP1WorkBegin(wmRead, 0);
  // The unknown size of -1 must not reach the gauge as it is, because a maximum below 0 is refused
  // with an exception.
  EXPECT_EQ(gauge->MaxValue(), 0);
  form.IdFTP1WorkEnd(wmRead);
}

}  // namespace
