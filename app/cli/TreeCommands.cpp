/*
 * Moves a directory tree down or up as one batch and turns the results into messages and a single
 * exit status. A TreeTransfer serves one call: it has the batch make a plan, reports the plan's
 * problems, connects the progress line, runs the plan and reports each file that was not done. The
 * batch's callbacks and Finish share the running byte count. If anything failed, the call ends in
 * BatchIncomplete, thrown after the messages are out.
 */
#include "TreeCommands.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ExitStatus.h"
#include "TransferBatch.h"

namespace fs = std::filesystem;

namespace {

void Complain(const std::string& text) {
  // The text is passed as an argument, so a percent sign in a file name prints as it stands.
  std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
}

std::string JoinLocal(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

// A size that cannot be read counts as 0 instead of throwing, since it only feeds the progress
// figures.
int64_t LocalSize(const std::string& path) {
  std::error_code failed;
  const auto size = fs::file_size(path, failed);
  return failed ? 0 : static_cast<int64_t>(size);
}

// The exit status a result stands for: a refusal of any kind is 1, the others as for a single file.
int StatusOf(const TBatchResult& result) {
  switch (result.Cause) {
    case TBatchCause::None:
      return kExitSuccess;
    case TBatchCause::Connection:
      return kExitNetwork;
    case TBatchCause::Local:
      return kExitLocalFile;
    case TBatchCause::Server:
    case TBatchCause::Exists:
    case TBatchCause::Name:
    case TBatchCause::Depth:
    case TBatchCause::Aborted:
      return kExitServerRefused;
  }
  return kExitServerRefused;
}

// 3 before 4 before 1: a connection that failed explains more than a file that could not be written.
int WorseStatus(int a, int b) {
  // The position in this list decides, not the number: 1 and 4 give 4, 4 and 3 give 3. A status
  // that is not listed counts as success.
  constexpr int kOrder[] = {kExitNetwork, kExitLocalFile, kExitServerRefused};
  for (const int status : kOrder) {
    if (a == status || b == status) {
      return status;
    }
  }
  return kExitSuccess;
}

// Good for one transfer only, since the counters are not reset. It keeps references to the session
// and the options, which must outlive it.
class TreeTransfer {
 public:
  TreeTransfer(ClientSession& session, const CommandLine& options, TransferProgress* progress)
      : session_(session), options_(options), progress_(progress), batch_(session.Files()) {
    batch_.KeepTimes = options.keepTimes;
  }

  void Download() {
    const std::string& local = options_.arguments[1];
    // Nothing here looks at a file while it grows: the kernel may move the bytes itself.
    batch_.SpliceDownloads = true;
    // Force is tested first and so wins if both options are set. With neither, the answer is Fail,
    // and an existing file is not replaced.
    batch_.OnNameExists = [this](const TBatchFile&, const TExistingFile&) -> TExistingAnswer {
      if (options_.force) {
        return TExistingAction::Replace;
      }
      return options_.resume ? TExistingAction::Resume : TExistingAction::Fail;
    };
    Finish(batch_.PlanDirectoryDownload(options_.arguments[0], local), local);
  }

  void Upload() {
    Finish(batch_.PlanDirectoryUpload(options_.arguments[0], options_.arguments[1]), options_.arguments[0]);
  }

 private:
  // The local folder is needed only to build paths for messages. Progress must be attached before
  // Run, because its callbacks do the counting, and finished before the results are reported: its
  // last line ends with a newline, so the messages start on a line of their own.
  void Finish(const TTransferPlan& plan, const std::string& localFolder) {
    int status = kExitSuccess;
    for (const TBatchResult& problem : plan.Problems) {
      Complain("'" + problem.DisplayName + "': " + problem.Reason);
      status = WorseStatus(status, StatusOf(problem));
    }
    AttachProgress(plan);
    const std::vector<TBatchResult> results = batch_.Run(plan);
    if (progress_ != nullptr) {
      progress_->Finish(movedBefore_);
    }
    size_t failed = plan.Problems.size();
    for (const TBatchResult& result : results) {
      if (result.Outcome == TBatchOutcome::Done) {
        continue;
      }
      ++failed;
      Complain(Describe(result, localFolder));
      status = WorseStatus(status, StatusOf(result));
    }
    // Planning problems count on both sides: 2 problems and 10 results, one of them not done, give
    // "3 of 12 files did not arrive".
    if (failed > 0) {
      throw BatchIncomplete(status, std::to_string(failed) + " of " +
                                        std::to_string(results.size() + plan.Problems.size()) +
                                        " files did not arrive");
    }
  }

  std::string Describe(const TBatchResult& result, const std::string& localFolder) const {
    const std::string name = "'" + result.DisplayName + "'";
    // Tested before the outcome, so an existing file gets this advice even when its outcome is
    // NotDone.
    if (result.Cause == TBatchCause::Exists) {
      // Joined first: GCC 12 at -O3 warns wrongly of an overlapping copy in "'" + <temporary>.
      const std::string local = JoinLocal(localFolder, result.DisplayName);
      const std::string path = "'" + local + "'";
      // Without a failure it was refused here; with one, --resume met a server that cannot resume.
      return result.Failure ? path + " exists and the server cannot resume it"
                            : path + " exists; --force replaces it, --resume continues it";
    }
    if (result.Outcome == TBatchOutcome::NotDone) {
      return name + ": not transferred: " + result.Reason;
    }
    // The words a single get or put would have used.
    const std::string reason = result.Failure ? DescribeFailure(result.Failure).message : result.Reason;
    return name + ": " + reason;
  }

  // The bytes count the whole batch; each file's work events count from zero again.
  void AttachProgress(const TTransferPlan& plan) {
    if (progress_ == nullptr) {
      return;
    }
    int64_t total = 0;
    for (const TBatchFile& file : plan.Files) {
      // One unknown size makes the whole total unknown: sizes 10, -1, 5 give 10, -1, -1. The
      // progress line then leaves out the percentage.
      total = file.Size < 0 || total < 0 ? -1 : total + file.Size;
    }
    const int found = static_cast<int>(plan.Files.size());
    progress_->Expect(total, 0);
    progress_->SetFiles(0, found);
    progress_->Begin();
    TIdComponent& reporter = session_.Files().Reporter();
    // Begin has already been called for the whole batch; a handler here that called it again would
    // reset the clock and the count.
    reporter.OnWorkBegin = nullptr;
    reporter.OnWork = [this](TIdComponent*, TWorkMode, int64_t count) {
      lastCount_ = count;
      progress_->Update(movedBefore_ + count);
    };
    // Without this reset, a file that ends before its first work event would add the previous
    // file's bytes again.
    batch_.OnFileBegin = [this](int, int, const TBatchFile&) { lastCount_ = 0; };
    // The plan is captured by reference and must stay alive until Run returns.
    batch_.OnFileEnd = [this, &plan](int index, int count, const TBatchResult& result) {
      // The index counts from 1, so the first file is Files[0].
      const TBatchFile& file = plan.Files[static_cast<size_t>(index - 1)];
      // A download's work events leave out its last short block: the file on the disk says it all.
      const bool download = plan.Direction == TBatchDirection::Download;
      // A finished download whose last event said 4096 but which holds 5000 bytes on disk adds
      // 5000. Uploads and files that were not done add the last count reported.
      movedBefore_ +=
          result.Outcome == TBatchOutcome::Done && download ? LocalSize(file.LocalPath) : lastCount_;
      // Files that were not done leave the first number behind: one failure among three ends at
      // 2/3.
      filesDone_ += result.Outcome == TBatchOutcome::Done ? 1 : 0;
      progress_->SetFiles(filesDone_, count);
      progress_->Update(movedBefore_);
    };
  }

  ClientSession& session_;
  const CommandLine& options_;
  TransferProgress* progress_;
  TTransferBatch batch_;
  // Bytes of the files that have ended; the current file's count is added on top for display.
  int64_t movedBefore_ = 0;
  int64_t lastCount_ = 0;
  int filesDone_ = 0;
};

// Follows symbolic links, and an error reads as false.
bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// A symbolic link whose target is gone counts as absent.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

}  // namespace

// The local path is the second argument of a get and the first of a put. A get may name a folder
// that does not exist yet, so only an existing path of another kind is refused.
void CheckTreeLocalSide(const CommandLine& options) {
  const bool download = options.command == CommandKind::Get;
  const std::string& local = options.arguments[download ? 1 : 0];
  if (!download && !Exists(local)) {
    throw LocalFileError("'" + local + "' does not exist");
  }
  if (Exists(local) && !IsDirectory(local)) {
    throw LocalFileError("'" + local + "' is not a directory");
  }
}

void DownloadTree(ClientSession& session, const CommandLine& options, TransferProgress* progress) {
  TreeTransfer(session, options, progress).Download();
}

void UploadTree(ClientSession& session, const CommandLine& options, TransferProgress* progress) {
  TreeTransfer(session, options, progress).Upload();
}
