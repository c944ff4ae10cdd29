// The parts of the tree walk that need no server: remote paths, which names may become local names, the
// tail of a stream, and the walk over local folders with its links, loops and special files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EntryName.h"
#include "IdException.h"
#include "LocalFiles.h"
#include "LocalTreeWalk.h"
#include "MemoryStream.h"
#include "RemotePath.h"
#include "StreamTail.h"

namespace {

namespace fs = std::filesystem;

// An absolute second part replaces the folder, and an empty part on either side leaves the other
// unchanged.
TEST(RemotePath, JoinsAndNormalizes) {
  EXPECT_EQ(JoinRemotePath("/pub", "a b"), "/pub/a b");
  EXPECT_EQ(JoinRemotePath("/", "a"), "/a");
  EXPECT_EQ(JoinRemotePath("/pub", "/etc"), "/etc");
  EXPECT_EQ(JoinRemotePath("", "a"), "a");
  EXPECT_EQ(JoinRemotePath("/pub", ""), "/pub");

  // Climbing above / stops at /, and a name of three dots is an ordinary one. The relative path
  // keeps its .. as written.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/./b/../c/", "/a/c"}, {"/..", "/"},
      {"/a/b/../../..", "/"},   {"//a//b", "/a/b"},
      {"/a/.../b", "/a/.../b"}, {"relative/../x", "relative/../x"},
  };
  for (const auto& [path, normalized] : cases) {
    EXPECT_EQ(NormalizeRemotePath(path), normalized) << path;
  }
}

TEST(EntryName, PassesOverDotsAndRefusesWhatCouldLeaveTheFolder) {
  // The length 8 is given because a string built from the bare literal would end at its NUL, and
  // the test would check the harmless name "nul" instead.
  const std::pair<std::string, TEntryNameUse> cases[] = {
      {"photo.jpg", TEntryNameUse::Usable},     {".hidden", TEntryNameUse::Usable},
      {"a..b", TEntryNameUse::Usable},          {"Документы", TEntryNameUse::Usable},
      {".", TEntryNameUse::PassOver},           {"..", TEntryNameUse::PassOver},
      {"...", TEntryNameUse::Refused},          {"", TEntryNameUse::Refused},
      {"../evil", TEntryNameUse::Refused},      {"a/b", TEntryNameUse::Refused},
      {"/etc/evil", TEntryNameUse::Refused},    {std::string("nul\0byte", 8), TEntryNameUse::Refused},
      {"two\r\nlines", TEntryNameUse::Refused},
  };
  for (const auto& [name, use] : cases) {
    const TEntryNameCheck check = CheckEntryName(name);
    EXPECT_EQ(check.Use, use) << name;
    // A reason comes with a refusal and not with the other two uses, so . and .. are passed over
    // without one.
    EXPECT_EQ(check.Reason.empty(), use != TEntryNameUse::Refused) << name;
  }
}

TEST(StreamTail, StartsWhereTheOffsetIs) {
  TMemoryStream whole;
  whole.Write("0123456789", 10);
  // The write left whole at position 10; building the tail moves it to 4, which is position 0 of
  // the tail.
  TStreamTail tail(whole, 4);
  EXPECT_EQ(tail.Size(), 6);
  EXPECT_EQ(tail.Position(), 0);
  char buffer[16] = {};
  // Asks for 16 bytes and gets the 6 that are left, not an error.
  EXPECT_EQ(tail.Read(buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // Sent again from its start, as an active upload does.
  EXPECT_EQ(tail.Seek(0, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(tail.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(tail.Seek(-1, TSeekOrigin::soEnd), 5);
  // The size 10 - 20 would be negative and is held at 0.
  EXPECT_EQ(TStreamTail(whole, 20).Size(), 0);
}

// Gives each test an empty folder. The process id in its name keeps test programs that run side by
// side apart, and clearing it before use removes what a killed run with the same id left behind.
class LocalTreeWalkTest : public ::testing::Test {
 protected:
  LocalTreeWalkTest() : root_(fs::path(::testing::TempDir()) / ("quorvel_walk_" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~LocalTreeWalkTest() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }

  // Flattens each planned file to "display -> folder | name" and sorts the lines, since a
  // directory iterator gives its entries in no set order.
  static std::vector<std::string> FileNames(const TTransferPlan& plan) {
    std::vector<std::string> names;
    for (const TBatchFile& file : plan.Files) {
      names.push_back(file.DisplayName + " -> " + file.RemoteDirectory + " | " + file.RemoteName);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  // Handed to each walk and left false, so no walk here is cut short by an abort.
  bool aborted_ = false;
};

TEST_F(LocalTreeWalkTest, WalksEachFolderOnceAndReportsWhatItCannotSend) {
  Write("site/index.html", "<html>");
  Write("site/css/style.css", "body{}");
  fs::create_directories(root_ / "site/empty");
  // Links to a file are sent as the file; links to a folder on the walk end there.
  fs::create_symlink("index.html", root_ / "site/home.html");
  // Both this link and self lead back to site. Followed, they would bring the same files again
  // under ever longer names; the expected plan holds no trace of them, not even among the
  // problems.
  fs::create_symlink("..", root_ / "site/css/up");
  fs::create_symlink(".", root_ / "site/self");
  fs::create_symlink("missing", root_ / "site/broken");
  // Opening a FIFO to read waits for a writer, so a walk that planned it as a file could hang the
  // upload.
  ASSERT_EQ(mkfifo((root_ / "site/pipe").c_str(), 0600), 0);
  Write("site/two\nlines", "x");

  const TTransferPlan plan =
      TLocalTreeWalk(64, aborted_).WalkFolder((root_ / "site").string(), "/home", "www");

  EXPECT_EQ(plan.Direction, TBatchDirection::Upload);
  EXPECT_EQ(plan.Target.RemotePath, "/home/www");
  EXPECT_EQ(FileNames(plan), (std::vector<std::string>{"css/style.css -> /home/www/css | style.css",
                                                       "home.html -> /home/www | home.html",
                                                       "index.html -> /home/www | index.html"}));
  std::vector<std::string> directories;
  for (const TBatchDirectory& directory : plan.Directories) {
    directories.push_back(directory.RemotePath);
  }
  // Compared in the plan's own order, unlike files and problems. The empty folder is listed too,
  // so that it exists on the server although no file needs it.
  EXPECT_EQ(directories, (std::vector<std::string>{"/home/www/css", "/home/www/empty"}));
  std::vector<std::string> problems;
  for (const TBatchResult& problem : plan.Problems) {
    problems.push_back(problem.DisplayName);
  }
  std::sort(problems.begin(), problems.end());
  // The line break in the file's name is shown as a question mark, which keeps the display name on
  // one line.
  EXPECT_EQ(problems, (std::vector<std::string>{"broken", "pipe", "two?lines"}));
  EXPECT_FALSE(plan.Aborted);
}

// With a limit of 2, a/1 is still planned but a/1/2 becomes a problem, and deep.txt below it is
// not in the plan.
TEST_F(LocalTreeWalkTest, ASelectionKeepsEachFoldersNameAndStopsAtTheDepthLimit) {
  Write("a/1/2/3/deep.txt", "deep");
  Write("single.txt", "s");
  // The slash after a matters: std::filesystem gives an empty file name for such a path, yet the
  // remote folder must still be called a.
  const TTransferPlan plan = TLocalTreeWalk(2, aborted_)
                                 .WalkSelection({(root_ / "a/").string(), (root_ / "single.txt").string(),
                                                 (root_ / "gone").string()},
                                                "/up", "");

  EXPECT_EQ(plan.Target.RemotePath, "/up");
  EXPECT_EQ(FileNames(plan), (std::vector<std::string>{"single.txt -> /up | single.txt"}));
  // Asserted rather than expected, because the lines below index into the lists.
  ASSERT_EQ(plan.Directories.size(), 2u);
  EXPECT_EQ(plan.Directories[1].RemotePath, "/up/a/1");
  ASSERT_EQ(plan.Problems.size(), 2u);
  EXPECT_EQ(plan.Problems[0].DisplayName, "a/1/2");
  EXPECT_EQ(plan.Problems[0].Cause, TBatchCause::Depth);
  // A missing entry of a selection is one problem among the results, and the other entries are
  // still planned.
  EXPECT_EQ(plan.Problems[1].DisplayName, "gone");
  EXPECT_EQ(plan.Problems[1].Cause, TBatchCause::Local);
}

// WalkFolder has no plan to give when its starting folder is missing or is a file, so it raises,
// where WalkSelection would list a problem.
TEST_F(LocalTreeWalkTest, AFolderThatCannotBeReadIsALocalFailure) {
  EXPECT_THROW(TLocalTreeWalk(64, aborted_).WalkFolder((root_ / "missing").string(), "/", "x"), EFOpenError);
  Write("file", "x");
  EXPECT_THROW(TLocalTreeWalk(64, aborted_).WalkFolder((root_ / "file").string(), "/", "x"), EFOpenError);
}

}  // namespace
