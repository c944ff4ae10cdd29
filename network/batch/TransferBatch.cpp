/*
 * Each call builds a walk or a run for that one job; between calls the batch keeps only the
 * session, the hooks and the abort flag. Planning clears the flag, running does not.
 */
#include "TransferBatch.h"

#include "BatchRun.h"
#include "LocalTreeWalk.h"
#include "RemoteTreeWalk.h"

// The session is held by reference and must outlive the batch.
TTransferBatch::TTransferBatch(TIdFileSession& session) : session_(session) {}

TTransferPlan TTransferBatch::PlanDownload(const std::vector<TListingEntry>& selection,
                                           const std::string& localFolder) {
  aborted_ = false;
  // LocalName has to be set before planning, since the plan stores finished local paths.
  return TRemoteTreeWalk(session_, LocalName, kMaxDepth, aborted_).WalkSelection(selection, localFolder);
}

TTransferPlan TTransferBatch::PlanDirectoryDownload(const std::string& remoteDirectory,
                                                    const std::string& localFolder) {
  aborted_ = false;
  return TRemoteTreeWalk(session_, LocalName, kMaxDepth, aborted_)
      .WalkDirectory(remoteDirectory, localFolder);
}

TTransferPlan TTransferBatch::PlanUpload(const std::vector<std::string>& localPaths,
                                         const std::string& remoteDirectory) {
  aborted_ = false;
  // The local walk is given no session, so the current remote directory is read for it first.
  return TLocalTreeWalk(kMaxDepth, aborted_)
      .WalkSelection(localPaths, session_.ReadRemoteDir(), remoteDirectory);
}

TTransferPlan TTransferBatch::PlanDirectoryUpload(const std::string& localFolder,
                                                  const std::string& remoteDirectory) {
  aborted_ = false;
  return TLocalTreeWalk(kMaxDepth, aborted_)
      .WalkFolder(localFolder, session_.ReadRemoteDir(), remoteDirectory);
}

std::vector<TBatchResult> TTransferBatch::Run(const TTransferPlan& plan) {
  // The flag goes in as it stands: an Abort between planning and running still counts.
  return TBatchRun(session_, *this, aborted_, plan).Run();
}

void TTransferBatch::Abort() {
  // Set before the session is told, so code reached from AbortTransfer already sees the batch as
  // aborted.
  aborted_ = true;
  // A transfer that waits on a silent server sends no further work event to act on: it stops now.
  if (session_.TransferRunning()) {
    session_.AbortTransfer();
  }
}
