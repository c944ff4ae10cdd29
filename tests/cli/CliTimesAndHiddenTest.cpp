// quorvel-ftp's `ls -a` and the times of transferred files, against real servers: hidden entries listed
// only when asked for; get and put keep the time of the source's last change unless --no-times.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "FileTimes.h"
#include "RealFtpServer.h"

namespace {

// 2021-03-04 05:06:07 UTC: a date from another year, which a listing gives to the day only.
constexpr int64_t kKnownTime = 1614834367;

// server_ is null until Start runs, so a test calls Start before Run or PutDatedFile. GoogleTest
// builds a new fixture for each test, which gives it an empty local directory.
class CliTimesAndHiddenTest : public ::testing::Test {
 protected:
  void Start(FtpServerKind kind) { server_ = RealFtpServer::Start(kind); }

  // quorvel-ftp [options] HOST:PORT command..., logged in as the server's user, in the local directory.
  CliRun Run(const std::vector<std::string>& command, const std::vector<std::string>& options = {}) {
    return RunLoggedIn(CliLogin{server_->User(), server_->Password(),
                                server_->Host() + ":" + std::to_string(server_->Port())},
                       options, command, local_.Path().string());
  }

  // The time is set straight on the file under the server's root, which this process can reach, so
  // the test does not depend on the server accepting a time by FTP.
  void PutDatedFile(const std::string& relativePath) {
    server_->PutFile(relativePath, "dated\n");
    ASSERT_TRUE(SetLocalFileTime((server_->Root() / relativePath).string(), kKnownTime));
  }

  std::string Local(const std::string& name) const { return local_ / name; }

  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

TEST_F(CliTimesAndHiddenTest, ListWithAllShowsTheDotFilesThatAPlainListLeavesOut) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(FtpServerKind::Vsftpd);
  server_->PutFile(".profile", "umask 022\n");
  server_->PutFile("visible.txt", "seen\n");

  const CliRun plain = Run({"ls"});
  ASSERT_TRUE(EndedWith(plain, 0));
  // The blank before the name and the line break after it tie the match to the last column of a
  // listing line.
  EXPECT_TRUE(Contains(plain.out, " visible.txt\n")) << plain.out;
  EXPECT_FALSE(Contains(plain.out, ".profile")) << plain.out;

  const CliRun all = Run({"ls", "-a"});
  ASSERT_TRUE(EndedWith(all, 0));
  // The same two files are listed as before; the option alone makes the difference.
  EXPECT_TRUE(Contains(all.out, " .profile\n")) << all.out;
  EXPECT_TRUE(Contains(all.out, " visible.txt\n")) << all.out;
}

TEST_F(CliTimesAndHiddenTest, DownloadsGetTheServersTimeUnlessToldNotTo) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  Start(FtpServerKind::Vsftpd);
  PutDatedFile("dated.txt");
  PutDatedFile("tree/inner.txt");
  // Each case writes to a local name of its own, so no download meets a file left by an earlier
  // one. The pairs differ in --no-times, once for a single file and once for a tree.
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> options;
    std::string local;
    bool kept;
  } cases[] = {
      {{"get", "dated.txt", "kept.txt"}, {}, "kept.txt", true},
      {{"get", "dated.txt", "arrived.txt"}, {"--no-times"}, "arrived.txt", false},
      {{"get", "-r", "tree", "kept-tree"}, {}, "kept-tree/inner.txt", true},
      {{"get", "-r", "tree", "arrived-tree"}, {"--no-times"}, "arrived-tree/inner.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    ASSERT_TRUE(EndedWith(Run(c.command, c.options), 0));
    EXPECT_EQ(ReadLocalFile(Local(c.local)), "dated\n");
    // Without the option the time must equal 2021's to the second. With it the file carries the
    // time it was written, which cannot be that one.
    EXPECT_EQ(LocalFileTime(Local(c.local)) == kKnownTime, c.kept);
  }
}

TEST_F(CliTimesAndHiddenTest, AnUploadGetsTheLocalTimeOnAServerThatTakesOne) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Pyftpdlib);
  Start(FtpServerKind::Pyftpdlib);
  WriteLocalFile(Local("up.txt"), "sent\n");
  // Both uploads below read this one file, so a differing time on the server can come just from
  // the option.
  ASSERT_TRUE(SetLocalFileTime(Local("up.txt"), kKnownTime));

  ASSERT_TRUE(EndedWith(Run({"put", "up.txt", "kept.txt"}), 0));
  // Read from the server's disk, not asked for over FTP, so the check does not lean on the
  // client's own reading of times.
  EXPECT_EQ(LocalFileTime((server_->Root() / "kept.txt").string()), kKnownTime);
  ASSERT_TRUE(EndedWith(Run({"put", "up.txt", "arrived.txt"}, {"--no-times"}), 0));
  EXPECT_NE(LocalFileTime((server_->Root() / "arrived.txt").string()), kKnownTime);
  // The contents show that the file without the kept time did arrive whole.
  EXPECT_EQ(server_->ReadFile("arrived.txt"), "sent\n");
}

}  // namespace
