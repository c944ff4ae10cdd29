#pragma once
// The walk over local folders that plans an upload: the directories to make on the server and the
// files to send, with the local names as the server's names. Links are followed, but a folder is
// walked once however many ways lead to it (which ends link loops), and no deeper than the limit;
// what is neither a file nor a folder (a pipe, a device) is passed over with a report, since reading
// it could wait for ever.

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TransferPlan.h"

class TLocalTreeWalk {
 public:
  // aborted is looked at before every step; once it is set, the walk ends with what it has.
  TLocalTreeWalk(int maxDepth, const bool& aborted);

  // One walk per object. remoteStart is the session's current directory, remoteDirectory the target
  // relative to it (or absolute; empty: remoteStart itself).
  TTransferPlan WalkSelection(const std::vector<std::string>& localPaths, const std::string& remoteStart,
                              const std::string& remoteDirectory);
  // Raises EFOpenError when localFolder is no folder that can be read.
  TTransferPlan WalkFolder(const std::string& localFolder, const std::string& remoteStart,
                           const std::string& remoteDirectory);

 private:
  struct TPlace {
    std::string LocalPath;
    std::string RemotePath;
    std::string DisplayName;
    int Depth = 0;
  };

  void Begin(const std::string& remoteStart, const std::string& remoteDirectory);
  void VisitEntry(const TPlace& parent, const std::string& localPath, const std::string& name);
  void EnterFolder(const TPlace& folder);
  void Report(const std::string& displayName, TBatchOutcome outcome, TBatchCause cause,
              const std::string& reason);

  int maxDepth_;
  const bool& aborted_;
  TTransferPlan plan_;
  // Folders walked, by device and inode: the same folder reached through a link is not walked again.
  std::set<std::pair<dev_t, ino_t>> walked_;
};
