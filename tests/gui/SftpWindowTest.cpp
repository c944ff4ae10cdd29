// "sftp://" in the server field: the window over SFTP against OpenSSH's sshd, with the question about
// an unknown host key, the warning about a changed one, and the window's work on files and folders.
// HOME is a private folder for each test, so that no known_hosts of the machine is read or written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "FileTree.h"
#include "Gauge.h"
#include "LocalFiles.h"
#include "RealSshServer.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The key part of a known_hosts line or a public key file: "type base64".
std::string KeyOf(const std::string& line, bool startsWithHost) {
  std::istringstream fields(line);
  std::string host;
  std::string type;
  std::string blob;
  if (startsWithHost) {
    fields >> host;
  }
  fields >> type >> blob;
  return type + " " + blob;
}

class SftpWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (RealSshServer::Available()) {
      server_ = RealSshServer::Start();
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    QUORVEL_REQUIRE_SSHD();
    ASSERT_TRUE(server_ != nullptr);
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(local_.isValid());
    const char* home = std::getenv("HOME");
    previousHome_ = home != nullptr ? home : "";
    setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
    // The user's agent would offer keys of its own.
    unsetenv("SSH_AUTH_SOCK");
    logStart_ = server_->Log().size();
  }

  void TearDown() override { setenv("HOME", previousHome_.c_str(), 1); }

  // Made after HOME is set: the client reads the known_hosts files named from it.
  static std::unique_ptr<TWindowUnderTest> NewWindow() {
    auto window = std::make_unique<TWindowUnderTest>();
    PrepareClient(*window);
    return window;
  }

  static void PrepareClient(TWindowUnderTest& window) {
    // A script that went wrong fails the test instead of hanging it.
    window.Form->IdSFTP1.ReadTimeout = 20000;
  }

  static void Connect(TWindowUnderTest& window) {
    window.FillIn("sftp://" + server_->Host() + ":" + std::to_string(server_->Port()), 21, server_->User(),
                  server_->Password());
    window.Click("connectbutton");
  }

  // The user accepted the key earlier, with ssh itself.
  void KnowTheServer() const { WriteLocalFile(UserKnownHosts(), server_->KnownHostsLine(true)); }

  fs::path UserKnownHosts() const { return fs::path(home_.path().toStdString()) / ".ssh/known_hosts"; }
  fs::path OwnKnownHosts() const {
    return fs::path(home_.path().toStdString()) / ".config/Quorvel/known_hosts";
  }
  QString LocalPath(const char* name) const { return local_.filePath(QString::fromLatin1(name)); }

  QString Server() const { return "127.0.0.1:" + QString::number(server_->Port()); }
  QString KeyQuestion() const {
    return Server() + " | ssh-ed25519 | " + QString::fromStdString(server_->HostKeyFingerprint());
  }

  // sshd names a user as soon as a log-in request arrives; the log is read from where it stood at
  // the start of the test, since the server serves every test of the suite.
  bool ServerSawTheLogIn() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Contains(server_->Log().substr(logStart_), server_->User());
  }

  static std::unique_ptr<RealSshServer> server_;
  QTemporaryDir home_;
  QTemporaryDir local_;
  std::string previousHome_;
  size_t logStart_ = 0;
};

std::unique_ptr<RealSshServer> SftpWindow::server_;

TEST_F(SftpWindow, AnUnknownHostKeyIsPutToTheUserAndRememberedOnlyWhenAsked) {
  auto window = NewWindow();
  window->Dialogs.HostKeyAnswers = {TCertificateAnswer::Cancel, TCertificateAnswer::TrustOnce,
                                    TCertificateAnswer::Cancel, TCertificateAnswer::TrustAlways};
  // Cancelled: nothing of the log-in left the machine, and the status list says so; no box tells the
  // user what the user has just decided.
  Connect(*window);
  EXPECT_FALSE(window->Connected());
  EXPECT_EQ(window->Dialogs.HostKeyQuestions, QStringList({KeyQuestion()}));
  EXPECT_EQ(window->Form->PanelText(1), "Ключ сервера не принят.");
  EXPECT_EQ(window->Items("DebugListBox").last(), "Ключ сервера не принят.");
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_FALSE(ServerSawTheLogIn()) << server_->Log();
  // The port written in the server field is the one in use, and the port field shows it.
  EXPECT_EQ(window->Combo("FTPPortEdit")->currentText(), QString::number(server_->Port()));

  // Trusted once: connected and listed, nothing written; the next connect asks again.
  Connect(*window);
  ASSERT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window->Combo("CurrentDirEdit")->currentText(), QString::fromStdString(server_->Root().string()));
  window->Click("connectbutton");
  EXPECT_FALSE(window->Connected());
  EXPECT_EQ(window->Form->PanelText(1), "Отключено.");
  Connect(*window);
  EXPECT_FALSE(window->Connected());
  EXPECT_EQ(window->Dialogs.HostKeyQuestions.size(), 3);
  EXPECT_FALSE(fs::exists(OwnKnownHosts()));
  EXPECT_FALSE(fs::exists(UserKnownHosts()));

  // Trusted always: the program's own known_hosts holds the key, and the next start asks nothing.
  Connect(*window);
  ASSERT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  window->Click("connectbutton");
  EXPECT_EQ(KeyOf(ReadLocal(OwnKnownHosts()), true), KeyOf(server_->KnownHostsLine(false), true));
  window->Restart();
  PrepareClient(*window);
  window->Dialogs.HostKeyQuestions.clear();
  Connect(*window);
  EXPECT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window->Dialogs.HostKeyQuestions.isEmpty());
}

TEST_F(SftpWindow, AChangedHostKeyIsRefusedWithAWarningWhateverTheUserWants) {
  // The user's known_hosts holds another key for this server: the client's own, a real ed25519 key.
  const std::string other = KeyOf(ReadLocal(server_->ClientKeyFile() + ".pub"), false);
  WriteLocalFile(UserKnownHosts(), "[127.0.0.1]:" + std::to_string(server_->Port()) + " " + other + "\n");
  auto window = NewWindow();
  window->Dialogs.HostKeyAnswers = {TCertificateAnswer::TrustAlways, TCertificateAnswer::TrustOnce};
  Connect(*window);
  EXPECT_FALSE(window->Connected());
  EXPECT_EQ(window->Dialogs.ChangedHostKeyWarnings, QStringList({KeyQuestion()}));
  // No question, so no answer that could let the key past; the warning said it all, the status list
  // keeps it.
  EXPECT_TRUE(window->Dialogs.HostKeyQuestions.isEmpty());
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_EQ(window->Form->PanelText(1), "Ключ сервера изменился: соединение не установлено.");
  EXPECT_FALSE(fs::exists(OwnKnownHosts()));
  EXPECT_FALSE(ServerSawTheLogIn()) << server_->Log();
}

TEST_F(SftpWindow, BrowsesDownloadsUploadsDeletesAndMakesDirectories) {
  const std::string data = RandomBytes(300001, 5);
  const std::string upload = RandomBytes(200003, 6);
  server_->MakeDirectory("browse");
  server_->MakeDirectory("browse/docs");
  server_->PutFile("browse/docs/readme.txt", "read me\n");
  server_->PutFile("browse/data.bin", data);
  KnowTheServer();
  auto window = NewWindow();
  const QString root = QString::fromStdString((server_->Root() / "browse").string());
  window->Type("CurrentDirEdit", root);
  Connect(*window);
  ASSERT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_TRUE(window->Dialogs.HostKeyQuestions.isEmpty());
  EXPECT_EQ(window->Combo("CurrentDirEdit")->currentText(), root);
  ASSERT_EQ(window->Listing().size(), 2) << window->Listing().join("\n").toStdString();
  EXPECT_EQ(window->Listing().filter(QRegularExpression("^d.* docs$")).size(), 1);

  // Into a directory, back to the start from the path's history, into it again and back.
  window->DoubleClick(" docs");
  EXPECT_EQ(window->Combo("CurrentDirEdit")->currentText(), root + "/docs");
  EXPECT_EQ(window->Listing().filter(" readme.txt").size(), 1);
  QComboBox& history = *window->Combo("CurrentDirEdit");
  ASSERT_GE(history.findText(root), 0);
  history.setCurrentIndex(history.findText(root));
  emit history.activated(history.currentIndex());
  EXPECT_EQ(window->Listing().filter(" data.bin").size(), 1);
  window->DoubleClick(" docs");
  window->Click("backbutton");
  EXPECT_EQ(window->Combo("CurrentDirEdit")->currentText(), root);

  // Download through the window's download file: byte for byte, the gauge back at rest.
  window->Dialogs.SaveAnswers.push_back(LocalPath("data.bin"));
  window->Select(" data.bin");
  window->Click("SpeedButton3");
  EXPECT_TRUE(ReadLocal(LocalPath("data.bin").toStdString()) == data);
  // The client's last report, as over FTP.
  EXPECT_EQ(window->Form->PanelText(1), "Transfer complete");
  EXPECT_EQ(window->Find<TGauge>("ProgressBar1")->Progress(), 0);

  // Upload from the queue: byte for byte, and the listing shows the file.
  WriteLocalFile(LocalPath("sent.bin").toStdString(), upload);
  window->Dialogs.OpenAnswers.push_back({LocalPath("sent.bin")});
  window->Click("SpeedButton9");
  window->Click("Uploadbutton");
  EXPECT_TRUE(server_->ReadFile("browse/sent.bin") == upload);
  EXPECT_EQ(window->Listing().filter(" sent.bin").size(), 1);
  EXPECT_EQ(window->Form->PanelText(2), "sent.bin");

  // Delete a file, make a directory, remove it.
  window->Select(" data.bin");
  window->Click("DeleteButton");
  EXPECT_FALSE(fs::exists(server_->Root() / "browse/data.bin"));
  EXPECT_TRUE(window->Listing().filter(" data.bin").isEmpty());
  window->Dialogs.InputAnswers.push_back("made");
  window->Click("createdirbutton");
  EXPECT_TRUE(fs::is_directory(server_->Root() / "browse/made"));
  EXPECT_EQ(window->Listing().filter(" made").size(), 1);
  window->Select(" made");
  window->Click("DeleteButton");
  EXPECT_FALSE(fs::exists(server_->Root() / "browse/made"));
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_F(SftpWindow, DownloadsADirectoryWithItsTreeAndUploadsADroppedFolder) {
  const std::vector<TreeEntry> entries = ThreeLevelTree(true);
  server_->MakeDirectory("folders");
  PutTree(*server_, "folders/tree", entries);
  WriteLocalFile(fs::path(LocalPath("up").toStdString()) / "inner/sent.bin", RandomBytes(100003, 9));
  KnowTheServer();
  auto window = NewWindow();
  window->Type("CurrentDirEdit", QString::fromStdString((server_->Root() / "folders").string()));
  Connect(*window);
  ASSERT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();

  window->Select(" tree");
  window->Dialogs.FolderAnswers.push_back(LocalPath("down"));
  window->Click("SpeedButton3");
  const FileTree arrived = ReadTree(fs::path(LocalPath("down").toStdString()) / "tree");
  EXPECT_TRUE(arrived == LocalTreeOf(entries)) << Describe(arrived);

  EXPECT_TRUE(window->Drop(window->Form.get(), {QUrl::fromLocalFile(LocalPath("up"))}));
  EXPECT_TRUE(server_->ReadFile("folders/up/inner/sent.bin") == RandomBytes(100003, 9));
  EXPECT_EQ(window->Listing().filter(QRegularExpression("^d.* up$")).size(), 1);
  EXPECT_EQ(window->Form->PanelText(1), "Выполнено.");
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
}

// A part of each file is there already: the box offers to continue it, and both ways the result is
// the whole file byte for byte.
TEST_F(SftpWindow, ResumesADownloadAndAnUploadByteExact) {
  const std::string down = RandomBytes(700001, 21);
  const std::string up = RandomBytes(500003, 22);
  server_->MakeDirectory("resume");
  server_->PutFile("resume/down.bin", down);
  server_->PutFile("resume/up.bin", up.substr(0, 123457));
  WriteLocalFile(LocalPath("down.bin").toStdString(), down.substr(0, 300007));
  WriteLocalFile(LocalPath("up.bin").toStdString(), up);
  KnowTheServer();
  auto window = NewWindow();
  window->Type("CurrentDirEdit", QString::fromStdString((server_->Root() / "resume").string()));
  Connect(*window);
  ASSERT_TRUE(window->Connected()) << window->ErrorBoxes.Texts.join("\n").toStdString();

  window->Dialogs.ExistingFileAnswers = {{TExistingFileAnswer::Resume, false},
                                         {TExistingFileAnswer::Resume, false}};
  window->Dialogs.SaveAnswers.push_back(LocalPath("down.bin"));
  window->Select(" down.bin");
  window->Click("SpeedButton3");
  EXPECT_TRUE(ReadLocal(LocalPath("down.bin").toStdString()) == down);

  window->Dialogs.OpenAnswers.push_back({LocalPath("up.bin")});
  window->Click("SpeedButton9");
  window->Click("Uploadbutton");
  EXPECT_TRUE(server_->ReadFile("resume/up.bin") == up);

  const std::vector<TExistingFileQuestion>& questions = window->Dialogs.ExistingFileQuestions;
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].ExistingSize, 300007);
  EXPECT_EQ(questions[0].NewSize, static_cast<int64_t>(down.size()));
  EXPECT_EQ(questions[1].ExistingSize, 123457);
  EXPECT_TRUE(questions[0].ResumeOffered && questions[1].ResumeOffered);
  // The server's times, from its listing as from FTP's: both files were made a moment ago.
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  for (const TExistingFileQuestion& question : questions) {
    const std::optional<int64_t> remote =
        &question == &questions[0] ? question.NewTime : question.ExistingTime;
    ASSERT_TRUE(remote.has_value());
    EXPECT_LT(std::llabs(*remote - now), 600);
  }
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
}

// A window connected in a folder that holds large.bin, and the download of it into target, during
// which the server stops once a megabyte has arrived and the user acts a moment later. Returns how long
// the download went on after the user's act.
class FrozenDownload : public SftpWindow {
 protected:
  Clock::duration DownloadActingOnAFrozenServer(TWindowUnderTest& window, const std::function<void()>& act) {
    server_->MakeDirectory("frozen");
    server_->PutFile("frozen/large.bin", large_);
    KnowTheServer();
    // The window waits without a limit: only the user's act can end this wait.
    window.Form->IdSFTP1.ReadTimeout = 0;
    window.Type("CurrentDirEdit", QString::fromStdString((server_->Root() / "frozen").string()));
    Connect(window);
    EXPECT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();

    bool frozen = false;
    bool acted = false;
    Clock::time_point frozenAt;
    Clock::time_point actedAt;
    window.Form->IdAntiFreeze1.Pump = [&](bool processAll) {
      if (!frozen && window.Form->TransferActive &&
          window.Find<TGauge>("ProgressBar1")->Progress() > (1 << 20)) {
        server_->Freeze();
        frozen = true;
        frozenAt = Clock::now();
      }
      if (frozen && !acted && Clock::now() - frozenAt > std::chrono::milliseconds(300)) {
        acted = true;
        actedAt = Clock::now();
        act();
      }
      // An act that did not end the wait would leave it for ever: the server wakes instead.
      if (acted && Clock::now() - actedAt > std::chrono::seconds(10)) {
        server_->Thaw();
      }
      pump_(processAll);
    };
    window.Dialogs.SaveAnswers.push_back(Target());
    window.Select(" large.bin");
    window.Click("SpeedButton3");
    const Clock::duration waited = Clock::now() - actedAt;
    server_->Thaw();
    if (window.Form) {
      window.Form->IdAntiFreeze1.Pump = [this](bool processAll) { pump_(processAll); };
    }
    EXPECT_TRUE(acted);
    return waited;
  }

  QString Target() const { return LocalPath("large.part"); }

  const std::string large_ = RandomBytes(16 * 1024 * 1024, 7);
  TEventPump pump_;
};

TEST_F(FrozenDownload, AbortEndsItAtOnceKeepingWhatArrived) {
  auto window = NewWindow();
  const Clock::duration waited =
      DownloadActingOnAFrozenServer(*window, [&window] { window->Click("AbortButton"); });
  EXPECT_LT(waited, std::chrono::seconds(5));
  const std::string kept = ReadLocal(Target().toStdString());
  EXPECT_GT(kept.size(), size_t{1} << 20);
  EXPECT_LT(kept.size(), large_.size());
  EXPECT_TRUE(kept == large_.substr(0, kept.size()));
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  EXPECT_FALSE(window->Form->TransferActive);

  // The session goes on once the server wakes.
  window->Click("backbutton");
  EXPECT_TRUE(window->Connected());
  EXPECT_EQ(window->Combo("CurrentDirEdit")->currentText(), QString::fromStdString(server_->Root().string()));
}

TEST_F(FrozenDownload, ClosingTheWindowEndsItAtOnceWithoutABox) {
  auto window = NewWindow();
  const Clock::duration waited = DownloadActingOnAFrozenServer(*window, [&window] { window->Form->close(); });
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_FALSE(window->Form->isVisible());
  EXPECT_FALSE(window->Connected());
  EXPECT_TRUE(window->ErrorBoxes.Texts.isEmpty()) << window->ErrorBoxes.Texts.join("\n").toStdString();
  window->Form.reset();
}

}  // namespace
