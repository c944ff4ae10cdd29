#pragma once
// The walk over a server's directories that plans a download: CWD into each directory, read its entries
// (MLSD where the server offers it, else the lines of LIST -a read as the window reads them), and note
// the directories to make and the files to fetch, each file with its time. The
// listing is hostile input: names that cannot be local names are reported and passed over, a link is
// never taken for a directory, and links cannot make the walk loop (a link is followed only when it
// leads neither to a directory on the walk, nor to one walked already, nor into the tree being walked,
// which is fetched under its own names: judged by its " -> " target where the listing gives one and by
// the path the server reports after CWD), nor can it go deeper than TTransferBatch's limit.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "IdFileSession.h"
#include "ListingLine.h"
#include "ServerCodePage.h"
#include "TransferPlan.h"

class TRemoteTreeWalk {
 public:
  using TLocalNameFunction =
      std::function<std::string(std::string_view serverName, TServerCodePage codePage)>;

  // aborted is looked at before every step; once it is set, the walk ends with what it has.
  TRemoteTreeWalk(TIdFileSession& session, TLocalNameFunction localName, int maxDepth, const bool& aborted);

  // One walk per object. The session is back in its directory when these return, raise or abort.
  TTransferPlan WalkSelection(const std::vector<TListingEntry>& selection, const std::string& localFolder);
  TTransferPlan WalkDirectory(const std::string& remoteDirectory, const std::string& localFolder);

 private:
  // A directory on the walk, or an entry about to become one.
  struct TPlace {
    std::string RemotePath;  // how the walk enters it
    std::string ServerPath;  // where it is, as the server names it once entered: what loops are judged by
    std::string LocalPath;
    std::string DisplayName;
    int Depth = 0;
  };

  void Begin(const std::string& localFolder);
  void ReturnToStart();
  void VisitEntries(const TPlace& place, const std::vector<TListingEntry>& entries, TServerCodePage codePage);
  // The place an entry becomes, or false when its name is passed over (reported where it must be).
  bool ChildPlace(const TPlace& parent, const TListingEntry& entry, TServerCodePage codePage, TPlace& child);
  void EnterDirectory(TPlace child, bool enteredThroughLink);
  void FollowLink(const TPlace& parent, const TListingEntry& entry, const TPlace& child);
  void ListAndVisit(const TPlace& place);
  std::string ServerPathAfterEntering(const std::string& composed);
  bool IsOnTheWalk(const std::string& serverPath) const;
  // At or below one of the directories the walk was asked to fetch.
  bool IsInsideTheTree(const std::string& serverPath) const;
  void RememberAncestorsOf(const std::string& serverPath);
  void AddFile(const TPlace& parent, const TListingEntry& entry, const TPlace& child, int64_t size);
  void Report(const std::string& displayName, TBatchOutcome outcome, TBatchCause cause,
              const std::string& reason);

  TIdFileSession& session_;
  TLocalNameFunction localName_;
  int maxDepth_;
  const bool& aborted_;
  TTransferPlan plan_;
  // Every directory entered or above the start, by the server's path.
  std::set<std::string> walked_;
  std::set<std::string> usedLocalPaths_;
  // The server paths of the directories the walk was asked to fetch.
  std::vector<std::string> roots_;
};
