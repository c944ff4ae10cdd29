// Scripted servers that misbehave. One lists hostile names: names that climb out of the chosen folder,
// name another folder, hold a NUL byte or only dots, and two names that read alike; nothing is written
// outside the folder, every bad entry is reported, and the good ones arrive. Another does the same in a
// listing made for programs (MLSD), with lines that cannot be read besides. Another drops the
// connection in the middle of a batch, which ends it there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTimes.h"
#include "FileTree.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "ScriptedServer.h"
#include "TransferBatch.h"

namespace {

namespace fs = std::filesystem;

std::string FileLine(const std::string& name) {
  return "-rw-r--r--   1 owner group 5 Dec 17 03:00 " + name + "\r\n";
}

std::string DirectoryLine(const std::string& name) {
  return "drwxr-xr-x   2 owner group 4096 Dec 17 03:00 " + name + "\r\n";
}

// A passive RETR whose data is content.
void ScriptRetrieve(ScriptedServer& server, const std::string& name, const std::string& content) {
  server.ExpectPasv().ExpectAndReply("RETR " + name, "150 Opening data connection").AcceptData();
  server.SendData(content).CloseData().Reply("226 Transfer complete");
}

// The walk of /DIRECTORY from "/": the listing answered with these bytes, then the batch's return to
// the start and its way back in.
void ScriptWalk(ScriptedServer& server, const std::string& directory, const std::string& command,
                const std::string& listing) {
  server.ExpectAndReply("PWD", "257 \"/\" is the current directory")
      .ExpectAndReply("CWD /" + directory, "250 OK")
      .ExpectAndReply("PWD", "257 \"/" + directory + "\" is the current directory")
      .ExpectPasv()
      .ExpectAndReply(command, "150 Here comes the listing")
      .AcceptData()
      .SendData(listing)
      .CloseData()
      .Reply("226 Listing sent")
      .ExpectAndReply("CWD /", "250 OK")
      .ExpectAndReply("CWD /" + directory, "250 OK");
}

class HostileListingTest : public ::testing::Test {
 protected:
  HostileListingTest()
      : base_(fs::path(::testing::TempDir()) / ("quorvel_hostile_" + std::to_string(getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(base_);
    ftp_.ReadTimeout = 15000;
    ftp_.Passive = true;
    server_.Reply("220 Scripted server ready");
  }
  ~HostileListingTest() override { fs::remove_all(base_); }

  void Connect() {
    server_.Start();
    ftp_.Host = server_.Address();
    ftp_.Port = server_.Port();
    ftp_.ConnectAndLogin(false);
  }

  // A log-in whose answer to FEAT lists these features; LogIn() then plays it.
  void ScriptLogin(const std::string& features) {
    server_.ExpectAndReply("USER anonymous", "331 Password")
        .ExpectAndReply("PASS guest", "230 Logged in")
        .ExpectAndReply("TYPE I", "200 Binary")
        .ExpectAndReply("SYST", "215 UNIX Type: L8")
        .ExpectAndReply("FEAT", "211-Features:\r\n" + features + "211 End");
  }

  void LogIn() {
    server_.Start();
    ftp_.Host = server_.Address();
    ftp_.Port = server_.Port();
    ftp_.Username = "anonymous";
    ftp_.Password = "guest";
    ftp_.ConnectAndLogin(true);
  }

  fs::path base_;
  ScriptedServer server_;
  TIdFTP ftp_;
  TIdFTPSession session_{ftp_};
};

TEST_F(HostileListingTest, BadNamesAreReportedAndNothingLeavesTheFolder) {
  const std::string utf8Name = "привет";
  const std::string legacyName = "\xef\xf0\xe8\xe2\xe5\xf2";  // the same word in cp1251
  const std::string listing = DirectoryLine(".") + DirectoryLine("..") + DirectoryLine("../up") +
                              FileLine("../evil") + FileLine("a/b") + FileLine("/etc/evil") +
                              FileLine(std::string("nul\0byte", 8)) + FileLine("...") + FileLine("") +
                              FileLine("good.txt") + FileLine(utf8Name) + FileLine(legacyName);
  ScriptWalk(server_, "hostile", "LIST -a", listing);
  ScriptRetrieve(server_, "good.txt", "good!");
  ScriptRetrieve(server_, utf8Name, "utf-8");
  server_.ExpectAndReply("CWD /", "250 OK");
  Connect();

  TTransferBatch batch(session_);
  batch.KeepTimes = false;
  TListingEntry selected;
  selected.IsDirectory = true;
  selected.Name = "hostile";
  const fs::path target = base_ / "chosen";
  const TTransferPlan plan = batch.PlanDownload({selected}, target.string());
  const std::vector<TBatchResult> results = batch.Run(plan);
  ASSERT_TRUE(server_.Completed());

  ASSERT_EQ(results.size(), 2u);
  for (const TBatchResult& result : results) {
    EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.DisplayName << ": " << result.Reason;
  }
  std::vector<std::string> reported;
  for (const TBatchResult& problem : plan.Problems) {
    EXPECT_EQ(problem.Outcome, TBatchOutcome::Skipped);
    EXPECT_EQ(problem.Cause, TBatchCause::Name);
    EXPECT_FALSE(problem.Reason.empty());
    reported.push_back(problem.DisplayName);
  }
  std::sort(reported.begin(), reported.end());
  std::vector<std::string> bad = {"hostile/",    "hostile//etc/evil", "hostile/../evil",  "hostile/../up",
                                  "hostile/...", "hostile/a/b",       "hostile/nul?byte", "hostile/привет"};
  std::sort(bad.begin(), bad.end());
  EXPECT_EQ(reported, bad);

  FileTree expected;
  expected.directories = {"chosen", "chosen/hostile"};
  expected.files = {{"chosen/hostile/good.txt", "good!"}, {"chosen/hostile/привет", "utf-8"}};
  const FileTree written = ReadTree(base_);
  EXPECT_TRUE(written == expected) << Describe(written);
  EXPECT_FALSE(fs::exists("/etc/evil"));
}

TEST_F(HostileListingTest, MachineListingLinesAreCheckedAndTheirTimesKept) {
  const std::string listing =
      "type=cdir;modify=20261217030000; /hostile\r\n"
      "type=pdir;modify=20261217030000; ..\r\n"
      "type=file;size=5;modify=20261217030007; good.txt\r\n"
      "type=file;size=5; ../evil\r\n"
      "type=file;size=5; a/b\r\n" +
      std::string("type=file;size=5; nul\0byte\r\n", 28) +
      "size=5;modify=20261217030000; no-type.txt\r\n"
      "type=file;size=5;no-space.txt\r\n"
      "type=file;x.note=" +
      std::string(100 * 1024, 'x') + "; long-facts.txt\r\n";
  ScriptLogin(" MLST type*;size*;modify*;\r\n");
  ScriptWalk(server_, "hostile", "MLSD", listing);
  // The listing gave the time to the second: the server is not asked again.
  ScriptRetrieve(server_, "good.txt", "good!");
  server_.ExpectAndReply("CWD /", "250 OK");
  LogIn();

  TTransferBatch batch(session_);
  const TTransferPlan plan = batch.PlanDirectoryDownload("hostile", (base_ / "chosen").string());
  const std::vector<TBatchResult> results = batch.Run(plan);
  ASSERT_TRUE(server_.Completed());

  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Outcome, TBatchOutcome::Done) << results[0].Reason;
  EXPECT_EQ(LocalFileTime((base_ / "chosen/good.txt").string()), 1797476407);
  // Three names that cannot be used, and three lines that name no entry that can be read.
  EXPECT_EQ(plan.Problems.size(), 6u);
  for (const TBatchResult& problem : plan.Problems) {
    EXPECT_EQ(problem.Outcome, TBatchOutcome::Skipped);
    EXPECT_FALSE(problem.Reason.empty());
    EXPECT_LT(problem.Reason.size(), 1000u) << "a report of one line, not the line itself";
  }
  FileTree expected;
  expected.directories = {"chosen"};
  expected.files = {{"chosen/good.txt", "good!"}};
  const FileTree written = ReadTree(base_);
  EXPECT_TRUE(written == expected) << Describe(written);
}

TEST_F(HostileListingTest, ABrokenConnectionEndsTheBatchAndNamesTheRestNotDone) {
  ScriptWalk(server_, "d", "LIST -a", FileLine("a.txt") + FileLine("b.txt") + FileLine("c.txt"));
  ScriptRetrieve(server_, "a.txt", "aaaaa");
  server_.ExpectAndReply("MDTM a.txt", "213 20261217030000");
  server_.Expect("PASV").CloseControl();
  Connect();

  TTransferBatch batch(session_);
  const std::vector<TBatchResult> results =
      batch.Run(batch.PlanDirectoryDownload("d", (base_ / "d").string()));
  ASSERT_TRUE(server_.Completed());

  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].Outcome, TBatchOutcome::Done);
  EXPECT_EQ(results[1].Outcome, TBatchOutcome::Failed);
  EXPECT_EQ(results[1].Cause, TBatchCause::Connection);
  EXPECT_FALSE(results[1].Reason.empty());
  EXPECT_EQ(results[2].Outcome, TBatchOutcome::NotDone);
  EXPECT_EQ(results[2].Cause, TBatchCause::Connection);
  EXPECT_EQ(results[2].Reason, results[1].Reason);
  FileTree expected;
  expected.directories = {"d"};
  expected.files = {{"d/a.txt", "aaaaa"}};
  EXPECT_TRUE(ReadTree(base_) == expected) << Describe(ReadTree(base_));
}

}  // namespace
