// Whole batches against vsftpd and pyftpdlib (passive and active), proftpd and pure-ftpd (passive), and
// OpenSSH's sshd: an abort in the
// middle of a batch, links that would make the walk loop, hidden files and file times both ways, the
// hook for names that exist, and local links in the way.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileTimes.h"
#include "FileTree.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "IdSFTP.h"
#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "RealSshServer.h"
#include "TransferBatch.h"

namespace {

namespace fs = std::filesystem;

// The values index the name table in SetupName and the kind table in SetUp, so the order of all
// three must agree. Sshd has to stay last, as the kind table has no entry for it.
enum class Peer { Vsftpd, Pyftpdlib, Proftpd, PureFtpd, Sshd };

struct BatchSetup {
  Peer peer;
  // Has no effect for Sshd, neither on the session nor on the test's name.
  bool passive;
};

// GoogleTest wants unique names of letters, digits and underscores, hence pureftpd without its
// hyphen. Two Sshd setups would get the same name.
std::string SetupName(const ::testing::TestParamInfo<BatchSetup>& info) {
  const char* names[] = {"vsftpd", "pyftpdlib", "proftpd", "pureftpd", "sshd"};
  const std::string name = names[static_cast<int>(info.param.peer)];
  return info.param.peer == Peer::Sshd ? name : name + (info.param.passive ? "Passive" : "Active");
}

// Starts one real server per test and logs in to it. Either the ssh_ and sftp_ pair or the three
// FTP members are set; session_ points to the one in use, so the tests can run the same batch over
// both protocols. Files on the server's side are made and checked directly on disk under Root().
class BatchRealServerTest : public ::testing::TestWithParam<BatchSetup> {
 protected:
  void SetUp() override {
    local_ = fs::path(::testing::TempDir()) / ("quorvel_batch_" + std::to_string(getpid()));
    fs::remove_all(local_);
    fs::create_directories(local_);
    if (GetParam().peer == Peer::Sshd) {
      QUORVEL_REQUIRE_SSHD();
      ssh_ = RealSshServer::Start();
      sftp_ = std::make_unique<TIdSFTP>();
      // The fingerprint comes from the server that was just started, so the login does not hang on
      // host keys recorded on this machine.
      sftp_->KnownHosts.PinnedFingerprint = ssh_->HostKeyFingerprint();
      // With no key files listed, the password given to SetLogin below is what the test offers for
      // the login.
      sftp_->KeyFiles.clear();
      sftp_->ReadTimeout = 30000;
      sftp_->SetLogin(ssh_->Host(), ssh_->Port(), ssh_->User(), ssh_->Password());
      session_ = sftp_.get();
    } else {
      // Indexed by Peer, so it must keep that order; Sshd took the other branch.
      const FtpServerKind kinds[] = {FtpServerKind::Vsftpd, FtpServerKind::Pyftpdlib, FtpServerKind::Proftpd,
                                     FtpServerKind::PureFtpd};
      const FtpServerKind kind = kinds[static_cast<int>(GetParam().peer)];
      QUORVEL_REQUIRE_SERVER(kind);
      ftpServer_ = RealFtpServer::Start(kind);
      ftp_ = std::make_unique<TIdFTP>();
      ftp_->Passive = GetParam().passive;
      ftp_->ReadTimeout = 30000;
      // The session works on *ftp_ by reference, so ftp_ must be set up first and live longer.
      ftpSession_ = std::make_unique<TIdFTPSession>(*ftp_);
      ftpSession_->SetLogin(ftpServer_->Host(), ftpServer_->Port(), ftpServer_->User(),
                            ftpServer_->Password());
      session_ = ftpSession_.get();
    }
    session_->ConnectAndLogin(-1);
    // Every work report of a file is paired, whatever ends it.
    TIdComponent& reporter = session_->Reporter();
    // The count goes up at each begin and down at each end; TearDown expects 0, which catches an
    // end report that an abort or a failure swallowed.
    reporter.OnWorkBegin = [this](TIdComponent*, TWorkMode, int64_t) { ++openReports_; };
    reporter.OnWorkEnd = [this](TIdComponent*, TWorkMode) { --openReports_; };
  }

  void TearDown() override {
    EXPECT_EQ(openReports_, 0);
    // GoogleTest calls TearDown even when SetUp stopped early, and session_ is then still null.
    if (session_ != nullptr && session_->IsConnected()) {
      session_->QuitSession();
    }
    fs::remove_all(local_);
  }

  fs::path Root() const { return ssh_ ? ssh_->Root() : ftpServer_->Root(); }
  void PutFile(const std::string& path, const std::string& bytes) {
    if (ssh_) {
      // Tests put files into folders they have not made, so the parent is made first here.
      ssh_->MakeDirectory(fs::path(path).parent_path().string());
      ssh_->PutFile(path, bytes);
    } else {
      ftpServer_->PutFile(path, bytes);
    }
  }
  void MakeDirectory(const std::string& path) {
    if (ssh_) {
      ssh_->MakeDirectory(path);
    } else {
      ftpServer_->MakeDirectory(path);
    }
  }

  // Members are destroyed from the last to the first: the clients go before the servers they talk
  // to, and ftpSession_ goes before the ftp_ it refers to.
  std::unique_ptr<RealFtpServer> ftpServer_;
  std::unique_ptr<RealSshServer> ssh_;
  std::unique_ptr<TIdFTP> ftp_;
  std::unique_ptr<TIdFTPSession> ftpSession_;
  std::unique_ptr<TIdSFTP> sftp_;
  // Borrowed from sftp_ or ftpSession_, which own the object.
  TIdFileSession* session_ = nullptr;
  fs::path local_;
  int openReports_ = 0;
};

// Keeps the order of the results, so a test can compare a whole batch with one list.
std::vector<TBatchOutcome> Outcomes(const std::vector<TBatchResult>& results) {
  std::vector<TBatchOutcome> outcomes;
  for (const TBatchResult& result : results) {
    outcomes.push_back(result.Outcome);
  }
  return outcomes;
}

// Nothing of an unfinished download may stay behind under a name of its own.
bool HoldsTemporaryFiles(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The prefix must be the one downloads use for their temporary files; with another one this
    // check would pass whatever was left behind.
    if (entry.path().filename().string().starts_with(".quorvel-")) {
      return true;
    }
  }
  return false;
}

// Aborts from within a work report, as a user would in mid-transfer, and checks three things: what
// each file's result says, what is on disk, and that the session can still be used.
TEST_P(BatchRealServerTest, AbortDuringTheSecondOfFiveDownloadsEndsTheBatchThere) {
  std::vector<std::string> contents;
  for (int i = 1; i <= 5; ++i) {
    // Each file has its own seed, so a file stored under another's name would show. At 4 MiB, the
    // abort at the first reported bytes comes well before the end of the file.
    contents.push_back(RandomBytes(4 * 1024 * 1024, 40 + i));
    PutFile("five/f" + std::to_string(i) + ".bin", contents.back());
  }
  // Taken before the batch runs, to compare with the remote folder after the abort.
  const std::string start = session_->ReadRemoteDir();
  TTransferBatch batch(*session_);
  const TTransferPlan plan = batch.PlanDirectoryDownload("five", (local_ / "five").string());
  ASSERT_EQ(plan.Files.size(), 5u);

  int current = 0;
  std::vector<std::string> begun;
  // The index counts from 1, as the expected "1/5 f1.bin" shows, so current == 2 below means the
  // second file.
  batch.OnFileBegin = [&](int index, int count, const TBatchFile& file) {
    current = index;
    begun.push_back(std::to_string(index) + "/" + std::to_string(count) + " " + file.DisplayName);
  };
  // The user presses Abort once the second file is on its way, as the window's work handler passes it on.
  session_->Reporter().OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
    // Work reports keep coming while the transfer winds down; the Aborted check makes this one
    // call to Abort. Waiting for count > 0 makes sure that the file has really begun.
    if (current == 2 && count > 0 && !batch.Aborted()) {
      batch.Abort();
    }
  };
  const std::vector<TBatchResult> results = batch.Run(plan);

  EXPECT_EQ(begun, (std::vector<std::string>{"1/5 f1.bin", "2/5 f2.bin"}));
  // Files that were not begun still get a result, so the list has five entries although
  // OnFileBegin ran twice.
  EXPECT_EQ(Outcomes(results),
            (std::vector<TBatchOutcome>{TBatchOutcome::Done, TBatchOutcome::Stopped, TBatchOutcome::NotDone,
                                        TBatchOutcome::NotDone, TBatchOutcome::NotDone}));
  EXPECT_EQ(results[4].Cause, TBatchCause::Aborted);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of random bytes on a
  // failure.
  EXPECT_TRUE(ReadLocal(local_ / "five/f1.bin") == contents[0]);
  // A download the user stopped keeps what arrived, as a single one does.
  const std::string second = ReadLocal(local_ / "five/f2.bin");
  // The size alone would not do: the part that was kept must also be the true beginning of the
  // file, or a later resume would build on wrong bytes.
  EXPECT_LT(second.size(), contents[1].size());
  EXPECT_TRUE(contents[1].starts_with(second));
  for (const char* name : {"f3.bin", "f4.bin", "f5.bin"}) {
    EXPECT_FALSE(fs::exists(local_ / "five" / name)) << name;
  }
  EXPECT_FALSE(HoldsTemporaryFiles(local_));
  // The session goes on where it was.
  ASSERT_TRUE(session_->IsConnected());
  EXPECT_EQ(session_->ReadRemoteDir(), start);
}

// The same abort in the other direction. What the server keeps of f2.bin is not checked, only that
// f1.bin is complete and the last three were not created.
TEST_P(BatchRealServerTest, AbortDuringTheSecondOfFiveUploadsEndsTheBatchThere) {
  std::vector<std::string> contents;
  for (int i = 1; i <= 5; ++i) {
    contents.push_back(RandomBytes(4 * 1024 * 1024, 50 + i));
    WriteLocalFile(local_ / "up" / ("f" + std::to_string(i) + ".bin"), contents.back());
  }
  // The upload goes into a folder that already exists; the test of hidden files uploads into one
  // that does not.
  MakeDirectory("target");
  TTransferBatch batch(*session_);
  const TTransferPlan plan = batch.PlanDirectoryUpload((local_ / "up").string(), "target");
  int current = 0;
  batch.OnFileBegin = [&](int index, int, const TBatchFile&) { current = index; };
  session_->Reporter().OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
    if (current == 2 && count > 0 && !batch.Aborted()) {
      batch.Abort();
    }
  };
  const std::vector<TBatchResult> results = batch.Run(plan);

  EXPECT_EQ(Outcomes(results),
            (std::vector<TBatchOutcome>{TBatchOutcome::Done, TBatchOutcome::Stopped, TBatchOutcome::NotDone,
                                        TBatchOutcome::NotDone, TBatchOutcome::NotDone}));
  EXPECT_TRUE(ReadLocal(Root() / "target/f1.bin") == contents[0]);
  for (const char* name : {"f3.bin", "f4.bin", "f5.bin"}) {
    EXPECT_FALSE(fs::exists(Root() / "target" / name)) << name;
  }
  ASSERT_TRUE(session_->IsConnected());
}

// Each link here would either loop or fetch something twice if the walk went through it. The links
// are made on the server's disk, so the walk meets them as the server presents them.
TEST_P(BatchRealServerTest, LinksToDirectoriesOnTheWalkAreNotFollowed) {
  PutFile("loop/a.txt", "a");
  PutFile("loop/sub/b.txt", "b");
  // Leads from loop/sub back to loop, and the next one from loop/sub to itself.
  fs::create_symlink("..", Root() / "loop/sub/up");
  fs::create_symlink(".", Root() / "loop/sub/self");
  // Above where the walk started: following it would fetch the start again.
  fs::create_symlink("/", Root() / "loop/sub/root");
  // A link to a file is fetched as a file.
  fs::create_symlink("../a.txt", Root() / "loop/sub/a-link.txt");
  // Into the tree itself, met before its target: the target is fetched under its own name only.
  fs::create_symlink("sub", Root() / "loop/inside");

  TTransferBatch batch(*session_);
  const TTransferPlan plan = batch.PlanDirectoryDownload("loop", (local_ / "copy").string());
  const std::vector<TBatchResult> results = batch.Run(plan);

  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(plan.Problems.empty()) << plan.Problems.front().DisplayName << ": "
                                     << plan.Problems.front().Reason;
  for (const TBatchResult& result : results) {
    EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.DisplayName << ": " << result.Reason;
  }
  FileTree expected;
  // One folder only: neither inside, up, self nor root may appear in the copy, not even as an
  // empty folder.
  expected.directories = {"sub"};
  // The link to a file arrives with the bytes of its target, here "a".
  expected.files = {{"a.txt", "a"}, {"sub/b.txt", "b"}, {"sub/a-link.txt", "a"}};
  const FileTree copied = ReadTree(local_ / "copy");
  EXPECT_TRUE(copied == expected) << Describe(copied);
}

// A website's configuration lives in files that Unix servers leave out of a plain listing.
TEST_P(BatchRealServerTest, HiddenFilesAndFileTimesGoBothWays) {
  const std::vector<std::string> paths = {"site/.htaccess", "site/index.html", "site/a/.htaccess",
                                          "site/a/b/.htaccess", "site/.well-known/acme.txt"};
  // Keyed by the server path, so that the same table serves the download check and, with an hour
  // added, the upload check.
  std::map<std::string, int64_t> serverTimes;
  FileTree expected;
  expected.directories = {".well-known", "a", "a/b"};
  for (size_t i = 0; i < paths.size(); ++i) {
    PutFile(paths[i], "bytes of " + paths[i]);
    // Odd seconds, years apart: a time kept to the minute, or a listing's date alone, would show.
    serverTimes[paths[i]] = 1500000007 + static_cast<int64_t>(i) * 40000001;
    // Set after the file is written, since writing would give it the current time. The times run
    // from 1500000007 for the first path to 1660000011 for the fifth.
    ASSERT_TRUE(SetLocalFileTime((Root() / paths[i]).string(), serverTimes[paths[i]]));
    // Cuts off the five characters of "site/", as the copy holds the folder's content and not the
    // folder itself.
    expected.files[paths[i].substr(5)] = "bytes of " + paths[i];
  }

  TTransferBatch batch(*session_);
  const TTransferPlan plan = batch.PlanDirectoryDownload("site", (local_ / "copy").string());
  EXPECT_TRUE(plan.Problems.empty()) << plan.Problems.front().DisplayName << ": "
                                     << plan.Problems.front().Reason;
  for (const TBatchResult& result : batch.Run(plan)) {
    EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.DisplayName << ": " << result.Reason;
  }
  const FileTree copied = ReadTree(local_ / "copy");
  EXPECT_TRUE(copied == expected) << Describe(copied);
  for (const std::string& path : paths) {
    EXPECT_EQ(LocalFileTime((local_ / "copy" / path.substr(5)).string()), serverTimes[path]) << path;
  }

  for (const std::string& path : paths) {
    // An hour is added so that the upload check cannot be met by the times the files had on the
    // server before; they have to come from the local copies.
    ASSERT_TRUE(SetLocalFileTime((local_ / "copy" / path.substr(5)).string(), serverTimes[path] + 3600));
  }
  // The folder back is not there yet, so the batch has to create it along with its subfolders.
  const TTransferPlan back = batch.PlanDirectoryUpload((local_ / "copy").string(), "back");
  for (const TBatchResult& result : batch.Run(back)) {
    EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.DisplayName << ": " << result.Reason;
  }
  const FileTree stored = ReadTree(Root() / "back");
  EXPECT_TRUE(stored == expected) << Describe(stored);
  // vsftpd offers no way to set a file's time: the uploads keep the server's own, without a failure.
  if (GetParam().peer == Peer::Sshd || ftp_->Features().Mfmt) {
    for (const std::string& path : paths) {
      EXPECT_EQ(LocalFileTime((Root() / "back" / path.substr(5)).string()), serverTimes[path] + 3600) << path;
    }
  }
}

// Gives each existing name a different answer from the hook and checks that it holds for that file
// alone. The first half downloads over local files, the second uploads over remote ones.
TEST_P(BatchRealServerTest, NamesThatExistFollowTheHook) {
  const std::string content = RandomBytes(100000, 60);
  PutFile("hook/skip.txt", "new");
  PutFile("hook/fail.txt", "new");
  PutFile("hook/resume.bin", content);
  PutFile("hook/replace.txt", "new");
  PutFile("hook/fresh.txt", "new");
  fs::create_directories(local_ / "hook");
  WriteLocalFile(local_ / "hook/skip.txt", "old");
  WriteLocalFile(local_ / "hook/fail.txt", "old");
  // The first 40000 of 100000 bytes, so a right resume appends the other 60000. A restart at the
  // wrong place would break the comparison with content.
  WriteLocalFile(local_ / "hook/resume.bin", content.substr(0, 40000));
  // Longer than "new" on purpose: writing over it without cutting the file would leave "newer".
  WriteLocalFile(local_ / "hook/replace.txt", "older");

  TTransferBatch batch(*session_);
  // Records which names the hook was asked about. As a set it does not show whether a name came up
  // twice.
  std::set<std::string> asked;
  // The return type is spelled out because the conditional yields a TExistingAction, which then
  // converts to the answer type.
  batch.OnNameExists = [&](const TBatchFile& file, const TExistingFile&) -> TExistingAnswer {
    asked.insert(file.RemoteName);
    const std::string& name = file.RemoteName;
    return name == "skip.txt"     ? TExistingAction::Skip
           : name == "fail.txt"   ? TExistingAction::Fail
           : name == "resume.bin" ? TExistingAction::Resume
                                  : TExistingAction::Replace;
  };
  const std::vector<TBatchResult> down =
      batch.Run(batch.PlanDirectoryDownload("hook", (local_ / "hook").string()));

  // fresh.txt is missing here, since no local file had its name and so nothing was to be asked.
  EXPECT_EQ(asked, (std::set<std::string>{"skip.txt", "fail.txt", "resume.bin", "replace.txt"}));
  for (const TBatchResult& result : down) {
    // The answer Fail counts as a failure of that file, while Skip has an outcome of its own.
    // Neither stops the files after it.
    const TBatchOutcome expected = result.DisplayName == "skip.txt"   ? TBatchOutcome::Skipped
                                   : result.DisplayName == "fail.txt" ? TBatchOutcome::Failed
                                                                      : TBatchOutcome::Done;
    EXPECT_EQ(result.Outcome, expected) << result.DisplayName << ": " << result.Reason;
  }
  EXPECT_EQ(ReadLocal(local_ / "hook/skip.txt"), "old");
  EXPECT_EQ(ReadLocal(local_ / "hook/fail.txt"), "old");
  EXPECT_TRUE(ReadLocal(local_ / "hook/resume.bin") == content);
  EXPECT_EQ(ReadLocal(local_ / "hook/replace.txt"), "new");
  EXPECT_EQ(ReadLocal(local_ / "hook/fresh.txt"), "new");

  // An upload continues the remote file from its size, in either mode.
  PutFile("back/resume.bin", content.substr(0, 30000));
  // Only this file and resume.bin exist on the remote side, so the other three are uploaded
  // without a question, fail.txt included.
  PutFile("back/skip.txt", "remote");
  // Without this, the names from the download would still be in the set and the check below would
  // fail.
  asked.clear();
  const std::vector<TBatchResult> up =
      batch.Run(batch.PlanDirectoryUpload((local_ / "hook").string(), "back"));
  EXPECT_EQ(asked, (std::set<std::string>{"skip.txt", "resume.bin"}));
  // 30000 bytes were there, and the upload has to add the remaining 70000 from the local file.
  EXPECT_TRUE(ReadLocal(Root() / "back/resume.bin") == content);
  EXPECT_EQ(ReadLocal(Root() / "back/skip.txt"), "remote");
  EXPECT_EQ(ReadLocal(Root() / "back/replace.txt"), "new");
}

// Puts a link where the download wants a folder and another where it wants a file. Following them
// would write outside the chosen folder, so the files behind them must fail while the rest of the
// batch goes on.
TEST_P(BatchRealServerTest, LocalLinksInTheWayAreNotFollowed) {
  PutFile("tree/top.txt", "top");
  PutFile("tree/linked.txt", "linked");
  PutFile("tree/sub/low.txt", "low");
  const fs::path elsewhere = local_ / "elsewhere";
  fs::create_directories(elsewhere);
  WriteLocalFile(elsewhere / "file.txt", "mine");
  fs::create_directories(local_ / "copy");
  // Through this link, sub/low.txt would land in elsewhere.
  fs::create_directory_symlink(elsewhere, local_ / "copy/sub");
  // Through this one, the bytes of linked.txt would replace "mine".
  fs::create_symlink(elsewhere / "file.txt", local_ / "copy/linked.txt");

  TTransferBatch batch(*session_);
  const std::vector<TBatchResult> results =
      batch.Run(batch.PlanDirectoryDownload("tree", (local_ / "copy").string()));

  for (const TBatchResult& result : results) {
    if (result.DisplayName == "top.txt") {
      EXPECT_EQ(result.Outcome, TBatchOutcome::Done) << result.Reason;
    } else {
      EXPECT_EQ(result.Outcome, TBatchOutcome::Failed) << result.DisplayName;
      EXPECT_EQ(result.Cause, TBatchCause::Local) << result.DisplayName;
      // The user has to learn why the file failed, so the reason must name the link.
      EXPECT_NE(result.Reason.find("symbolic link"), std::string::npos) << result.Reason;
    }
  }
  // The loop above would pass on an empty list; the count makes sure that each of the three files
  // was reported.
  EXPECT_EQ(results.size(), 3u);
  EXPECT_EQ(ReadLocal(local_ / "copy/top.txt"), "top");
  FileTree untouched;
  untouched.files = {{"file.txt", "mine"}};
  // Compares the whole folder, so an added low.txt would show as well as a changed file.txt.
  EXPECT_TRUE(ReadTree(elsewhere) == untouched) << Describe(ReadTree(elsewhere));
}

// Seven setups, so each test above runs seven times. Active mode is tried with two of the servers,
// and the flag given for Sshd is a filler.
INSTANTIATE_TEST_SUITE_P(Servers, BatchRealServerTest,
                         ::testing::Values(BatchSetup{Peer::Vsftpd, true}, BatchSetup{Peer::Vsftpd, false},
                                           BatchSetup{Peer::Pyftpdlib, true},
                                           BatchSetup{Peer::Pyftpdlib, false},
                                           BatchSetup{Peer::Proftpd, true}, BatchSetup{Peer::PureFtpd, true},
                                           BatchSetup{Peer::Sshd, true}),
                         SetupName);

}  // namespace
