/*
 * Carries out a transfer plan over one file session and returns one result per planned file, in
 * plan order. Run makes the directories first, then moves the files one at a time, and goes back
 * to the starting directory unless the connection failed. Folders that could not be made are kept
 * in failedFolders_, and what lies below them takes over their result without being tried. A
 * refusal or a local error costs one file; a connection failure, an abort or a cancel ends the
 * batch, and the files left are filled in as not done.
 */
#include "BatchRun.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "DownloadFile.h"
#include "EntryName.h"
#include "FileSessionErrors.h"
#include "FileStream.h"
#include "FileTimes.h"
#include "IdException.h"
#include "IdRFCReply.h"
#include "ReportText.h"

namespace fs = std::filesystem;

namespace {

// True only strictly below the folder, and only at a slash: "/a/b" is inside "/a" because path[2]
// is '/', while "/ab" is not, and neither is "/a" itself.
bool IsInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.starts_with(folder) &&
         (folder.ends_with('/') || path[folder.size()] == '/');
}

// Separates trouble with the local file from trouble on the wire by the exception's dynamic type.
// FailureInFlight depends on it: a Local cause fails one file, a Connection cause ends the batch.
bool IsLocalFileFailure(const EIdException& failure) {
  return dynamic_cast<const EFCreateError*>(&failure) != nullptr ||
         dynamic_cast<const EFOpenError*>(&failure) != nullptr ||
         dynamic_cast<const EWriteError*>(&failure) != nullptr ||
         dynamic_cast<const EReadError*>(&failure) != nullptr;
}

// For failures found by a check instead of a throw, hence the null exception pointer.
TBatchResult Failed(const std::string& displayName, TBatchCause cause, const std::string& reason) {
  return {displayName, TBatchOutcome::Failed, cause, reason, nullptr};
}

// Shared by Cancelled and the filling at the end of Run, so that the file that was cancelled and
// those after it give the same reason.
constexpr const char* kCancelledReason = "the batch was cancelled";

}  // namespace

// The session must be in plan.RemoteStart when the run begins: currentRemote_ takes that on trust,
// and EnterRemoteDirectory sends no change of directory for a path equal to it.
TBatchRun::TBatchRun(TIdFileSession& session, const TBatchHooks& hooks, const bool& aborted,
                     const TTransferPlan& plan)
    : session_(session), hooks_(hooks), aborted_(aborted), plan_(plan), currentRemote_(plan.RemoteStart) {}

std::vector<TBatchResult> TBatchRun::Run() {
  const int count = static_cast<int>(plan_.Files.size());
  std::vector<TBatchResult> results;
  results.reserve(plan_.Files.size());
  if (!aborted_) {
    try {
      MakeDirectories();
    } catch (...) {
      // Refused or blocked folders do not throw, they go to failedFolders_. What does arrive here
      // ends the batch whatever its type, and its reason is given to the files, none of which is
      // begun.
      connectionFailure_ = FailureInFlight(plan_.Target.DisplayName).Reason;
    }
  }
  for (const TBatchFile& file : plan_.Files) {
    if (aborted_ || cancelled_ || !connectionFailure_.empty()) {
      break;
    }
    // Each round appends exactly one result, so the number of results so far is also the
    // zero-based position of this file in the plan.
    const int index = static_cast<int>(results.size()) + 1;
    if (hooks_.OnFileBegin) {
      hooks_.OnFileBegin(index, count, file);
    }
    results.push_back(MoveFile(file));
    // Only this cause stops the loop, through the test at its top. Results with other causes let
    // the next file have its turn.
    if (results.back().Cause == TBatchCause::Connection) {
      connectionFailure_ = results.back().Reason;
    }
    if (hooks_.OnFileEnd) {
      hooks_.OnFileEnd(index, count, results.back());
    }
  }
  const bool broken = !connectionFailure_.empty();
  // results.size() is the position of the first file never begun. With five files and the
  // connection lost in the second, positions 2 to 4 are filled in with the second file's reason.
  // These files get no begin or end event.
  for (size_t i = results.size(); i < plan_.Files.size(); ++i) {
    results.push_back({plan_.Files[i].DisplayName, TBatchOutcome::NotDone,
                       broken ? TBatchCause::Connection : TBatchCause::Aborted,
                       broken       ? connectionFailure_
                       : cancelled_ ? kCancelledReason
                                    : "the batch was aborted",
                       nullptr});
  }
  if (!broken) {
    ReturnToStart();
  }
  return results;
}

void TBatchRun::MakeDirectories() {
  if (plan_.Direction == TBatchDirection::Download) {
    MakeLocalTarget();
    // A parent has to come before its children in the plan, as each call makes a single level and
    // looks for a failed parent among the folders already handled.
    for (const TBatchDirectory& directory : plan_.Directories) {
      MakeLocalDirectory(directory);
    }
    return;
  }
  // The directory the session is in needs no making.
  if (plan_.Target.RemotePath != plan_.RemoteStart) {
    MakeRemoteTarget();
  }
  for (const TBatchDirectory& directory : plan_.Directories) {
    MakeRemoteDirectory(directory);
  }
}

// The folder the user chose: made with its parents when missing, and a link there is the user's own.
void TBatchRun::MakeLocalTarget() {
  const std::string& path = plan_.Target.LocalPath;
  std::error_code error;
  fs::create_directories(path, error);
  // is_directory follows symbolic links, so a chosen folder that is a link to a directory passes.
  if (!error && !fs::is_directory(path, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) {
    // Recorded, not thrown: the files below then fail one by one in MoveFile with this cause and
    // reason.
    failedFolders_.emplace_back(path,
                                Failed(path, TBatchCause::Local, "folder " + path + ": " + error.message()));
  }
}

// Below the chosen folder nothing is followed: a link in the way could lead anywhere on the disk.
void TBatchRun::MakeLocalDirectory(const TBatchDirectory& directory) {
  // The parent's result is copied unchanged, so the reason names the folder where the trouble
  // began.
  if (const TBatchResult* parent = FailedFolderOf(directory.LocalPath); parent != nullptr) {
    failedFolders_.emplace_back(directory.LocalPath, *parent);
    return;
  }
  std::string problem;
  struct stat existing {};
  // lstat looks at the link itself; stat would report the directory behind it and let the link
  // pass. A real directory that exists already leaves the problem empty and is used as it is.
  if (::lstat(directory.LocalPath.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) {
      problem = "a symbolic link is in the way and is not followed";
    } else if (!S_ISDIR(existing.st_mode)) {
      problem = "a file of that name is in the way";
    }
  } else if (errno != ENOENT || ::mkdir(directory.LocalPath.c_str(), 0777) != 0) {
    // errno comes from lstat when that failed with something other than ENOENT, otherwise from
    // mkdir. No call may come between them and this line.
    problem = SystemText(errno);
  }
  if (!problem.empty()) {
    failedFolders_.emplace_back(directory.LocalPath,
                                Failed(directory.DisplayName, TBatchCause::Local,
                                       "folder " + directory.DisplayName + ": " + problem));
  }
}

// The directory the user named: entered when it exists, else made with every parent that is missing.
void TBatchRun::MakeRemoteTarget() {
  const std::string& path = plan_.Target.RemotePath;
  try {
    session_.ChangeRemoteDir(path);
    // Set only after the server has agreed; a refusal throws before this line and leaves the old
    // value, which is still right.
    currentRemote_ = path;
    return;
  } catch (const EIdProtocolReplyError&) {
    // Missing: made below.
  }
  // Makes the parents only, from the top down. The search starts at 1 to pass over a leading
  // slash: for "/a/b/c" it finds the slashes at 2 and 4 and makes "/a" and "/a/b", and the call
  // after the loop makes the whole path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    try {
      session_.MakeRemoteDir(path.substr(0, slash));
    } catch (const EIdProtocolReplyError&) {
      // There already, or not ours to make: the target's own answer below says which matters.
    }
  }
  MakeRemoteDirectory(plan_.Target);
}

void TBatchRun::MakeRemoteDirectory(const TBatchDirectory& directory) {
  if (const TBatchResult* parent = FailedFolderOf(directory.RemotePath); parent != nullptr) {
    failedFolders_.emplace_back(directory.RemotePath, *parent);
    return;
  }
  try {
    session_.MakeRemoteDir(directory.RemotePath);
  } catch (const EIdProtocolReplyError& refusal) {
    // One that exists already is used as it is: the server lets us in.
    try {
      // Entering is the test for a directory that exists, and it moves the session, so
      // currentRemote_ has to follow. If this is refused too, the reason reported is the first
      // refusal, the one to make the directory.
      session_.ChangeRemoteDir(directory.RemotePath);
      currentRemote_ = directory.RemotePath;
    } catch (const EIdProtocolReplyError&) {
      failedFolders_.emplace_back(directory.RemotePath, Failed(directory.DisplayName, TBatchCause::Server,
                                                               "directory " + directory.DisplayName + ": " +
                                                                   OneLineText(refusal.Message())));
    }
  }
}

// Gives the first recorded folder that holds the path, or null. The pointer leads into
// failedFolders_, and callers copy the result from it.
const TBatchResult* TBatchRun::FailedFolderOf(const std::string& path) const {
  for (const auto& [folder, result] : failedFolders_) {
    if (IsInside(path, folder)) {
      return &result;
    }
  }
  return nullptr;
}

TBatchResult TBatchRun::MoveFile(const TBatchFile& file) {
  const bool download = plan_.Direction == TBatchDirection::Download;
  // A local path names the file and so lies below its folder. A remote directory may be the failed
  // folder itself, which IsInside would not count; with the slash added, "/a/" is inside "/a".
  if (const TBatchResult* folder = FailedFolderOf(download ? file.LocalPath : file.RemoteDirectory + "/");
      folder != nullptr) {
    TBatchResult result = *folder;
    result.DisplayName = file.DisplayName;
    return result;
  }
  try {
    return download ? Download(file) : Upload(file);
  } catch (...) {
    // Asked before the exception is sorted, since an abort can surface as a connection error. The
    // file then counts as stopped, and connectionFailure_ stays empty.
    if (aborted_) {
      return {file.DisplayName, TBatchOutcome::Stopped, TBatchCause::Aborted, "stopped by the user",
              std::current_exception()};
    }
    return FailureInFlight(file.DisplayName);
  }
}

TExistingAnswer TBatchRun::AskAboutExisting(const TBatchFile& file, const TExistingFile& existing) const {
  return hooks_.OnNameExists ? hooks_.OnNameExists(file, existing) : TExistingAnswer();
}

// The file under the new name the user gave it, in the same folder or directory.
std::optional<TBatchResult> TBatchRun::Rename(TBatchFile& file, const std::string& newName) const {
  // Checked before anything in file changes, so a refusal is reported under the old name. An empty
  // return means that file now carries the new one.
  const TEntryNameCheck check = CheckEntryName(newName);
  if (check.Use != TEntryNameUse::Usable) {
    return Failed(file.DisplayName, TBatchCause::Name,
                  "the new name cannot be used: " + (check.Reason.empty() ? "dots only" : check.Reason));
  }
  // Replaces what follows the last slash: "docs/a.txt" with the new name "b.txt" becomes
  // "docs/b.txt". A path without a slash becomes the new name alone.
  const auto renamed = [&newName](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? newName : path.substr(0, slash + 1) + newName;
  };
  file.DisplayName = renamed(file.DisplayName);
  if (plan_.Direction == TBatchDirection::Download) {
    file.LocalPath = renamed(file.LocalPath);
  } else {
    file.RemoteName = newName;
  }
  return std::nullopt;
}

TBatchResult TBatchRun::Cancelled(const TBatchFile& file) {
  // Run sees this before the next file; the current one still gets its end event.
  cancelled_ = true;
  return {file.DisplayName, TBatchOutcome::NotDone, TBatchCause::Aborted, kCancelledReason, nullptr};
}

std::optional<TBatchResult> TBatchRun::ResultWithoutTransfer(const TBatchFile& file, TExistingAction action,
                                                             const char* existsReason) {
  switch (action) {
    case TExistingAction::Skip:
      return TBatchResult{file.DisplayName, TBatchOutcome::Skipped, TBatchCause::None, existsReason, nullptr};
    case TExistingAction::Fail:
      return Failed(file.DisplayName, TBatchCause::Exists, existsReason);
    case TExistingAction::Cancel:
      return Cancelled(file);
    // Replace and Resume come here, and the empty result tells the caller to go on with the
    // transfer. Rename was settled in the caller's loop.
    default:
      return std::nullopt;
  }
}

TBatchResult TBatchRun::Download(const TBatchFile& planned) {
  // A copy, because Rename changes the names while the plan stays as it was.
  TBatchFile file = planned;
  TExistingAction action = TExistingAction::Replace;
  // Each round is one answer of the user's: a new name that is taken as well is asked about again.
  while (true) {
    struct stat existing {};
    if (::lstat(file.LocalPath.c_str(), &existing) != 0) {
      // Needed after a round of renaming, when action still holds Rename although the new name is
      // free.
      action = TExistingAction::Replace;
      break;
    }
    if (S_ISLNK(existing.st_mode)) {
      return Failed(file.DisplayName, TBatchCause::Local,
                    "a symbolic link is in the way and is not followed");
    }
    const TExistingAnswer answer = AskAboutExisting(
        file, {static_cast<int64_t>(existing.st_size), static_cast<int64_t>(existing.st_mtime)});
    action = answer.Action;
    if (action != TExistingAction::Rename) {
      break;
    }
    if (std::optional<TBatchResult> refused = Rename(file, answer.NewName)) {
      return *refused;
    }
  }
  if (std::optional<TBatchResult> result = ResultWithoutTransfer(file, action, "the local file exists")) {
    return *result;
  }
  // Left until the answer is known, so a file that is skipped, failed or cancelled costs no
  // command to the server.
  EnterRemoteDirectory(file.RemoteDirectory);
  if (action == TExistingAction::Resume) {
    // Continued in place: what is there already is the user's, and a server that cannot resume
    // refuses before a byte is written.
    session_.RetrieveToFile(file.RemoteName, file.LocalPath, false, true);
  } else {
    TDownloadFile target(file.LocalPath, hooks_.SpliceDownloads);
    try {
      session_.RetrieveToStream(file.RemoteName, target.Stream(), false);
      // An abort cuts the transfer short by intent; checking it here would turn the stop into a
      // failure.
      if (!aborted_) {
        session_.RaiseIfTransferCutShort();
      }
    } catch (...) {
      // After an abort the exception is dropped so that Keep is still reached. Any other failure
      // leaves here without keeping the file.
      if (!aborted_) {
        throw;
      }
    }
    // Confirmed by the server, or stopped by the user: what arrived becomes the file, as for a single
    // download.
    target.Keep();
  }
  if (aborted_) {
    return {file.DisplayName, TBatchOutcome::Stopped, TBatchCause::Aborted, "stopped by the user", nullptr};
  }
  if (hooks_.KeepTimes) {
    KeepDownloadedFileTime(session_, file.RemoteName, file.LocalPath, file.ModifiedTime,
                           file.ModifiedTimeExact);
  }
  return {file.DisplayName, TBatchOutcome::Done, TBatchCause::None, {}, nullptr};
}

TBatchResult TBatchRun::Upload(const TBatchFile& planned) {
  TBatchFile file = planned;
  // Comes before the questions, unlike in a download, because size and time are asked for by the
  // bare name in the current directory.
  EnterRemoteDirectory(file.RemoteDirectory);
  TExistingAction action = TExistingAction::Replace;
  // Resume can only come from the hook's answer, and by then this holds a size of zero or more,
  // the offset for the upload.
  int64_t remoteSize = -1;
  // Without a hook every name is replaced: nothing needs asking of the server. SIZE tells whether the
  // name is taken where a listing would not (a server that lists nothing, or hides the name).
  while (hooks_.OnNameExists) {
    remoteSize = session_.RemoteFileSize(file.RemoteName);
    if (remoteSize < 0) {
      action = TExistingAction::Replace;
      break;
    }
    const TExistingAnswer answer =
        AskAboutExisting(file, {remoteSize, session_.RemoteFileTime(file.RemoteName)});
    action = answer.Action;
    if (action != TExistingAction::Rename) {
      break;
    }
    if (std::optional<TBatchResult> refused = Rename(file, answer.NewName)) {
      return *refused;
    }
  }
  if (std::optional<TBatchResult> result = ResultWithoutTransfer(file, action, "the remote file exists")) {
    return *result;
  }
  if (action == TExistingAction::Resume) {
    TFileStream source(file.LocalPath, TFileStream::TMode::OpenRead);
    session_.StoreFromStreamAt(source, file.RemoteName, remoteSize);
  } else {
    session_.StoreFromFile(file.LocalPath, file.RemoteName, false);
  }
  // Has to precede the check for a cut-short transfer, which could otherwise report the user's
  // stop as a failure.
  if (aborted_) {
    return {file.DisplayName, TBatchOutcome::Stopped, TBatchCause::Aborted, "stopped by the user", nullptr};
  }
  session_.RaiseIfTransferCutShort();
  if (hooks_.KeepTimes) {
    KeepUploadedFileTime(session_, file.LocalPath, file.RemoteName);
  }
  return {file.DisplayName, TBatchOutcome::Done, TBatchCause::None, {}, nullptr};
}

void TBatchRun::EnterRemoteDirectory(const std::string& path) {
  // Files in a row from the same directory cost one change. If the change throws, currentRemote_
  // keeps the directory the session is still in.
  if (path != currentRemote_) {
    session_.ChangeRemoteDir(path);
    currentRemote_ = path;
  }
}

void TBatchRun::ReturnToStart() {
  if (currentRemote_ == plan_.RemoteStart || !session_.IsConnected()) {
    return;
  }
  try {
    session_.ChangeRemoteDir(plan_.RemoteStart);
  } catch (const EIdException&) {
    // Every file has its result already; the session stays where the last one left it.
  }
}

// Call it only from within a catch block: the bare throw below raises the current exception again
// to sort it by type, and without one the program would terminate. Handlers are tried in order, so
// the general EIdException has to stay behind the specific ones.
TBatchResult TBatchRun::FailureInFlight(const std::string& displayName) const {
  const std::exception_ptr failure = std::current_exception();
  TBatchResult result{displayName, TBatchOutcome::Failed, TBatchCause::Connection, {}, failure};
  try {
    throw;
  } catch (const EIdProtocolReplyError& refusal) {
    result.Cause = TBatchCause::Server;
    result.Reason = OneLineText(refusal.Message());
  } catch (const EIdFTPResumeRefused& refusal) {
    // The server's own words say why it cannot continue the file.
    result.Cause = TBatchCause::Exists;
    result.Reason = OneLineText(refusal.Message());
  } catch (const EIdFTPFileAlreadyExists&) {
    result.Cause = TBatchCause::Exists;
    result.Reason = "the local file exists and the server cannot resume it";
  } catch (const EIdInvalidCommandArgument& refused) {
    result.Cause = TBatchCause::Name;
    result.Reason = refused.Message();
  } catch (const EIdException& engineFailure) {
    result.Cause = IsLocalFileFailure(engineFailure) ? TBatchCause::Local : TBatchCause::Connection;
    result.Reason = OneLineText(engineFailure.Message());
  } catch (const fs::filesystem_error& local) {
    result.Cause = TBatchCause::Local;
    result.Reason = local.code().message();
  }
  return result;
}
