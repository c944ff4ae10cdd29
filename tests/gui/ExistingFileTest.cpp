// Nothing replaced without a question: a download onto a local file or an upload onto a remote one
// asks first ("Заменить", "Докачать", "Переименовать", "Пропустить", "Отмена"), and a transfer the
// user stopped is continued from where it stopped. Against vsftpd and pyftpdlib, and the scripted
// server where the exact traffic matters.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "FileTree.h"
#include "Gauge.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Drives the main window through downloads and uploads whose target name is already taken, and
// checks both the bytes on each side and the questions that were put. The parameterised tests work
// against a real server: they place files on it and in a temporary folder, connect, queue the
// user's answers in the window's Dialogs, click, and compare what is on disk. An answer has to be
// queued before the click that needs it, because the click runs the whole transfer, boxes
// included, before it returns. The two tests at the end swap the real server for a script that
// fixes the commands and their order.
TExistingFileDecision Answer(TExistingFileAnswer answer, bool applyToAll = false) {
  return {answer, applyToAll};
}

class ExistingNames : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  // Does not connect: each test first puts its files on the server, so that the listing read on
  // connecting already shows them.
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam());
    server_ = RealFtpServer::Start(GetParam());
    ASSERT_TRUE(local_.isValid());
  }

  void Connect() {
    window_.FillIn(*server_);
    window_.Click("connectbutton");
    ASSERT_TRUE(window_.Connected()) << Boxes(window_);
  }

  // The user presses Abort once a megabyte has moved; the pump runs inside the transfer's waits.
  void AbortAfterAMegabyte() {
    // Replaces the hook that the transfer calls while it waits, so the click on Abort happens in
    // the middle of Download or of the click on Uploadbutton, on the same thread.
    window_.Form->IdAntiFreeze1.Pump = [this](bool processAll) {
      // TransferActive keeps a gauge value left from an earlier transfer from counting. The
      // threshold, 1 << 20, is 1048576 bytes.
      if (!pressed_ && window_.Form->TransferActive &&
          window_.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
        // Set before the click, so that a pump call made while the click is handled does not press
        // Abort a second time.
        pressed_ = true;
        window_.Click("AbortButton");
      }
      // The usual pump still runs on each call; without it the window would handle no events while
      // the transfer waits.
      pump_(processAll);
    };
  }

  // Takes the Abort condition out again, so that the continued transfer runs to its end with the
  // ordinary pump.
  void PumpAsUsual() {
    window_.Form->IdAntiFreeze1.Pump = [this](bool processAll) { pump_(processAll); };
  }

  void Queue(const fs::path& path) {
    window_.Dialogs.OpenAnswers.push_back({QString::fromStdString(path.string())});
    window_.Click("SpeedButton9");
  }

  // Queues the target path before the click, since the click opens the save box and takes the
  // answer at once. It returns when the download has ended, whether it was finished, skipped or
  // aborted.
  void Download(const QString& line, const fs::path& target) {
    window_.Dialogs.SaveAnswers.push_back(QString::fromStdString(target.string()));
    window_.Select(line);
    window_.Click("SpeedButton3");
  }

  // Needs at least one recorded question, as back() on an empty container is undefined. The tests
  // that count questions assert the count before they call it.
  const TExistingFileQuestion& LastQuestion() const { return window_.Dialogs.ExistingFileQuestions.back(); }
  fs::path Local() const { return local_.path().toStdString(); }

  // Members are destroyed in reverse order, so the window goes first, while the server still runs
  // and the local folder still exists.
  std::unique_ptr<RealFtpServer> server_;
  QTemporaryDir local_;
  // Before the window, whose wait hook may use them until it has gone.
  TEventPump pump_;
  // Tells whether AbortAfterAMegabyte has pressed the button. Tests assert it, since a transfer
  // that ended before the press would prove nothing about continuing.
  bool pressed_ = false;
  TWindowUnderTest window_;
};

// Puts one queued file through four answers in turn. Replace has to come last: the three steps
// before it rely on the server's file still being "original".
TEST_P(ExistingNames, AnUploadOntoANameThatExistsDoesWhatTheUserAnswers) {
  const std::string page = "<html>the new index page</html>";
  server_->PutFile("index.html", "original");
  WriteLocalFile(Local() / "index.html", page);
  Connect();
  Queue(Local() / "index.html");

  // "Пропустить": the server's file stays byte for byte.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Skip));
  window_.Click("Uploadbutton");
  ASSERT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 1u);
  EXPECT_EQ(LastQuestion().Name, "index.html");
  // "original" is 8 bytes long. For an upload the existing file is the server's and the new one is
  // the local page.
  EXPECT_EQ(LastQuestion().ExistingSize, 8);
  EXPECT_EQ(LastQuestion().NewSize, static_cast<int64_t>(page.size()));
  EXPECT_TRUE(LastQuestion().ExistingTime.has_value());
  EXPECT_TRUE(LastQuestion().NewTime.has_value());
  EXPECT_FALSE(LastQuestion().InBatch);
  EXPECT_EQ(server_->ReadFile("index.html"), "original");

  // "Отмена": nothing is sent.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Cancel));
  window_.Click("Uploadbutton");
  // The count covers the session so far, so a zero here also shows that the skipped upload before
  // it sent nothing.
  EXPECT_EQ(CountSent(window_, "STOR"), 0);
  EXPECT_EQ(CountSent(window_, "APPE"), 0);
  EXPECT_EQ(server_->ReadFile("index.html"), "original");

  // "Переименовать" with the proposed name: the file goes beside the untouched original.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Rename));
  // No text is queued for the input box, so the name it proposes is the one used: the number goes
  // in front of the extension, "index (1).html".
  window_.Click("Uploadbutton");
  EXPECT_EQ(window_.Dialogs.InputCaptions, QStringList({"Переименовать"}));
  EXPECT_EQ(server_->ReadFile("index.html"), "original");
  EXPECT_EQ(server_->ReadFile("index (1).html"), page);
  EXPECT_EQ(window_.Listing().filter(QRegularExpression(" index \\(1\\)\\.html$")).size(), 1);

  // "Заменить": the server's file is the new one.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Replace));
  window_.Click("Uploadbutton");
  EXPECT_EQ(server_->ReadFile("index.html"), page);
  // One question for each of the four clicks. The renamed upload did not lead to a second one, as
  // "index (1).html" was free.
  EXPECT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 4u);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

TEST_P(ExistingNames, ADownloadStoppedByAbortIsContinuedWithRestByteExact) {
  // 8 MiB is eight times the Abort threshold, which leaves a long stretch in which the press falls
  // inside the file.
  const std::string content = RandomBytes(8 * 1024 * 1024, 31);
  server_->PutFile("big.bin", content);
  Connect();
  const fs::path target = Local() / "big.bin";
  AbortAfterAMegabyte();
  Download(" big.bin", target);
  PumpAsUsual();
  ASSERT_TRUE(pressed_);
  // Read before the second download changes the file: its length is the offset that the continued
  // transfer must ask for.
  const std::string kept = ReadLocal(target);
  ASSERT_GT(kept.size(), size_t{1} << 20);
  ASSERT_LT(kept.size(), content.size());

  // The kept part is a file like any other: the box asks, and offers to continue it.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Resume));
  Download(" big.bin", target);
  // Exactly one question over both downloads: the first found no local file and had nothing to
  // ask.
  ASSERT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 1u);
  EXPECT_TRUE(LastQuestion().ResumeOffered);
  EXPECT_EQ(LastQuestion().ExistingSize, static_cast<int64_t>(kept.size()));
  EXPECT_EQ(LastQuestion().NewSize, static_cast<int64_t>(content.size()));
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random bytes, as
  // EXPECT_EQ would.
  EXPECT_TRUE(ReadLocal(target) == content);
  // The offset equals the length of the kept part, which shows that the transfer was continued
  // there and not started again from zero.
  EXPECT_EQ(CountSent(window_, "REST " + std::to_string(kept.size())), 1);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

TEST_P(ExistingNames, AnUploadStoppedByAbortIsContinuedByteExact) {
  const std::string content = RandomBytes(8 * 1024 * 1024, 32);
  WriteLocalFile(Local() / "up.bin", content);
  Connect();
  Queue(Local() / "up.bin");
  AbortAfterAMegabyte();
  window_.Click("Uploadbutton");
  PumpAsUsual();
  ASSERT_TRUE(pressed_);
  const std::string partial = server_->ReadFile("up.bin");
  // No lower bound is checked: the gauge counts on the window's side, and what was sent need not
  // have been written by the server when Abort came.
  ASSERT_LT(partial.size(), content.size());
  // The listing shows the partial file at once.
  EXPECT_EQ(window_.Listing().filter(QRegularExpression(" up\\.bin$")).size(), 1);

  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Resume));
  // The file is not queued again: the aborted upload left it in the queue, and the second click
  // takes it from there.
  window_.Click("Uploadbutton");
  ASSERT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 1u);
  EXPECT_TRUE(LastQuestion().ResumeOffered);
  EXPECT_TRUE(server_->ReadFile("up.bin") == content);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

TEST_P(ExistingNames, ResumeIsOfferedOnlyToAFileSmallerThanTheSource) {
  server_->PutFile("remote.bin", "0123456789");
  Connect();
  // The remote file holds 10 bytes: the local file is the existing one for a download, the source
  // for an upload.
  struct SizeCase {
    const char* name;
    // Stands on the local side before the download, where the 10 remote bytes are the source.
    std::string localExisting;
    // Is sent in the upload, where the 10 remote bytes are the existing file.
    std::string localSource;
    bool offered;
  };
  // Existing against source, download then upload: 10 and 10, 10 and 10; 11 and 10, 10 and 9; 3
  // and 10, 10 and 20. Only in the last case is the existing file the smaller one, and there it is
  // so in both directions.
  for (const SizeCase& c : {SizeCase{"as large", "abcdefghij", "abcdefghij", false},
                            SizeCase{"larger", "abcdefghijk", "abcdefghi", false},
                            SizeCase{"smaller", "abc", std::string(20, 'x'), true}}) {
    SCOPED_TRACE(c.name);
    WriteLocalFile(Local() / "local.bin", c.localExisting);
    // Downloading onto the local file, then uploading it onto the remote one: each side is the
    // existing file once.
    window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Skip));
    Download(" remote.bin", Local() / "local.bin");
    EXPECT_EQ(LastQuestion().ResumeOffered, c.offered);
    // Skip has to leave both files alone, also because the next round counts on the remote file
    // still holding its 10 bytes.
    EXPECT_EQ(ReadLocal(Local() / "local.bin"), c.localExisting);

    WriteLocalFile(Local() / "remote.bin", c.localSource);
    window_.Dialogs.OpenAnswers.push_back({QString::fromStdString((Local() / "remote.bin").string())});
    window_.Click("SpeedButton10");
    window_.Click("SpeedButton9");
    window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Skip));
    window_.Click("Uploadbutton");
    EXPECT_EQ(LastQuestion().ResumeOffered, c.offered);
    EXPECT_EQ(server_->ReadFile("remote.bin"), "0123456789");
  }
  // Three cases with one download and one upload each. An upload click that found more than this
  // round's file in the queue would push the number up.
  EXPECT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 6u);
}

TEST_P(ExistingNames, OneAnswerForAllSkipsEveryExistingFileOfAFolderAndTheRestArrives) {
  std::vector<std::string> contents;
  for (int i = 1; i <= 5; ++i) {
    contents.push_back(RandomBytes(1000 * i, 50 + i));
    server_->PutFile("five/f" + std::to_string(i) + ".bin", contents.back());
  }
  for (int i = 1; i <= 3; ++i) {
    WriteLocalFile(Local() / "five" / ("f" + std::to_string(i) + ".bin"), "mine");
  }
  Connect();
  // The only answer queued, marked to apply to all: it has to cover f1, f2 and f3.
  window_.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Skip, true));
  window_.Dialogs.FolderAnswers.push_back(local_.path());
  window_.Select(" five");
  window_.Click("SpeedButton3");

  ASSERT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 1u);
  EXPECT_TRUE(LastQuestion().InBatch);
  for (int i = 1; i <= 5; ++i) {
    const std::string local = ReadLocal(Local() / "five" / ("f" + std::to_string(i) + ".bin"));
    EXPECT_TRUE(i <= 3 ? local == "mine" : local == contents[static_cast<size_t>(i - 1)]) << i;
  }
  // Only f4.bin and f5.bin are fetched; for a skipped file no RETR is sent at all.
  EXPECT_EQ(CountSent(window_, "RETR"), 2);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  // Files skipped by the user's choice do not turn the batch into a failed one.
  EXPECT_EQ(window_.Form->PanelText(1), "Выполнено.");
}

TEST_P(ExistingNames, AFolderUploadAsksAboutEachTakenNameAndRenamesBesideIt) {
  WriteLocalFile(Local() / "site/a.txt", "new a");
  WriteLocalFile(Local() / "site/b.txt", "new b");
  WriteLocalFile(Local() / "site/c.txt", "new c");
  server_->PutFile("site/a.txt", "old a");
  server_->PutFile("site/b.txt", "old b");
  Connect();
  // Taken in the order of the questions: Rename goes to a.txt, Cancel to b.txt. c.txt has no
  // counterpart on the server and would need no answer.
  window_.Dialogs.ExistingFileAnswers = {Answer(TExistingFileAnswer::Rename),
                                         Answer(TExistingFileAnswer::Cancel)};
  // A drop on the connected window uploads at once, without the queue or the upload button.
  EXPECT_TRUE(window_.Drop(window_.Form.get(),
                           {QUrl::fromLocalFile(QString::fromStdString((Local() / "site").string()))}));

  // a.txt went beside the original; the answer to b.txt ended the batch before c.txt.
  FileTree expected;
  expected.directories = {"site"};
  expected.files = {{"site/a.txt", "old a"}, {"site/a (1).txt", "new a"}, {"site/b.txt", "old b"}};
  const FileTree stored = ReadTree(server_->Root());
  EXPECT_TRUE(stored == expected) << Describe(stored);
  EXPECT_EQ(window_.Dialogs.ExistingFileQuestions.size(), 2u);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
}

INSTANTIATE_TEST_SUITE_P(Window, ExistingNames,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<FtpServerKind>& caseInfo) {
                           return RealFtpServer::KindName(caseInfo.param);
                         });

// ---- Against the scripted server ----

const std::vector<std::string> kHelloListing = {
    "-rw-r--r--    1 1001     1001            5 Dec 17 03:00 hello.txt",
};

TEST(ExistingLocalFile, AServerThatRefusesRestShowsItsWordsAndTheFileKeepsItsBytes) {
  QTemporaryDir local;
  const QString target = local.filePath("hello.txt");
  // 2 bytes against the 5 of the listing and of the SIZE reply, so continuing is possible and the
  // refusal comes from the server.
  WriteLocalFile(target.toStdString(), "he");
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogin(server), "/", kHelloListing);
  server.ExpectAndReply("SIZE hello.txt", "213 5");
  // Both REST commands are refused and the script has no PORT or RETR after them: no data
  // connection may be opened once continuing has failed.
  server.ExpectAndReply("REST 1", "502 REST not implemented")
      .ExpectAndReply("REST 0", "502 REST not implemented");
  // A marker that the test sends itself. Any further command of the window would arrive in its
  // place, and the script would not complete.
  server.ExpectAndReply("NOOP", "200 Nothing else was sent");
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());

  window.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Resume));
  window.Dialogs.SaveAnswers.push_back(target);
  window.DoubleClick(" hello.txt");
  window.Form->IdFTP1.SendRawCommand("NOOP");

  ASSERT_EQ(window.Dialogs.ExistingFileQuestions.size(), 1u);
  const TExistingFileQuestion& question = window.Dialogs.ExistingFileQuestions.front();
  EXPECT_EQ(question.ExistingSize, 2);
  EXPECT_EQ(question.NewSize, 5);
  // The listing's date, read in UTC: no MDTM was needed.
  EXPECT_TRUE(question.NewTime.has_value());
  // The box shows the reply's text without its code and with a full stop added.
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"REST not implemented."}));
  EXPECT_EQ(ReadLocal(target.toStdString()), "he");
  // QDir::Hidden makes a temporary file with a dot in front show up too, if one had been left
  // behind.
  EXPECT_EQ(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"hello.txt"}));
  EXPECT_TRUE(server.Completed());
}

TEST(ExistingRemoteFile, ANameTheListingDoesNotShowIsAskedAboutWithSizeAndTime) {
  QTemporaryDir local;
  const QString path = local.filePath(".hidden");
  WriteLocalFile(path.toStdString(), "0123456789");
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogin(server), "/", kHelloListing);
  // A name the listing does not show (a server that takes no "-a" leaves out names with a dot in
  // front): SIZE tells, and MDTM the time.
  server.ExpectAndReply("SIZE .hidden", "213 4").ExpectAndReply("MDTM .hidden", "213 20261217030000");
  // Asked again after the answer; its 4 is the offset used below.
  server.ExpectAndReply("SIZE .hidden", "213 4");
  server.ExpectPort().Reply("200 PORT ok");
  // REST stands directly before STOR, as the protocol requires, so PORT has to come earlier.
  server.ExpectAndReply("REST 4", "350 Restarting at 4").ExpectAndReply("STOR .hidden", "150 Send it");
  server.ConnectData().ReceiveData().Reply("226 Stored");
  server.ExpectAndReply("PWD", "257 \"/\"").ExpectAndReply("CWD /", "250 Ok");
  ScriptPwdAndList(server, "/", kHelloListing);
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());

  window.Dialogs.OpenAnswers.push_back({path});
  window.Click("SpeedButton9");
  window.Dialogs.ExistingFileAnswers.push_back(Answer(TExistingFileAnswer::Resume));
  window.Click("Uploadbutton");

  ASSERT_EQ(window.Dialogs.ExistingFileQuestions.size(), 1u);
  const TExistingFileQuestion& question = window.Dialogs.ExistingFileQuestions.front();
  EXPECT_EQ(question.ExistingSize, 4);
  // 3:00 UTC on the 17th of December 2026, the time in the MDTM reply, in seconds since 1970.
  EXPECT_EQ(question.ExistingTime, std::optional<int64_t>(1797476400));
  EXPECT_TRUE(question.ResumeOffered);
  EXPECT_TRUE(server.Completed());
  // Connection 0 carried the first listing, connection 1 the upload: the local bytes from offset 4
  // on, 6 of the 10.
  EXPECT_EQ(server.DataReceived(1), "456789");
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

}  // namespace
