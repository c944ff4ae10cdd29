#pragma once
// One run of a transfer plan: the directories first, then the files one at a time, each through the
// calls a single transfer makes, each ending in a result. A file's failure is its result; a broken
// connection or an abort ends the run, and the files after it are reported as not done.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BatchHooks.h"
#include "IdFileSession.h"
#include "TransferPlan.h"

class TBatchRun {
 public:
  // aborted is looked at before every step and after every transfer; the hooks and the plan must
  // outlive the run.
  TBatchRun(TIdFileSession& session, const TBatchHooks& hooks, const bool& aborted,
            const TTransferPlan& plan);

  std::vector<TBatchResult> Run();

 private:
  // A folder that could not be made or used, and the result every file inside it gets.
  using TFailedFolder = std::pair<std::string, TBatchResult>;

  void MakeDirectories();
  void MakeLocalTarget();
  void MakeLocalDirectory(const TBatchDirectory& directory);
  void MakeRemoteTarget();
  void MakeRemoteDirectory(const TBatchDirectory& directory);
  TBatchResult MoveFile(const TBatchFile& file);
  TBatchResult Download(const TBatchFile& file);
  TBatchResult Upload(const TBatchFile& file);
  TExistingAnswer AskAboutExisting(const TBatchFile& file, const TExistingFile& existing) const;
  // Points the file at its new name; the result when the name cannot be used.
  std::optional<TBatchResult> Rename(TBatchFile& file, const std::string& newName) const;
  // The user ended the batch at this file.
  TBatchResult Cancelled(const TBatchFile& file);
  // The result of an answer about an existing name that moves nothing (skip, fail, cancel); none for
  // one that goes on to the transfer.
  std::optional<TBatchResult> ResultWithoutTransfer(const TBatchFile& file, TExistingAction action,
                                                    const char* existsReason);
  void EnterRemoteDirectory(const std::string& path);
  void ReturnToStart();
  // The result of the exception in flight; exceptions that are no failure of a transfer (a handler's
  // own) are raised again.
  TBatchResult FailureInFlight(const std::string& displayName) const;
  const TBatchResult* FailedFolderOf(const std::string& path) const;

  TIdFileSession& session_;
  const TBatchHooks& hooks_;
  const bool& aborted_;
  const TTransferPlan& plan_;
  std::string currentRemote_;
  std::vector<TFailedFolder> failedFolders_;
  bool cancelled_ = false;
  // Why the run ended early for a broken connection; empty otherwise.
  std::string connectionFailure_;
};
