// Symbolic links in a real server's listing: opened as a directory when they lead to one, downloaded
// under their own name when they lead to a file (into a chosen folder, from the download button), and
// deleted themselves, never their targets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <QTemporaryDir>

#include "FileTree.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the window against a real FTP server whose root holds a directory, a file and a symbolic
// link to each. SetUp builds that tree before it connects, because the tests pick entries from the
// listing the connect brought. Each test then acts on the window and checks the commands sent, the
// files that arrived or the server's disk. Members are destroyed in reverse order, so the window
// goes before the server it is connected to.
class RealServerLinks : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam());
    server_ = RealFtpServer::Start(GetParam());
    server_->MakeDirectory("subdir");
    server_->PutFile("subdir/inside.txt", "inside");
    server_->PutFile("data.bin", data_);
    // The targets are relative, so they resolve from the link's own folder and the listing shows
    // them as "linkdir -> subdir".
    fs::create_symlink("subdir", server_->Root() / "linkdir");
    fs::create_symlink("data.bin", server_->Root() / "linkfile");
    ASSERT_TRUE(local_.isValid());
    window_.FillIn(*server_);
    window_.Click("connectbutton");
    ASSERT_TRUE(window_.Connected()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
  }

  // The whole trace line must match, and exactly once: a command sent twice fails the check just
  // as a missing one does.
  bool Sent(const std::string& line) const {
    return std::count(window_.Trace.begin(), window_.Trace.end(), "Sent : " + line + "<EOL>") == 1;
  }

  // 204803 bytes, not a multiple of 1024, so a transfer that lost the short last block would show.
  const std::string data_ = RandomBytes(200 * 1024 + 3, 5);
  std::unique_ptr<RealFtpServer> server_;
  QTemporaryDir local_;
  TWindowUnderTest window_;
};

TEST_P(RealServerLinks, DoubleClickOpensALinkToADirectoryAndDownloadsALinkToAFile) {
  window_.DoubleClick("linkdir -> subdir");
  // vsftpd answers PWD with the target's path; the field shows the path the user followed.
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/linkdir");
  EXPECT_EQ(window_.Listing().filter(QRegularExpression(" inside\\.txt$")).size(), 1);
  EXPECT_TRUE(window_.Dialogs.SavePresets.isEmpty());

  // linkfile lies in the root, so the window has to leave /linkdir first.
  window_.Click("backbutton");
  const QString target = local_.filePath(QStringLiteral("saved.bin"));
  // The answer is queued before the double click, because the save dialog is asked for during it.
  window_.Dialogs.SaveAnswers.push_back(target);
  window_.DoubleClick("linkfile -> data.bin");
  // The link is first tried as a directory; when the server refuses, the window asks where to save
  // and fetches it as a file.
  EXPECT_TRUE(Sent("CWD linkfile"));
  EXPECT_EQ(window_.Dialogs.SavePresets, QStringList({"linkfile"}));
  EXPECT_TRUE(Sent("RETR linkfile"));
  EXPECT_TRUE(ReadLocal(target.toStdString()) == data_);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_P(RealServerLinks, DownloadButtonFetchesALinkToADirectoryAsAFolderAndALinkToAFileAsAFile) {
  window_.Select("linkdir -> subdir");
  // Control adds to the selection; a plain click would replace the first entry.
  window_.Select("linkfile -> data.bin", Qt::ControlModifier);
  window_.Dialogs.FolderAnswers.push_back(local_.path());
  window_.Click("SpeedButton3");
  FileTree expected;
  // Only the links' names appear, not subdir or data.bin, and what they lead to arrives as an
  // ordinary folder and file.
  expected.directories = {"linkdir"};
  expected.files = {{"linkdir/inside.txt", "inside"}, {"linkfile", data_}};
  const FileTree arrived = ReadTree(local_.path().toStdString());
  EXPECT_TRUE(arrived == expected) << Describe(arrived);
  // The listing stays where it was.
  EXPECT_EQ(window_.Combo("CurrentDirEdit")->currentText(), "/");
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_P(RealServerLinks, DeleteRemovesTheLinksAndLeavesTheirTargets) {
  window_.Select("linkfile -> data.bin");
  window_.Click("DeleteButton");
  window_.Select("linkdir -> subdir");
  window_.Click("DeleteButton");
  EXPECT_TRUE(Sent("DELE linkfile"));
  // A link to a directory is itself no directory, so it is removed with DELE, not RMD.
  EXPECT_TRUE(Sent("DELE linkdir"));
  // symlink_status looks at the link itself. A plain exists follows it and would also be false for
  // a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(server_->Root() / "linkfile")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(server_->Root() / "linkdir")));
  EXPECT_TRUE(server_->ReadFile("data.bin") == data_);
  EXPECT_TRUE(fs::exists(server_->Root() / "subdir" / "inside.txt"));
  EXPECT_TRUE(window_.Listing().filter(" -> ").isEmpty());
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
}

// Each of the three tests runs once per server kind, six runs in all, with the kind's name ending
// the test name.
INSTANTIATE_TEST_SUITE_P(Window, RealServerLinks,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& caseInfo) { return RealFtpServer::KindName(caseInfo.param); });

}  // namespace
