#pragma once
// network/batch: what works over any file session, whatever its protocol: the walks of remote and local
// trees into a plan, the batch that runs it with its hooks, the checks of names and paths on the way,
// file times kept, one-line report texts, and the session that opens its connection again and takes a
// broken transfer up where it stopped.
//
// Many files moved as one job over any file session: a walk of the remote directories or the local
// folders makes a plan, and the plan runs one file at a time through the very calls a single transfer
// makes, so that the work events (OnWorkBegin, OnWork, OnWorkEnd) report each file as they report a
// single one. A file that fails does not stop the batch; a broken connection or an abort does. Over a
// TResilientSession a broken transfer is tried again below the batch, which goes on after it; only a
// connection that stays broken ends the batch.
//
// A server's listing is hostile: "." and ".." are passed over, names that could leave the chosen folder
// or cannot be a file's name are never used locally, a local directory in the way that is a symbolic
// link is not followed, links cannot make the walk loop, and the walk goes at most kMaxDepth levels
// deep.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchHooks.h"
#include "IdFileSession.h"
#include "ListingLine.h"
#include "ServerCodePage.h"
#include "TransferPlan.h"

// The caller sets the hooks on the batch, which hands them to each run of a plan with its abort flag.
class TTransferBatch : public TBatchHooks {
 public:
  // The local name of a server's name, UTF-8. codePage is the one guessed from the listing the name came
  // from (for the selection: from the selected names together).
  using TLocalNameFunction =
      std::function<std::string(std::string_view serverName, TServerCodePage codePage)>;

  static constexpr int kMaxDepth = 64;

  explicit TTransferBatch(TIdFileSession& session);
  TTransferBatch(const TTransferBatch&) = delete;
  TTransferBatch& operator=(const TTransferBatch&) = delete;

  // Unset: ServerTextUtf8 in the guessed code page.
  TLocalNameFunction LocalName;

  // Entries selected in the session's current remote directory, as the listing read them, into
  // localFolder (made when missing): a file lands in it under its own name, a directory becomes a folder
  // of its name holding all it holds, a link is followed as a directory when the server enters it and
  // is fetched as a file otherwise. The session is back in its directory when this returns.
  TTransferPlan PlanDownload(const std::vector<TListingEntry>& selection, const std::string& localFolder);
  // What remoteDirectory holds (relative to the current directory, or absolute) into localFolder, made
  // when missing. A remoteDirectory that cannot be entered raises the server's refusal.
  TTransferPlan PlanDirectoryDownload(const std::string& remoteDirectory, const std::string& localFolder);
  // Local files and folders into remoteDirectory (empty: the current one), made when missing: a file
  // under its own name, a folder as a directory of its name with all it holds.
  TTransferPlan PlanUpload(const std::vector<std::string>& localPaths, const std::string& remoteDirectory);
  // What localFolder holds into remoteDirectory, made when missing. A localFolder that is no readable
  // folder raises EFOpenError.
  TTransferPlan PlanDirectoryUpload(const std::string& localFolder, const std::string& remoteDirectory);

  // Makes the plan's directories, then moves its files in order; one result per file of the plan, in
  // its order. A download is written beside its target and takes the target's place only once the
  // server has confirmed it (or the user stopped it). Failures of single files are results; a failure
  // of a handler passes to the caller. The session is back in plan.RemoteStart at the end when it can
  // be.
  std::vector<TBatchResult> Run(const TTransferPlan& plan);

  // Ends the running transfer as a single abort does and starts nothing further: no file, no step of
  // a walk. Callable from the work events and from the wait hook. Holds until the next Plan call. A
  // caller that stops transfers itself (AbortTransfer from its work handler) calls this instead while
  // a batch runs: only then is the file taken as stopped by the user and kept as a single download is.
  void Abort();
  bool Aborted() const { return aborted_; }

 private:
  TIdFileSession& session_;
  bool aborted_ = false;
};
