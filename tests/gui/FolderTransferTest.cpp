// Many files at once from the window: selected lines and whole directories downloaded into a chosen
// folder, folders dropped on the window or queued and uploaded, progress by file, Abort in the middle
// and one box for what failed. Against vsftpd and pyftpdlib in both modes, and the scripted server
// where the exact traffic matters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "FileTree.h"
#include "Gauge.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Puts the tree below folder as it stands on a local disk.
void WriteLocalTree(const fs::path& folder, const std::vector<TreeEntry>& entries) {
  // Made even when entries is empty. create_directories also makes missing parents and accepts a
  // folder that exists.
  fs::create_directories(folder);
  for (const TreeEntry& entry : entries) {
    if (entry.directory) {
      fs::create_directories(folder / entry.localPath);
    } else {
      WriteLocalFile(folder / entry.localPath, entry.content);
    }
  }
}

// Drops carry addresses and not paths, so the tests wrap local paths as file URLs.
QUrl AddressOf(const fs::path& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

// One run of the fixture: a server kind together with the way data connections are opened.
struct ModeCase {
  FtpServerKind kind;
  bool passive;
};

class RealServerFolders : public ::testing::TestWithParam<ModeCase> {
 protected:
  // Only starts the server. Files have to be placed before Connect, or the listing in which the
  // lines are selected would lack them.
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind);
    ASSERT_TRUE(local_.isValid());
  }

  void Connect() {
    window_.FillIn(*server_);
    // Set before connecting, so that the first listing already uses the mode under test.
    if (GetParam().passive) {
      window_.Type("ComboBox8", "0");
      window_.Click("UsePassive");
    }
    window_.Click("connectbutton");
    ASSERT_TRUE(window_.Connected()) << Boxes(window_);
  }

  // Downloads the selected lines into the local folder.
  void DownloadSelection() {
    // The folder has to be queued before the click. The same button asks for a file name when a
    // single file is selected, and for a folder when it is a directory or several lines.
    window_.Dialogs.FolderAnswers.push_back(local_.path());
    window_.Click("SpeedButton3");
  }

  // pyftpdlib lists names that are not UTF-8 as question marks: only vsftpd sends them as they are.
  bool ServesLegacyNames() const { return GetParam().kind == FtpServerKind::Vsftpd; }
  fs::path Local() const { return local_.path().toStdString(); }

  std::unique_ptr<RealFtpServer> server_;
  QTemporaryDir local_;
  TWindowUnderTest window_;
};

TEST_P(RealServerFolders, ADirectoryArrivesWithItsWholeTreeByteExact) {
  const std::vector<TreeEntry> entries = ThreeLevelTree(ServesLegacyNames());
  PutTree(*server_, "tree", entries);
  Connect();
  window_.Select(" tree");
  DownloadSelection();

  EXPECT_EQ(window_.Dialogs.FolderCaptions, QStringList({"Скачать в папку"}));
  const FileTree arrived = ReadTree(Local());
  // The tree as it should look on a local disk, with paths relative to the selected directory; the
  // loops below put "tree/" in front.
  FileTree expected = LocalTreeOf(entries);
  // The selected directory becomes a folder of its name in the chosen one.
  FileTree underTree;
  underTree.directories.insert("tree");
  for (const std::string& directory : expected.directories) {
    underTree.directories.insert("tree/" + directory);
  }
  for (const auto& [path, content] : expected.files) {
    underTree.files["tree/" + path] = content;
  }
  // Directories and files are both compared in full, so something extra on the disk fails the test
  // just as something missing does.
  EXPECT_TRUE(arrived == underTree) << Describe(arrived);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  EXPECT_EQ(window_.Form->PanelText(1), "Выполнено.");
  // The panel counts files only; the directories that were created are not part of either number.
  const QString count = QString::number(expected.files.size());
  EXPECT_TRUE(window_.Form->PanelText(2).startsWith(count + " из " + count + ": "))
      << window_.Form->PanelText(2).toStdString();
  EXPECT_TRUE(window_.Form->windowTitle().startsWith("Quorvel 4.0 - "));
  // The listing stays where it was.
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/");
}

TEST_P(RealServerFolders, FilesTakenWithCtrlClickArriveAndNothingElse) {
  // The second argument fixes the content: the same size and number give the same bytes again,
  // which other tests here use to rebuild what they expect.
  const std::string second = RandomBytes(300001, 3);
  server_->PutFile("a.txt", "alpha");
  server_->PutFile("b.bin", second);
  server_->PutFile("c.txt", "gamma");
  server_->PutFile("sub/d.txt", "delta");
  Connect();
  window_.Select(" a.txt");
  window_.Select(" b.bin", Qt::ControlModifier);
  window_.Select(" sub", Qt::ControlModifier);
  // A second Ctrl+click takes a line out again.
  window_.Select(" sub", Qt::ControlModifier);
  DownloadSelection();

  FileTree expected;
  expected.files = {{"a.txt", "alpha"}, {"b.bin", second}};
  const FileTree arrived = ReadTree(Local());
  EXPECT_TRUE(arrived == expected) << Describe(arrived);
  // No box for a file name was opened, since more than one line was selected.
  EXPECT_TRUE(window_.Dialogs.SavePresets.isEmpty());
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

TEST_P(RealServerFolders, AFileTheServerRefusesIsNamedInTheBoxAndTheRestArrives) {
  server_->PutFile("tree/first.txt", "1");
  server_->PutFile("tree/sub/second.txt", "2");
  // A socket is listed as a file, which no server can open.
  ASSERT_TRUE(MakeSocketFile(server_->Root() / "tree/sub/socket"));
  // The number of files expected to fail: 1 for pyftpdlib and 3 for vsftpd, which gets the dead
  // link and the unreadable file as well.
  int refused = 1;
  if (GetParam().kind == FtpServerKind::Vsftpd) {
    // A link that leads nowhere is fetched as a file, which the server cannot open. pyftpdlib's MLSD
    // leaves such a link out.
    fs::create_symlink("nowhere", server_->Root() / "tree/sub/gone");
    ++refused;
    // pyftpdlib runs as this test's user here, to whom mode 000 means nothing.
    server_->PutFile("tree/secret.bin", "secret");
    ASSERT_EQ(chmod((server_->Root() / "tree/secret.bin").c_str(), 0), 0);
    ++refused;
  }
  Connect();
  window_.Select(" tree");
  DownloadSelection();

  FileTree expected;
  // tree/sub is expected although entries in it fail: a refused file costs neither its directory
  // nor its neighbours.
  expected.directories = {"tree", "tree/sub"};
  expected.files = {{"tree/first.txt", "1"}, {"tree/sub/second.txt", "2"}};
  const FileTree arrived = ReadTree(Local());
  EXPECT_TRUE(arrived == expected) << Describe(arrived);

  ASSERT_EQ(window_.ErrorBoxes.Texts.size(), 1) << Boxes(window_);
  const QStringList lines = window_.ErrorBoxes.Texts.front().split(u'\n');
  // A heading and one line for each refused file, so 2 lines for pyftpdlib and 4 for vsftpd.
  ASSERT_EQ(lines.size(), refused + 1) << Boxes(window_);
  // The total adds the two files that arrive: "1 из 3" for pyftpdlib, "3 из 5" for vsftpd.
  EXPECT_EQ(lines[0], QStringLiteral("Не удалось передать %1 из %2 файлов:").arg(refused).arg(refused + 2));
  // Only the path and the presence of a reason are checked, since the servers word the refusal
  // differently.
  EXPECT_EQ(lines.filter(QRegularExpression("^tree/sub/socket: .+")).size(), 1) << Boxes(window_);
  if (GetParam().kind == FtpServerKind::Vsftpd) {
    EXPECT_EQ(lines.filter(QRegularExpression("^tree/sub/gone: .+")).size(), 1) << Boxes(window_);
    EXPECT_TRUE(lines.contains("tree/secret.bin: Failed to open file.")) << Boxes(window_);
  }
  EXPECT_TRUE(window_.Form->PanelText(1).startsWith("Ошибка: ")) << window_.Form->PanelText(1).toStdString();
}

TEST_P(RealServerFolders, AbortDuringTheSecondOfFiveFilesStartsNoOther) {
  std::vector<std::string> contents;
  for (int i = 1; i <= 5; ++i) {
    // 16 MiB against a threshold of one leaves time for the press to fall inside the second file.
    contents.push_back(RandomBytes(16 * 1024 * 1024, 40 + i));
    server_->PutFile("five/f" + std::to_string(i) + ".bin", contents.back());
  }
  Connect();
  // The user presses Abort once a megabyte of the second file has arrived.
  TEventPump pump;
  bool pressed = false;
  window_.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    // The panel text ties the press to the second file; the gauge alone would already fire during
    // the first.
    if (!pressed && window_.Form->TransferActive && window_.Form->PanelText(2).startsWith("2 из 5: ") &&
        window_.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
      // Set before the click, because handling the click may call this hook again.
      pressed = true;
      window_.Click("AbortButton");
    }
    pump(processAll);
  };
  window_.Select(" five");
  DownloadSelection();
  window_.Form->IdAntiFreeze1.Pump = [&pump](bool processAll) { pump(processAll); };

  ASSERT_TRUE(pressed);
  EXPECT_TRUE(ReadLocal(Local() / "five/f1.bin") == contents[0]);
  // The second keeps what arrived, as a single download does.
  const std::string kept = ReadLocal(Local() / "five/f2.bin");
  EXPECT_GT(kept.size(), size_t{1} << 20);
  EXPECT_LT(kept.size(), contents[1].size());
  // What was kept has to be the beginning of the file, without gaps or foreign bytes, or it could
  // not be continued later.
  EXPECT_TRUE(contents[1].starts_with(kept));
  for (const char* name : {"f3.bin", "f4.bin", "f5.bin"}) {
    EXPECT_FALSE(fs::exists(Local() / "five" / name)) << name;
  }
  // f1 and f2 and nothing else, which also rules out a temporary file left beside them.
  EXPECT_EQ(ReadTree(Local() / "five").files.size(), 2u);
  EXPECT_EQ(CountSent(window_, "ABOR"), 1);
  // One RETR for the finished file and one for the aborted one: no third was begun after ABOR.
  EXPECT_EQ(CountSent(window_, "RETR"), 2);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);

  // The session goes on.
  window_.DoubleClick(" five");
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/five");
  EXPECT_EQ(window_.Listing().size(), 5);
}

TEST_P(RealServerFolders, AFolderDroppedOnTheWindowIsUploadedByteExactAndListedOnce) {
  // Legacy names are used with both servers here: the uploaded tree is compared on the server's
  // disk and not through a listing.
  const std::vector<TreeEntry> entries = ThreeLevelTree(true);
  WriteLocalTree(Local() / "site", entries);
  Connect();
  // Connecting has already read a listing, so only the difference counts.
  const int listingsBefore = CountSent(window_, "LIST");

  EXPECT_TRUE(window_.Drop(window_.Form.get(), {AddressOf(Local() / "site")}));
  const FileTree stored = ReadTree(server_->Root() / "site");
  EXPECT_TRUE(stored == LocalTreeOf(entries)) << Describe(stored);
  // The listing is read once after the whole tree, not after each file or directory.
  EXPECT_EQ(CountSent(window_, "LIST") - listingsBefore, 1);
  // The leading "d" makes sure that the new line is a directory.
  EXPECT_EQ(window_.Listing().filter(QRegularExpression("^d.* site$")).size(), 1);
  EXPECT_EQ(window_.Form->PanelText(1), "Выполнено.");
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

TEST_P(RealServerFolders, AFolderDroppedOnTheQueueIsQueuedAndSentIntoTheDirectoryThatExists) {
  WriteLocalFile(Local() / "photos/a.jpg", RandomBytes(70000, 8));
  WriteLocalFile(Local() / "photos/sub/b.jpg", "b");
  WriteLocalFile(Local() / "note.txt", "note");
  // The remote directory exists before the upload, with a file that the local folder lacks; it has
  // to be merged into and not replaced.
  server_->PutFile("photos/keep.txt", "kept");
  Connect();

  QComboBox* queue = window_.Combo("ComboBox2");
  // The text field lies on top of the queue box and receives drops of its own, so both are tried.
  EXPECT_TRUE(window_.Drop(queue->lineEdit(), {AddressOf(Local() / "photos")}));
  EXPECT_TRUE(window_.Drop(queue, {AddressOf(Local() / "note.txt")}));
  const QString local = local_.path();
  // A folder is queued with a slash at its end, which tells it from a file.
  EXPECT_EQ(window_.Items("ComboBox2"), QStringList({local + "/photos/", local + "/note.txt"}));
  // The dropped address must not end up as text in the field, which would be the field's usual way
  // of taking a drop.
  EXPECT_EQ(queue->currentText(), "Файлы");
  // Queued only.
  EXPECT_FALSE(fs::exists(server_->Root() / "note.txt"));

  window_.Click("Uploadbutton");
  FileTree expected;
  expected.directories = {"photos", "photos/sub"};
  expected.files = {{"note.txt", "note"},
                    {"photos/a.jpg", RandomBytes(70000, 8)},
                    {"photos/keep.txt", "kept"},
                    {"photos/sub/b.jpg", "b"}};
  const FileTree stored = ReadTree(server_->Root());
  EXPECT_TRUE(stored == expected) << Describe(stored);
  // Uploading leaves the queue filled, so the same entries can be sent again.
  EXPECT_EQ(window_.Items("ComboBox2").size(), 2);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

INSTANTIATE_TEST_SUITE_P(
    Window, RealServerFolders,
    ::testing::Values(ModeCase{FtpServerKind::Pyftpdlib, false}, ModeCase{FtpServerKind::Pyftpdlib, true},
                      ModeCase{FtpServerKind::Vsftpd, false}, ModeCase{FtpServerKind::Vsftpd, true}),
    [](const ::testing::TestParamInfo<ModeCase>& caseInfo) {
      // Two servers in two modes make four runs; the mode is put into the name, because the server
      // kind alone would give each name twice.
      return RealFtpServer::KindName(caseInfo.param.kind) + (caseInfo.param.passive ? "Passive" : "Active");
    });

// What the user does while the second of five files is on its way.
struct InterruptionCase {
  const char* name;
  // Called from inside the transfer's wait, so whatever it clicks is handled while the second file
  // is still arriving.
  std::function<void(TWindowUnderTest&)> act;
  // True when the session is gone afterwards; false when the batch has to run on as if nothing had
  // been clicked.
  bool endsTheBatch;
};

// Has no window among its members: the test makes its own, so that it can destroy the form before
// the other locals.
class InterruptedBatch : public ::testing::TestWithParam<InterruptionCase> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd);
    ASSERT_TRUE(local_.isValid());
    for (int i = 1; i <= 5; ++i) {
      contents_.push_back(RandomBytes(16 * 1024 * 1024, 60 + i));
      server_->PutFile("five/f" + std::to_string(i) + ".bin", contents_.back());
    }
  }

  std::unique_ptr<RealFtpServer> server_;
  QTemporaryDir local_;
  std::vector<std::string> contents_;
};

TEST_P(InterruptedBatch, EndsCleanlyOrLetsTheBatchFinish) {
  TWindowUnderTest window;
  window.FillIn(*server_);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << Boxes(window);
  TEventPump pump;
  bool acted = false;
  window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
    if (!acted && window.Form->TransferActive && window.Form->PanelText(2).startsWith("2 из 5: ") &&
        window.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
      // Set first, since the action runs window code that may pump events and come back here.
      acted = true;
      GetParam().act(window);
    }
    pump(processAll);
  };
  window.Select(" five");
  window.Dialogs.FolderAnswers.push_back(local_.path());
  window.Click("SpeedButton3");
  ASSERT_TRUE(acted);
  // Neither a disconnection by the user nor a command that has to wait is reported as an error.
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
  const fs::path five = fs::path(local_.path().toStdString()) / "five";
  EXPECT_TRUE(ReadLocal(five / "f1.bin") == contents_[0]);
  if (GetParam().endsTheBatch) {
    EXPECT_FALSE(window.Connected());
    // The two files begun before the action; the rest of the batch is given up with the session.
    EXPECT_EQ(CountSent(window, "RETR"), 2);
    EXPECT_FALSE(fs::exists(five / "f3.bin"));
  } else {
    for (size_t i = 0; i < contents_.size(); ++i) {
      EXPECT_TRUE(ReadLocal(five / ("f" + std::to_string(i + 1) + ".bin")) == contents_[i]) << i;
    }
    // Nothing of what the user asked for meanwhile reached the server.
    for (const char* command : {"DELE", "RMD", "MKD", "STOR", "CWD ..", "CWD five"}) {
      EXPECT_EQ(CountSent(window, command), 0) << command;
    }
    // The box for a new directory was not even opened, so the queued name "made" stays unused.
    EXPECT_TRUE(window.Dialogs.InputCaptions.isEmpty());
    EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/");
    EXPECT_TRUE(window.Connected());
  }
  // Nothing half made stays behind under a name of its own.
  for (const auto& entry : fs::directory_iterator(five)) {
    // A name with this start would be a temporary file that was neither renamed nor removed.
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quorvel-")) << entry.path();
  }
  // The hook inside the form refers to pump and acted, which are destroyed before window, as they
  // were declared after it. The form goes here, while both still exist.
  window.Form.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Window, InterruptedBatch,
    ::testing::Values(
        InterruptionCase{"Disconnect", [](TWindowUnderTest& window) { window.Click("connectbutton"); }, true},
        InterruptionCase{"CloseTheWindow", [](TWindowUnderTest& window) { window.Form->close(); }, true},
        // Commands that would act where the batch is, not where the user looks, wait for it.
        InterruptionCase{"OtherCommands",
                         [](TWindowUnderTest& window) {
                           // Names and files are queued where a command would ask for them, so
                           // that a command which did run would go through and show in the counts
                           // of what was sent.
                           window.Click("DeleteButton");
                           window.Click("backbutton");
                           window.Dialogs.InputAnswers.push_back("made");
                           window.Click("createdirbutton");
                           window.Dialogs.OpenAnswers.push_back({window.Folder.Path()});
                           window.Click("SpeedButton9");
                           window.Click("Uploadbutton");
                           window.DoubleClick(" five");
                           window.Click("SpeedButton3");
                         },
                         false}),
    [](const ::testing::TestParamInfo<InterruptionCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

// ---- Against the scripted server ----

std::string FileLine(const std::string& name) {
  // The size column says 5 bytes, which matches the five bytes "good!" sent for good.txt further
  // down.
  return "-rw-r--r--    1 1001     1001            5 Dec 17 03:00 " + name;
}

const std::vector<std::string> kFourFiles = {FileLine("a.txt"), FileLine("b.txt"), FileLine("c.txt"),
                                             FileLine("d.txt")};

int SelectedLines(const TWindowUnderTest& window) {
  return static_cast<int>(
      window.Find<QListView>("DirectoryListBox")->selectionModel()->selectedRows().size());
}

TEST(ListingSelection, TakesCtrlShiftAndCtrlAAndTheFocusedLineStaysTheCurrentOne) {
  ScriptedWindow session(kFourFiles, [](ScriptedServer& s) {
    // Three lines are selected when the button is clicked, yet the script allows a single DELE,
    // for the line clicked last.
    s.ExpectAndReply("DELE d.txt", "250 Deleted");
    s.ExpectAndReply("PWD", "257 \"/\"").ExpectAndReply("CWD /", "250 Ok");
    ScriptPwdAndList(s, "/", {FileLine("a.txt"), FileLine("b.txt"), FileLine("c.txt")});
  });
  TWindowUnderTest& window = session.window;
  // The selection goes from a, to a b c with Shift, to a c when Ctrl takes b out, to a c d when
  // Ctrl adds d: three lines both before and after.
  window.Select(" a.txt");
  window.Select(" c.txt", Qt::ShiftModifier);
  EXPECT_EQ(SelectedLines(window), 3);
  window.Select(" b.txt", Qt::ControlModifier);
  window.Select(" d.txt", Qt::ControlModifier);
  EXPECT_EQ(SelectedLines(window), 3);
  // The delete command works on the line clicked last, as on a single selected line.
  window.Click("DeleteButton");
  EXPECT_EQ(window.Listing().size(), 3);

  // Ctrl+A in the listing takes every line; elsewhere it stays the about box's shortcut.
  QListView* list = window.Find<QListView>("DirectoryListBox");
  window.Form->activateWindow();
  list->setFocus();
  // Key events reach the list and the window's shortcuts as they would for a user only when the
  // window is active and the list has the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.Form.get()));
  bool aboutBoxOpened = false;
  // Set up before the key press, because a modal box would hold up keyClick in its own event loop.
  // The timer fires inside that loop and closes the box, so the test fails instead of hanging.
  QTimer::singleShot(0, [&aboutBoxOpened] {
    if (QWidget* box = QApplication::activeModalWidget(); box != nullptr) {
      aboutBoxOpened = true;
      box->close();
    }
  });
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  // All that is left after the deletion: a.txt, b.txt and c.txt.
  EXPECT_EQ(SelectedLines(window), 3);
  EXPECT_FALSE(aboutBoxOpened);

  // Enter on several lines downloads them, as the download button does.
  QTest::keyClick(list, Qt::Key_Return);
  // No folder is queued and the script has ended, so opening the box is as far as this goes: no
  // transfer may follow.
  EXPECT_EQ(window.Dialogs.FolderCaptions, QStringList({"Скачать в папку"}));
  EXPECT_TRUE(window.Dialogs.SavePresets.isEmpty());
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
  EXPECT_TRUE(session.server.Completed());
}

TEST(FolderDownload, AHostileListingWritesNothingOutsideTheFolderAndTheBoxNamesItsBadEntries) {
  const std::string hostile = "drwxr-xr-x    2 1001     1001         4096 Dec 17 03:00 hostile";
  std::string listing;
  // Eight lines: "." and "..", which are passed over, five names that must be refused, and
  // good.txt. The length 8 is given for the name with a zero byte, which would otherwise end at
  // "nul".
  for (const std::string& line : std::vector<std::string>{
           "drwxr-xr-x   2 o g 4096 Dec 17 03:00 .", "drwxr-xr-x   2 o g 4096 Dec 17 03:00 ..",
           "drwxr-xr-x   2 o g 4096 Dec 17 03:00 ../up", FileLine("../evil"), FileLine("a/b"),
           FileLine("/etc/evil"), FileLine(std::string("nul\0byte", 8)), FileLine("good.txt")}) {
    listing += line + "\r\n";
  }
  ScriptedWindow session({hostile}, [&listing](ScriptedServer& s) {
    s.ExpectAndReply("PWD", "257 \"/\"").ExpectAndReply("CWD /hostile", "250 Ok");
    s.ExpectAndReply("PWD", "257 \"/hostile\"").ExpectPort().Reply("200 PORT ok");
    s.ExpectAndReply("LIST -a", "150 Here it comes")
        .ConnectData()
        .SendData(listing)
        .CloseData()
        .Reply("226 Done");
    // The directory is read first and its files are fetched in a second visit, so the session goes
    // back to the start and enters it again.
    s.ExpectAndReply("CWD /", "250 Ok").ExpectAndReply("CWD /hostile", "250 Ok");
    // The only RETR in the script: a refused name must not reach the server either.
    s.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR good.txt", "150 Sending");
    s.ConnectData().SendData("good!").CloseData().Reply("226 Sent");
    s.ExpectAndReply("MDTM good.txt", "213 20261217030000");
    s.ExpectAndReply("CWD /", "250 Ok");
  });
  TWindowUnderTest& window = session.window;
  QTemporaryDir base;
  // One level below the temporary folder, so that a file written by way of "../" would still land
  // inside base, where ReadTree finds it.
  const fs::path chosen = fs::path(base.path().toStdString()) / "chosen";
  window.Select(" hostile");
  window.Dialogs.FolderAnswers.push_back(QString::fromStdString(chosen.string()));
  window.Click("SpeedButton3");
  ASSERT_TRUE(session.server.Completed());

  FileTree expected;
  expected.directories = {"chosen", "chosen/hostile"};
  expected.files = {{"chosen/hostile/good.txt", "good!"}};
  const FileTree written = ReadTree(base.path().toStdString());
  EXPECT_TRUE(written == expected) << Describe(written);
  ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
  const QStringList lines = window.ErrorBoxes.Texts.front().split(u'\n');
  // Six entries count, as "." and ".." are left out; five of them are refused.
  EXPECT_EQ(lines.front(), "Не удалось передать 5 из 6 файлов:");
  // The box shows the names as the server gave them, joined to the directory with a slash, hence
  // the double one before "etc". The zero byte is shown as "?".
  for (const char* bad : {"hostile/../up: ", "hostile/../evil: ", "hostile/a/b: ", "hostile//etc/evil: ",
                          "hostile/nul?byte: "}) {
    // Escaped, since the names contain dots and a question mark that would otherwise act as
    // pattern characters.
    EXPECT_EQ(lines.filter(QRegularExpression("^" + QRegularExpression::escape(bad))).size(), 1)
        << bad << "\n"
        << Boxes(window);
  }
}

TEST(DroppedFiles, ABatchOfOneFileFailsAsASingleUploadDoes) {
  QTemporaryDir local;
  WriteLocalFile(local.filePath("one.txt").toStdString(), "one");
  ScriptedWindow session(kFourFiles, [](ScriptedServer& s) {
    s.ExpectAndReply("PWD", "257 \"/\"");
    // The 550 means that the name is free, so no question comes before the upload.
    s.ExpectAndReply("SIZE one.txt", "550 No such file");
    s.ExpectPort().Reply("200 PORT ok").ExpectAndReply("STOR one.txt", "553 Could not create file.");
    // The listing is read once more, at the end.
    ScriptPwdAndList(s, "/", kFourFiles);
  });
  TWindowUnderTest& window = session.window;
  EXPECT_TRUE(window.Drop(window.Find<QListView>("DirectoryListBox"),
                          {QUrl::fromLocalFile(local.filePath("one.txt"))}));
  // The text is that of a single upload, with the file's name in quotes, and not the heading and
  // list that a larger batch gets.
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Файл \"one.txt\" не закачан: Could not create file."}));
  EXPECT_EQ(window.Form->PanelText(1), "Ошибка: Could not create file.");
  // With one file there is no "1 из 1" in the panel, and the title below carries no progress.
  EXPECT_FALSE(window.Form->PanelText(2).contains(" из "));
  EXPECT_EQ(window.Form->windowTitle(), "Quorvel 4.0");
  EXPECT_TRUE(session.server.Completed());
}

TEST(DroppedFiles, OnlyLocalFilesAreTakenAndTheWindowTakesThemOnlyWhenConnected) {
  TWindowUnderTest window;
  QTemporaryDir local;
  const QUrl folder = QUrl::fromLocalFile(local.path());
  // Not connected: nowhere to upload to, but the queue takes them.
  EXPECT_FALSE(window.Drop(window.Form.get(), {folder}));
  // The queue needs no session, since its entries are sent only on a later click.
  EXPECT_TRUE(window.Drop(window.Combo("ComboBox2")->lineEdit(), {folder}));
  EXPECT_EQ(window.Items("ComboBox2"), QStringList({local.path() + "/"}));
  // Web addresses are not files: left to the field, which takes them as text.
  QLineEdit* server = window.Combo("FTPServerEdit")->lineEdit();
  server->clear();
  EXPECT_TRUE(window.Drop(server, {QUrl("https://example.com/file.txt")}));
  EXPECT_EQ(server->text(), "https://example.com/file.txt");
  // Still just the folder from before: the web address went into the field and not into the queue.
  EXPECT_EQ(window.Items("ComboBox2").size(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

}  // namespace
