// Deleting remote entries and creating remote directories from the window, against real servers.

#include <gtest/gtest.h>

#include <filesystem>

#include "RealFtpServer.h"
#include "ScriptedSession.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Deletes entries and creates directories through the window's buttons and compares the server's
// disk, the listing and the error boxes afterwards. SetUp puts the same four entries on the server
// for each test and only then connects, so that the first listing shows them. Refused commands
// must leave the listing as it was, and a last test without a server covers the window that is not
// connected.
class RealServerFileManagement : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam());
    server_ = RealFtpServer::Start(GetParam());
    server_->PutFile("doomed.txt", "bye");
    server_->MakeDirectory("empty");
    server_->MakeDirectory("full");
    server_->PutFile("full/keep.txt", "keep");
    window_.FillIn(*server_);
    window_.Click("connectbutton");
    ASSERT_TRUE(window_.Connected()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
  }

  std::unique_ptr<RealFtpServer> server_;
  TWindowUnderTest window_;
};

TEST_P(RealServerFileManagement, DeletesAFileAndAnEmptyDirectory) {
  window_.Select(" doomed.txt");
  window_.Click("DeleteButton");
  EXPECT_FALSE(fs::exists(server_->Root() / "doomed.txt"));
  EXPECT_TRUE(window_.Listing().filter("doomed.txt").isEmpty());

  window_.Select(" empty");
  window_.Click("DeleteButton");
  EXPECT_FALSE(fs::exists(server_->Root() / "empty"));
  // A directory is removed with RMD and by the name alone, and the command is sent once.
  EXPECT_TRUE(std::count(window_.Trace.begin(), window_.Trace.end(), "Sent : RMD empty<EOL>") == 1);
  EXPECT_TRUE(window_.Listing().filter(QRegularExpression(" empty$")).isEmpty());
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_P(RealServerFileManagement, RefusalsShowTheServerTextAndLeaveTheListing) {
  // Taken before the two refusals, as the yardstick for both.
  const QStringList before = window_.Listing();

  window_.Select(" full");
  window_.Click("DeleteButton");
  // The directory still holds keep.txt, so the server refuses to remove it; the file must not be
  // deleted to make that possible.
  ASSERT_EQ(window_.ErrorBoxes.Texts.size(), 1);
  EXPECT_TRUE(fs::exists(server_->Root() / "full" / "keep.txt"));
  EXPECT_EQ(window_.Listing(), before);

  // An entry gone meanwhile.
  fs::remove(server_->Root() / "doomed.txt");
  window_.Select(" doomed.txt");
  window_.Click("DeleteButton");
  ASSERT_EQ(window_.ErrorBoxes.Texts.size(), 2);
  EXPECT_EQ(window_.Listing(), before);
}

TEST_P(RealServerFileManagement, CreatesADirectoryNamedAsTyped) {
  // One answer for each of the three clicks below: a name, an empty text, and a null string for
  // the cancelled box.
  window_.Dialogs.InputAnswers = {"Новая папка", "", QString()};
  window_.Click("createdirbutton");
  EXPECT_EQ(window_.Dialogs.InputCaptions.front(), "Создать новую директорию");
  EXPECT_TRUE(fs::is_directory(server_->Root() / "Новая папка"));
  EXPECT_EQ(window_.Listing().filter(" Новая папка").size(), 1);

  // An empty text and a cancelled box send nothing.
  const size_t traced = window_.Trace.size();
  window_.Click("createdirbutton");
  window_.Click("createdirbutton");
  EXPECT_EQ(window_.Trace.size(), traced);
  EXPECT_TRUE(window_.ErrorBoxes.Texts.isEmpty()) << window_.ErrorBoxes.Texts.join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Window, RealServerFileManagement,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const auto& caseInfo) { return RealFtpServer::KindName(caseInfo.param); });

// The name is queued, so the error comes from the missing connection and not from an empty answer.
TEST(CreateDirectory, WithoutAConnectionShowsTheNotConnectedError) {
  TWindowUnderTest window;
  window.Dialogs.InputAnswers = {"dir"};
  window.Click("createdirbutton");
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"Not Connected."}));
}

}  // namespace
