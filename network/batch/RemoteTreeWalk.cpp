#include "RemoteTreeWalk.h"

#include <algorithm>
#include <ctime>

#include "EntryName.h"
#include "IdException.h"
#include "IdRFCReply.h"
#include "ListingTime.h"
#include "RemotePath.h"
#include "ReportText.h"

namespace {

// Names that are not UTF-8 are mostly a Russian server's cp1251.
constexpr TServerCodePage kFallbackCodePage = TServerCodePage::Windows1251;

std::string JoinDisplay(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

std::string JoinLocal(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

}  // namespace

TRemoteTreeWalk::TRemoteTreeWalk(TIdFileSession& session, TLocalNameFunction localName, int maxDepth,
                                 const bool& aborted)
    : session_(session), localName_(std::move(localName)), maxDepth_(maxDepth), aborted_(aborted) {
  if (!localName_) {
    localName_ = [](std::string_view name, TServerCodePage codePage) {
      return ServerTextUtf8(name, codePage);
    };
  }
}

TTransferPlan TRemoteTreeWalk::WalkSelection(const std::vector<TListingEntry>& selection,
                                             const std::string& localFolder) {
  Begin(localFolder);
  const TPlace start{plan_.RemoteStart, NormalizeRemotePath(plan_.RemoteStart), localFolder, {}, 0};
  RememberAncestorsOf(start.ServerPath);
  std::vector<std::string> names;
  for (const TListingEntry& entry : selection) {
    names.push_back(entry.Name);
    if (entry.IsDirectory && !entry.IsLink) {
      roots_.push_back(NormalizeRemotePath(JoinRemotePath(start.ServerPath, entry.Name)));
    }
  }
  try {
    VisitEntries(start, selection, GuessServerCodePage(names, kFallbackCodePage));
  } catch (...) {
    ReturnToStart();
    throw;
  }
  ReturnToStart();
  return std::move(plan_);
}

TTransferPlan TRemoteTreeWalk::WalkDirectory(const std::string& remoteDirectory,
                                             const std::string& localFolder) {
  Begin(localFolder);
  TPlace top{JoinRemotePath(plan_.RemoteStart, remoteDirectory), {}, localFolder, {}, 0};
  plan_.Target.RemotePath = top.RemotePath;
  try {
    session_.ChangeRemoteDir(top.RemotePath);
    top.ServerPath = ServerPathAfterEntering(NormalizeRemotePath(top.RemotePath));
    roots_.push_back(top.ServerPath);
    RememberAncestorsOf(top.ServerPath);
    ListAndVisit(top);
  } catch (...) {
    ReturnToStart();
    throw;
  }
  ReturnToStart();
  return std::move(plan_);
}

void TRemoteTreeWalk::Begin(const std::string& localFolder) {
  plan_ = TTransferPlan();
  plan_.Direction = TBatchDirection::Download;
  plan_.RemoteStart = session_.ReadRemoteDir();
  plan_.Target = {plan_.RemoteStart, localFolder, localFolder};
}

void TRemoteTreeWalk::ReturnToStart() {
  plan_.Aborted = aborted_;
  if (!session_.IsConnected()) {
    return;
  }
  try {
    session_.ChangeRemoteDir(plan_.RemoteStart);
  } catch (const EIdException&) {
    // The directory went away meanwhile, or the connection did (which the batch then meets at once):
    // the session stays where the walk left it, and a failure of the walk itself is not replaced.
  }
}

void TRemoteTreeWalk::RememberAncestorsOf(const std::string& serverPath) {
  // A link to a directory above the start would fetch the start all over again.
  std::string path = serverPath;
  while (path.starts_with('/')) {
    walked_.insert(path);
    if (path == "/") {
      break;
    }
    path = NormalizeRemotePath(path + "/..");
  }
  walked_.insert(serverPath);
}

bool TRemoteTreeWalk::IsOnTheWalk(const std::string& serverPath) const {
  return walked_.contains(serverPath);
}

bool TRemoteTreeWalk::IsInsideTheTree(const std::string& serverPath) const {
  return std::any_of(roots_.begin(), roots_.end(), [&serverPath](const std::string& root) {
    return serverPath == root ||
           (serverPath.starts_with(root) && (root.ends_with('/') || serverPath[root.size()] == '/'));
  });
}

void TRemoteTreeWalk::Report(const std::string& displayName, TBatchOutcome outcome, TBatchCause cause,
                             const std::string& reason) {
  plan_.Problems.push_back({displayName, outcome, cause, reason, nullptr});
}

void TRemoteTreeWalk::VisitEntries(const TPlace& place, const std::vector<TListingEntry>& entries,
                                   TServerCodePage codePage) {
  // Files first, so that each directory's files are fetched together, in one visit to it.
  std::vector<std::pair<const TListingEntry*, TPlace>> branches;
  for (const TListingEntry& entry : entries) {
    TPlace child;
    if (!ChildPlace(place, entry, codePage, child)) {
      continue;
    }
    if (entry.IsDirectory || entry.IsLink) {
      branches.emplace_back(&entry, std::move(child));
    } else {
      AddFile(place, entry, child, entry.Size);
    }
  }
  for (const auto& [entry, child] : branches) {
    if (aborted_) {
      return;
    }
    if (entry->IsDirectory) {
      EnterDirectory(child, false);
    } else {
      FollowLink(place, *entry, child);
    }
  }
}

bool TRemoteTreeWalk::ChildPlace(const TPlace& parent, const TListingEntry& entry, TServerCodePage codePage,
                                 TPlace& child) {
  const TEntryNameCheck serverName = CheckEntryName(entry.Name);
  if (serverName.Use == TEntryNameUse::PassOver) {
    return false;
  }
  if (serverName.Use == TEntryNameUse::Refused) {
    Report(JoinDisplay(parent.DisplayName, VisibleText(ServerTextUtf8(entry.Name, codePage))),
           TBatchOutcome::Skipped, TBatchCause::Name, serverName.Reason);
    return false;
  }
  const std::string localName = localName_(entry.Name, codePage);
  const std::string displayName = JoinDisplay(parent.DisplayName, VisibleText(localName));
  if (const TEntryNameCheck local = CheckEntryName(localName); local.Use != TEntryNameUse::Usable) {
    Report(displayName, TBatchOutcome::Skipped, TBatchCause::Name,
           "its local name cannot be used: " +
               (local.Reason.empty() ? "the name is made of dots only" : local.Reason));
    return false;
  }
  child.LocalPath = JoinLocal(parent.LocalPath, localName);
  if (!usedLocalPaths_.insert(child.LocalPath).second) {
    // Two server names that read alike (one in UTF-8, one in a legacy code page) would overwrite each other.
    Report(displayName, TBatchOutcome::Skipped, TBatchCause::Name, "another entry has the same local name");
    return false;
  }
  child.RemotePath = JoinRemotePath(parent.RemotePath, entry.Name);
  child.ServerPath = NormalizeRemotePath(JoinRemotePath(parent.ServerPath, entry.Name));
  child.DisplayName = displayName;
  child.Depth = parent.Depth + 1;
  return true;
}

void TRemoteTreeWalk::AddFile(const TPlace& parent, const TListingEntry& entry, const TPlace& child,
                              int64_t size) {
  const bool exact = entry.ModifiedTime.has_value();
  plan_.Files.push_back({parent.RemotePath, entry.Name, child.LocalPath, child.DisplayName, size,
                         exact ? entry.ModifiedTime : ListingDateTime(entry.DateText, std::time(nullptr)),
                         exact});
}

void TRemoteTreeWalk::EnterDirectory(TPlace child, bool enteredThroughLink) {
  if (child.Depth > maxDepth_) {
    Report(child.DisplayName, TBatchOutcome::Skipped, TBatchCause::Depth,
           "lies more than " + std::to_string(maxDepth_) + " levels deep");
    return;
  }
  if (!enteredThroughLink) {
    try {
      session_.ChangeRemoteDir(child.RemotePath);
    } catch (const EIdProtocolReplyError& refusal) {
      Report(child.DisplayName, TBatchOutcome::Failed, TBatchCause::Server, OneLineText(refusal.Message()));
      return;
    }
  }
  const std::string composed = child.ServerPath;
  child.ServerPath = ServerPathAfterEntering(composed);
  // A link the listing showed as a directory, found out by where the server put us; a link into the tree
  // itself, whose target the walk reaches (or has reached) under its own name. A server that does not
  // resolve links reports the link's own path, which says nothing of its target.
  const bool resolvedIntoTheTree =
      enteredThroughLink && child.ServerPath != composed && IsInsideTheTree(child.ServerPath);
  if (IsOnTheWalk(child.ServerPath) || resolvedIntoTheTree) {
    return;
  }
  ListAndVisit(child);
}

void TRemoteTreeWalk::FollowLink(const TPlace& parent, const TListingEntry& entry, const TPlace& child) {
  bool targetInsideTheTree = false;
  if (!entry.LinkTarget.empty() && parent.ServerPath.starts_with('/')) {
    const std::string target = NormalizeRemotePath(JoinRemotePath(parent.ServerPath, entry.LinkTarget));
    if (IsOnTheWalk(target)) {
      return;
    }
    targetInsideTheTree = IsInsideTheTree(target);
  }
  // The listing does not say whether a link leads to a directory: the server's answer to CWD does.
  try {
    session_.ChangeRemoteDir(child.RemotePath);
  } catch (const EIdProtocolReplyError&) {
    // The size a listing gives for a link is that of the link itself, not of its file.
    AddFile(parent, entry, child, -1);
    return;
  }
  // A directory of the tree itself, fetched under its own name.
  if (!targetInsideTheTree) {
    EnterDirectory(child, true);
  }
}

std::string TRemoteTreeWalk::ServerPathAfterEntering(const std::string& composed) {
  try {
    const std::string path = session_.ReadRemoteDir();
    if (path.starts_with('/')) {
      return NormalizeRemotePath(path);
    }
  } catch (const EIdProtocolReplyError&) {
    // A server without PWD leaves the path the walk composed.
  }
  return composed;
}

void TRemoteTreeWalk::ListAndVisit(const TPlace& place) {
  walked_.insert(place.ServerPath);
  if (place.Depth > 0) {
    plan_.Directories.push_back({place.RemotePath, place.LocalPath, place.DisplayName});
  }
  TDirectoryEntries listed;
  try {
    listed = session_.ListEntries();
    if (!aborted_) {
      session_.RaiseIfTransferCutShort();
    }
  } catch (const EIdProtocolReplyError& refusal) {
    Report(place.DisplayName.empty() ? place.LocalPath : place.DisplayName, TBatchOutcome::Failed,
           TBatchCause::Server, OneLineText(refusal.Message()));
    return;
  }
  if (aborted_) {
    return;
  }
  for (const std::string& unreadable : listed.Unreadable) {
    Report(place.DisplayName.empty() ? place.LocalPath : place.DisplayName, TBatchOutcome::Skipped,
           TBatchCause::Name, unreadable);
  }
  std::vector<TListingEntry>& entries = listed.Entries;
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const TListingEntry& entry : entries) {
    names.push_back(entry.Name);
  }
  const TServerCodePage codePage = GuessServerCodePage(names, kFallbackCodePage);
  // By name, as the local walk goes, whatever order the server lists them in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TListingEntry& a, const TListingEntry& b) { return a.Name < b.Name; });
  VisitEntries(place, entries, codePage);
}
