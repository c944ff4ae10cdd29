// Files keep the time of their source's last change across the window's transfers: a single download
// the server's, to the second where MDTM tells it; an upload of the queue the local file's where the
// server takes one (MFMT), and elsewhere it arrives all the same. KeepTimes=0 in the settings leaves
// each file the time it arrived with.

#include <gtest/gtest.h>

#include <filesystem>

#include <QFile>

#include "FileTimes.h"
#include "RealFtpServer.h"
#include "WindowTestSupport.h"

namespace {

// 2021-03-04 05:06:07 UTC: a date from another year, which a listing gives to the day only.
constexpr int64_t kKnownTime = 1614834367;

class KeptTimes : public ::testing::Test {
 protected:
  void Start(FtpServerKind kind) {
    server_ = RealFtpServer::Start(kind);
    server_->PutFile("dated.txt", "a file with a known time\n");
    server_->PutFile("pub/inner.txt", "inside a directory\n");
    for (const char* name : {"dated.txt", "pub/inner.txt"}) {
      ASSERT_TRUE(SetLocalFileTime((server_->Root() / name).string(), kKnownTime));
    }
  }

  void Connect() {
    window_.FillIn(*server_);
    window_.Click("connectbutton");
    ASSERT_TRUE(window_.Connected()) << Boxes(window_);
  }

  // The settings file says KeepTimes=0, read at the next start.
  void SwitchOffKeptTimes() {
    QFile settings(window_.Folder.SettingsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[SETTINGS]\r\nKeepTimes=0\r\n");
    settings.close();
    window_.Restart();
    ASSERT_FALSE(window_.Form->KeepsTimes());
  }

  void Download(const char* name, const QString& target) {
    window_.Dialogs.SaveAnswers.push_back(target);
    window_.Select(QStringLiteral(" ") + QString::fromLatin1(name));
    window_.Click("SpeedButton3");
    EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  }

  QString Local(const char* name) const { return local_.filePath(QString::fromLatin1(name)); }

  std::unique_ptr<RealFtpServer> server_;
  TWindowUnderTest window_;
  QTemporaryDir local_;
};

TEST_F(KeptTimes, ADownloadGetsTheServersTimeToTheSecond) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(FtpServerKind::Vsftpd);
  ASSERT_TRUE(window_.Form->KeepsTimes());
  Connect();
  Download("dated.txt", Local("dated.txt"));
  EXPECT_EQ(ReadLocal(Local("dated.txt").toStdString()), "a file with a known time\n");
  EXPECT_EQ(LocalFileTime(Local("dated.txt").toStdString()), kKnownTime);
  EXPECT_EQ(CountSent(window_, "MDTM dated.txt"), 1);
}

TEST_F(KeptTimes, SwitchedOffInTheSettingsNoDownloadKeepsTheServersTime) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(FtpServerKind::Vsftpd);
  SwitchOffKeptTimes();
  Connect();
  Download("dated.txt", Local("dated.txt"));
  EXPECT_NE(LocalFileTime(Local("dated.txt").toStdString()), kKnownTime);
  // A folder batch goes by the same setting.
  window_.Dialogs.FolderAnswers.push_back(local_.path());
  window_.Select(" pub");
  window_.Click("SpeedButton3");
  ASSERT_EQ(ReadLocal(Local("pub/inner.txt").toStdString()), "inside a directory\n") << Boxes(window_);
  EXPECT_NE(LocalFileTime(Local("pub/inner.txt").toStdString()), kKnownTime);
  EXPECT_EQ(CountSent(window_, "MDTM"), 0);
}

struct TUploadCase {
  FtpServerKind kind;
  bool takesTheTime;  // the server offers MFMT
};

class KeptUploadTimes : public KeptTimes, public ::testing::WithParamInterface<TUploadCase> {};

TEST_P(KeptUploadTimes, AnUploadGetsTheLocalTimeWhereTheServerTakesOneAndArrivesEverywhere) {
  QUORVEL_REQUIRE_SERVER(GetParam().kind);
  Start(GetParam().kind);
  Connect();
  WriteLocalFile(Local("up.txt"), "sent from here\n");
  ASSERT_TRUE(SetLocalFileTime(Local("up.txt").toStdString(), kKnownTime));
  window_.Dialogs.OpenAnswers.push_back({Local("up.txt")});
  window_.Click("SpeedButton9");
  window_.Click("Uploadbutton");
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << Boxes(window_);
  EXPECT_EQ(server_->ReadFile("up.txt"), "sent from here\n");
  const std::optional<int64_t> stored = LocalFileTime((server_->Root() / "up.txt").string());
  ASSERT_TRUE(stored.has_value());
  if (GetParam().takesTheTime) {
    EXPECT_EQ(*stored, kKnownTime);
  } else {
    EXPECT_NE(*stored, kKnownTime);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, KeptUploadTimes,
                         ::testing::Values(TUploadCase{FtpServerKind::Pyftpdlib, true},
                                           TUploadCase{FtpServerKind::Vsftpd, false}),
                         [](const ::testing::TestParamInfo<TUploadCase>& testCase) {
                           return RealFtpServer::KindName(testCase.param.kind);
                         });

}  // namespace
