// quorvel-ftp get -r and put -r against vsftpd and pyftpdlib on loopback, in passive and active mode:
// whole trees byte for byte both ways, merging into what exists, refused files named while the rest
// arrives, and the exit statuses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "FileTree.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"

namespace {

namespace fs = std::filesystem;

class CliTreeTest : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind);
  }

  CliRun Run(const std::vector<std::string>& command, const std::vector<std::string>& options = {}) {
    std::vector<std::string> all{"--timeout", "30000"};
    if (!GetParam().passive) {
      all.push_back("--active");
    }
    all.insert(all.end(), options.begin(), options.end());
    return RunLoggedIn(CliLogin{server_->User(), server_->Password(),
                                server_->Host() + ":" + std::to_string(server_->Port())},
                       all, command, local_.Path().string());
  }

  // pyftpdlib lists names that are not UTF-8 as question marks: only vsftpd serves cp1251 names.
  bool ServesLegacyNames() const { return GetParam().kind == FtpServerKind::Vsftpd; }

  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

TEST_P(CliTreeTest, GetAndPutMoveAWholeTreeByteExact) {
  const std::vector<TreeEntry> entries = ThreeLevelTree(ServesLegacyNames());
  PutTree(*server_, "pub/tree", entries);
  const FileTree expected = LocalTreeOf(entries);

  // LOCAL_DIR defaults to the last element of REMOTE_DIR, a closing "/" passed over.
  const CliRun get = Run({"get", "-r", "pub/tree/"});
  ASSERT_TRUE(EndedWith(get, 0));
  EXPECT_EQ(get.err, "");
  const FileTree arrived = ReadTree(local_.Path() / "tree");
  EXPECT_TRUE(arrived == expected) << "arrived:\n"
                                   << Describe(arrived) << "expected:\n"
                                   << Describe(expected);

  // REMOTE_DIR is made with its missing parents.
  const CliRun put = Run({"put", "-r", "tree", "back/copy"});
  ASSERT_TRUE(EndedWith(put, 0));
  const FileTree sent = ReadTree(server_->Root() / "back/copy");
  EXPECT_TRUE(sent == expected) << "on the server:\n" << Describe(sent);
}

TEST_P(CliTreeTest, ExistingTargetsAreMergedInto) {
  server_->PutFile("tree/a.txt", "new a");
  server_->PutFile("tree/sub/b.txt", "new b");
  fs::create_directories(local_.Path() / "mine/sub");
  WriteLocalFile(local_ / "mine/own.txt", "kept");

  ASSERT_TRUE(EndedWith(Run({"get", "-r", "tree", "mine"}), 0));
  EXPECT_EQ(ReadLocalFile(local_ / "mine/own.txt"), "kept");
  EXPECT_EQ(ReadLocalFile(local_ / "mine/sub/b.txt"), "new b");

  // REMOTE_DIR defaults to the folder's name; a directory there is used as it is.
  server_->PutFile("mine/remote-only.txt", "stays");
  ASSERT_TRUE(EndedWith(Run({"put", "-r", "mine"}), 0));
  EXPECT_EQ(server_->ReadFile("mine/remote-only.txt"), "stays");
  EXPECT_EQ(server_->ReadFile("mine/own.txt"), "kept");
  EXPECT_EQ(server_->ReadFile("mine/sub/b.txt"), "new b");
}

TEST_P(CliTreeTest, ExistingLocalFilesAreRefusedUnlessForcedOrResumed) {
  const std::string content = MixedBytes(300000);
  server_->PutFile("tree/a.bin", content);
  server_->PutFile("tree/sub/b.txt", "b");
  fs::create_directories(local_.Path() / "tree");
  WriteLocalFile(local_ / "tree/a.bin", "old");

  const CliRun refused = Run({"get", "-r", "tree"});
  EXPECT_TRUE(EndedWith(refused, 1));
  EXPECT_TRUE(Contains(refused.err, "tree/a.bin' exists; --force replaces it")) << refused.err;
  EXPECT_TRUE(Contains(refused.err, "1 of 2 files did not arrive")) << refused.err;
  EXPECT_EQ(ReadLocalFile(local_ / "tree/a.bin"), "old");
  EXPECT_EQ(ReadLocalFile(local_ / "tree/sub/b.txt"), "b");

  // What is there already is continued, and the file already whole stays as it is.
  WriteLocalFile(local_ / "tree/a.bin", content.substr(0, 100000));
  ASSERT_TRUE(EndedWith(Run({"get", "-r", "--resume", "tree"}), 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "tree/a.bin") == content);
  EXPECT_EQ(ReadLocalFile(local_ / "tree/sub/b.txt"), "b");

  WriteLocalFile(local_ / "tree/a.bin", "older and longer than before, to be replaced");
  ASSERT_TRUE(EndedWith(Run({"get", "-r", "--force", "tree"}), 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "tree/a.bin") == content);
}

TEST_P(CliTreeTest, ARefusedFileIsNamedWithTheServersTextAndTheRestArrives) {
  server_->PutFile("tree/first.txt", "1");
  server_->PutFile("tree/sub/second.txt", "2");
  // A socket is listed as a file, which no server can open.
  ASSERT_TRUE(MakeSocketFile(server_->Root() / "tree/sub/socket"));
  std::vector<std::string> refused = {"'sub/socket': server refused: 550 "};
  if (GetParam().kind == FtpServerKind::Vsftpd) {
    // A link that leads nowhere is fetched as a file, which the server cannot open. pyftpdlib's MLSD
    // leaves such a link out.
    fs::create_symlink("nowhere", server_->Root() / "tree/sub/gone");
    refused.push_back("'sub/gone': server refused: 550 ");
    // pyftpdlib runs as this test's user here, to whom mode 000 means nothing.
    server_->PutFile("tree/secret.bin", "secret");
    ASSERT_EQ(chmod((server_->Root() / "tree/secret.bin").c_str(), 0), 0);
    refused.push_back("'secret.bin': server refused: 550 Failed to open file.");
  }

  const CliRun run = Run({"get", "-r", "tree", "out"});
  EXPECT_TRUE(EndedWith(run, 1));
  for (const std::string& line : refused) {
    EXPECT_TRUE(Contains(run.err, line)) << run.err;
  }
  EXPECT_TRUE(Contains(run.err, std::to_string(refused.size()) + " of " + std::to_string(refused.size() + 2) +
                                    " files did not arrive"))
      << run.err;
  FileTree expected;
  expected.directories = {"sub"};
  expected.files = {{"first.txt", "1"}, {"sub/second.txt", "2"}};
  const FileTree arrived = ReadTree(local_.Path() / "out");
  EXPECT_TRUE(arrived == expected) << Describe(arrived);
}

TEST_P(CliTreeTest, MissingSourcesAndLocalFilesInTheWay) {
  const CliRun noRemote = Run({"get", "-r", "nothere"});
  EXPECT_TRUE(EndedWith(noRemote, 1));
  EXPECT_TRUE(Contains(noRemote.err, "server refused: 550")) << noRemote.err;
  EXPECT_FALSE(fs::exists(local_.Path() / "nothere"));

  EXPECT_TRUE(EndedWith(Run({"put", "-r", "nothere"}), 4));
  WriteLocalFile(local_ / "plain", "x");
  EXPECT_TRUE(EndedWith(Run({"put", "-r", "plain"}), 4));
  EXPECT_TRUE(EndedWith(Run({"get", "-r", "pub", "plain"}), 4));

  // A file where the tree needs a folder: the files below it cannot be written, the others arrive.
  server_->PutFile("tree/top.txt", "top");
  server_->PutFile("tree/sub/low.txt", "low");
  fs::create_directories(local_.Path() / "out");
  WriteLocalFile(local_ / "out/sub", "in the way");
  const CliRun blocked = Run({"get", "-r", "tree", "out"});
  EXPECT_TRUE(EndedWith(blocked, 4));
  EXPECT_TRUE(Contains(blocked.err, "'sub/low.txt': folder sub: ")) << blocked.err;
  EXPECT_EQ(ReadLocalFile(local_ / "out/top.txt"), "top");
  EXPECT_EQ(ReadLocalFile(local_ / "out/sub"), "in the way");
}

TEST_P(CliTreeTest, ProgressCountsTheFilesBesideTheBytes) {
  server_->PutFile("tree/a.bin", MixedBytes(2000));
  server_->PutFile("tree/b/c.bin", MixedBytes(3000));
  const CliRun run = Run({"get", "-r", "tree"}, {"--progress"});
  ASSERT_TRUE(EndedWith(run, 0));
  EXPECT_TRUE(Contains(run.err, "2/2 files  100%  4.9 KiB")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliTreeTest,
                         ::testing::Values(Setup{FtpServerKind::Vsftpd, true},
                                           Setup{FtpServerKind::Vsftpd, false},
                                           Setup{FtpServerKind::Pyftpdlib, true},
                                           Setup{FtpServerKind::Pyftpdlib, false}),
                         SetupName);

}  // namespace
