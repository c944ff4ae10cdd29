/*
 * Plans an upload by walking local folders depth first and filling plan_, which is moved out to
 * the caller at the end. Each entry goes through VisitEntry, which checks the name, calls stat and
 * records a file, a problem or a directory; for a directory it calls EnterFolder, which calls
 * VisitEntry for what lies inside. WalkFolder throws when its top folder cannot be read; below
 * that, a failure becomes a problem in the plan and the walk goes on.
 */
#include "LocalTreeWalk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "EntryName.h"
#include "IdException.h"
#include "RemotePath.h"
#include "ReportText.h"

namespace fs = std::filesystem;

namespace {

std::string JoinDisplay(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// The name a path gives its file or folder: "photos/" and "photos/." name "photos".
std::string OwnName(const std::string& path) {
  // Made absolute first so that "." gets its folder's real name. A trailing slash leaves no last
  // element, so "/x/photos/" steps up to "/x/photos". For "/" the result is empty, which
  // CheckEntryName refuses.
  std::error_code ignored;
  fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  if (!absolute.has_filename()) {
    absolute = absolute.parent_path();
  }
  return absolute.filename().string();
}

// The folder's entries by name, so that a plan does not depend on the order the disk keeps them in.
std::vector<fs::path> SortedEntries(const std::string& folder, std::error_code& error) {
  std::vector<fs::path> entries;
  // An error on opening or advancing ends the loop; the entries gathered so far are still
  // returned, so the caller must check error first.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

TLocalTreeWalk::TLocalTreeWalk(int maxDepth, const bool& aborted) : maxDepth_(maxDepth), aborted_(aborted) {}

void TLocalTreeWalk::Begin(const std::string& remoteStart, const std::string& remoteDirectory) {
  // Only the plan is reset: walked_ keeps its folders, so a second walk would leave out what the
  // first had entered.
  plan_ = TTransferPlan();
  plan_.Direction = TBatchDirection::Upload;
  plan_.RemoteStart = remoteStart;
  plan_.Target.RemotePath = JoinRemotePath(remoteStart, remoteDirectory);
  plan_.Target.DisplayName = remoteDirectory.empty() ? remoteStart : remoteDirectory;
}

TTransferPlan TLocalTreeWalk::WalkSelection(const std::vector<std::string>& localPaths,
                                            const std::string& remoteStart,
                                            const std::string& remoteDirectory) {
  Begin(remoteStart, remoteDirectory);
  const TPlace target{{}, plan_.Target.RemotePath, {}, 0};
  for (const std::string& path : localPaths) {
    if (aborted_) {
      break;
    }
    VisitEntry(target, path, OwnName(path));
  }
  plan_.Aborted = aborted_;
  return std::move(plan_);
}

TTransferPlan TLocalTreeWalk::WalkFolder(const std::string& localFolder, const std::string& remoteStart,
                                         const std::string& remoteDirectory) {
  Begin(remoteStart, remoteDirectory);
  plan_.Target.LocalPath = localFolder;
  struct stat folder {};
  if (::stat(localFolder.c_str(), &folder) != 0) {
    throw EFOpenError(localFolder, SystemText(errno));
  }
  if (!S_ISDIR(folder.st_mode)) {
    throw EFOpenError(localFolder, SystemText(ENOTDIR));
  }
  // Opening the folder here turns a missing read permission into an exception; EnterFolder would
  // only report a problem.
  std::error_code error;
  fs::directory_iterator probe(localFolder, error);
  if (error) {
    throw EFOpenError(localFolder, error.message());
  }
  // Marked before it is entered, so that a link inside leading back to the top is not walked.
  walked_.insert({folder.st_dev, folder.st_ino});
  EnterFolder({localFolder, plan_.Target.RemotePath, {}, 0});
  plan_.Aborted = aborted_;
  return std::move(plan_);
}

void TLocalTreeWalk::Report(const std::string& displayName, TBatchOutcome outcome, TBatchCause cause,
                            const std::string& reason) {
  plan_.Problems.push_back({displayName, outcome, cause, reason, nullptr});
}

void TLocalTreeWalk::VisitEntry(const TPlace& parent, const std::string& localPath, const std::string& name) {
  const std::string displayName = JoinDisplay(parent.DisplayName, VisibleText(name));
  if (const TEntryNameCheck check = CheckEntryName(name); check.Use != TEntryNameUse::Usable) {
    Report(displayName, TBatchOutcome::Skipped, TBatchCause::Name,
           check.Reason.empty() ? "the name is made of dots only" : check.Reason);
    return;
  }
  struct stat entry {};
  if (::stat(localPath.c_str(), &entry) != 0) {
    // A link that leads nowhere, or an entry that went away meanwhile.
    Report(displayName, TBatchOutcome::Failed, TBatchCause::Local, SystemText(errno));
    return;
  }
  const TPlace child{localPath, JoinRemotePath(parent.RemotePath, name), displayName, parent.Depth + 1};
  if (S_ISREG(entry.st_mode)) {
    plan_.Files.push_back({parent.RemotePath, name, localPath, displayName,
                           static_cast<int64_t>(entry.st_size), static_cast<int64_t>(entry.st_mtime), true});
  } else if (!S_ISDIR(entry.st_mode)) {
    Report(displayName, TBatchOutcome::Skipped, TBatchCause::Local, "neither a file nor a folder");
  } else if (child.Depth > maxDepth_) {
    // The limit stops folders only: with maxDepth_ 2, folder a/b is entered and its files, at
    // depth 3, are planned, while folder a/b/c is reported. As walked_ is not touched yet, the
    // folder can still be walked through a shorter path.
    Report(displayName, TBatchOutcome::Skipped, TBatchCause::Depth,
           "lies more than " + std::to_string(maxDepth_) + " levels deep");
  } else if (walked_.insert({entry.st_dev, entry.st_ino}).second) {
    plan_.Directories.push_back({child.RemotePath, child.LocalPath, child.DisplayName});
    EnterFolder(child);
  }
}

void TLocalTreeWalk::EnterFolder(const TPlace& folder) {
  std::error_code error;
  const std::vector<fs::path> entries = SortedEntries(folder.LocalPath, error);
  if (error) {
    // One error drops all the folder's entries, though the folder itself may already be among the
    // plan's directories. The top of WalkFolder has no display name, hence the local path.
    Report(folder.DisplayName.empty() ? folder.LocalPath : folder.DisplayName, TBatchOutcome::Failed,
           TBatchCause::Local, error.message());
    return;
  }
  // Files first, so that each directory's files are sent together, in one visit to it.
  std::vector<std::pair<std::string, std::string>> folders;
  for (const fs::path& entry : entries) {
    if (aborted_) {
      return;
    }
    std::error_code ignored;
    // Follows links, as stat does; an error gives false, and VisitEntry then meets the entry with
    // its own stat.
    if (fs::is_directory(entry, ignored)) {
      folders.emplace_back(entry.string(), entry.filename().string());
    } else {
      VisitEntry(folder, entry.string(), entry.filename().string());
    }
  }
  for (const auto& [path, name] : folders) {
    if (aborted_) {
      return;
    }
    VisitEntry(folder, path, name);
  }
}
