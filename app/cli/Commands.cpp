/*
 * Checks what a command needs on this machine, then runs it over an open session. CheckLocalSide
 * belongs before the connect and RunCommand after the login. A plain get works out its file
 * through DownloadTarget in both phases, so the name that was checked is the name that is written.
 * Transfers hook the progress line to the session's work events, move the data, and then ask the
 * session whether the transfer was aborted before they treat it as complete. Failures leave as
 * exceptions.
 */
#include "Commands.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ExitStatus.h"
#include "FileStream.h"
#include "FileTimes.h"
#include "ListingOutput.h"
#include "ScopeExit.h"
#include "TreeCommands.h"

namespace fs = std::filesystem;

namespace {

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned. A path
// ending in a slash, such as "pub/", gives an empty string.
std::string LastPathElement(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Reads errno, so it has to be called before anything else can overwrite the value of the failed
// call.
std::string ErrnoText() {
  return std::system_category().message(errno);
}

// A path that cannot be examined counts as no directory; the later open or access then reports the
// real reason.
bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// The link itself is examined, not its target, so a dangling symbolic link counts as existing and
// needs --force or --resume like a file.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

void CheckDownloadTarget(const CommandLine& options) {
  const std::string target = DownloadTarget(options);
  if (target == "-") {
    return;
  }
  // DownloadTarget has already moved into LOCAL if that is a directory. A directory here is one
  // that bears the remote file's name: getting "pub/docs" into "dir" fails if "dir/docs" is a
  // directory.
  if (IsDirectory(target)) {
    throw LocalFileError("'" + target + "' is a directory");
  }
  if (Exists(target) && !options.force && !options.resume) {
    throw LocalFileError("'" + target + "' exists; --force replaces it, --resume continues it");
  }
  const fs::path parent = fs::path(target).parent_path();
  // A bare file name has an empty parent, which access would reject, so the current directory
  // stands in for it.
  const std::string directory = parent.empty() ? "." : parent.string();
  // Creating an entry takes both write and search permission on the directory. A directory that
  // does not exist fails here too.
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    throw LocalFileError("cannot create '" + target + "': " + ErrnoText());
  }
}

void CheckUploadSource(const std::string& local) {
  // Tested apart from the open below, because POSIX lets a directory be opened for reading.
  if (IsDirectory(local)) {
    throw LocalFileError("'" + local + "' is a directory");
  }
  // Opening it now proves it readable; the transfer opens it again.
  TFileStream probe(local, TFileStream::TMode::OpenRead);
}

void ListNames(ClientSession& session, const CommandLine& options, TStdoutStream& out, bool details) {
  // Printed as the listing arrives: a listing of any length costs no more memory than one block.
  TListingOutput lines(out);
  const std::string path = options.arguments.empty() ? std::string() : options.arguments.front();
  // With allEntries set, details plays no part: both ls and the names-only listing take this
  // branch.
  if (options.allEntries) {
    session.Files().ListEveryEntryToStream(lines, path);
  } else {
    session.Files().ListDirectoryToStream(lines, path, details);
  }
  // Closes a last line without a line end before the abort check can raise, so an error message
  // does not run on from a half-printed name.
  lines.Finish();
  session.CheckTransferNotAborted();
}

// The handlers keep the bare pointer and stay attached after the command returns, so progress must
// live as long as files can still report work.
void AttachProgress(TIdFileSession& files, TransferProgress* progress) {
  if (progress == nullptr) {
    return;
  }
  TIdComponent& reporter = files.Reporter();
  reporter.OnWorkBegin = [progress](TIdComponent*, TWorkMode, int64_t) { progress->Begin(); };
  reporter.OnWork = [progress](TIdComponent*, TWorkMode, int64_t count) { progress->Update(count); };
}

// Gives 0 for a file that is missing or cannot be measured, so callers can subtract or compare
// without a special case.
int64_t LocalSize(const std::string& path) {
  std::error_code failed;
  const auto size = fs::file_size(path, failed);
  return failed ? 0 : static_cast<int64_t>(size);
}

// A download that failed before a byte arrived leaves no empty file behind that it created itself;
// whatever did arrive stays, for --resume.
void RemoveIfCreatedEmpty(const std::string& path, bool existedBefore) {
  std::error_code ignored;
  if (!existedBefore && fs::is_regular_file(path, ignored) && LocalSize(path) == 0) {
    fs::remove(path, ignored);
  }
}

void Download(ClientSession& session, const CommandLine& options, TStdoutStream& out,
              TransferProgress* progress) {
  TIdFileSession& files = session.Files();
  const std::string& remote = options.arguments[0];
  const std::string target = DownloadTarget(options);
  // Noted before the transfer, which may create the file; afterwards nothing would tell an old
  // file from one made by this download.
  const bool existed = target != "-" && Exists(target);
  const int64_t alreadyThere = options.resume && existed ? LocalSize(target) : 0;
  if (progress != nullptr) {
    progress->Expect(files.RemoteFileSize(remote), alreadyThere);
  }
  AttachProgress(files, progress);
  // Runs once the file is closed, whether the transfer succeeded or not.
  const ScopeExit finishProgress([&] {
    if (progress != nullptr) {
      // Only the bytes of this run count. Resuming a file of 400 bytes that ends up at 1000
      // reports 1000 - 400 = 600. Without --resume alreadyThere is 0 and the full size is
      // reported.
      progress->Finish(target == "-" ? out.Position() : LocalSize(target) - alreadyThere);
    }
  });
  if (target == "-") {
    files.RetrieveToStream(remote, out, false);
    session.CheckTransferNotAborted();
    return;
  }
  try {
    files.RetrieveToFile(remote, target, options.force, options.resume);
    // Inside the try block, so that an aborted transfer also goes through the clean-up of an empty
    // file, and before the time is set, so that a partial file does not get the source's time.
    session.CheckTransferNotAborted();
    if (options.keepTimes) {
      KeepDownloadedFileTime(files, remote, target, std::nullopt, false);
    }
  } catch (const EIdFTPFileAlreadyExists&) {
    // Only --resume gets here: the file was checked before connecting.
    throw LocalFileError("'" + target + "' exists and the server cannot resume it");
  } catch (...) {
    RemoveIfCreatedEmpty(target, existed);
    throw;
  }
}

void Upload(ClientSession& session, const CommandLine& options, TransferProgress* progress) {
  TIdFileSession& files = session.Files();
  const std::string& local = options.arguments[0];
  if (progress != nullptr) {
    progress->Expect(LocalSize(local), 0);
  }
  AttachProgress(files, progress);
  const ScopeExit finishProgress([&] {
    if (progress != nullptr) {
      // Every byte of an upload is reported as it goes.
      progress->Finish(progress->Transferred());
    }
  });
  files.StoreFromFile(local, options.arguments[1], options.append);
  // Raises before the time is set, so an aborted upload does not pass for a finished copy.
  session.CheckTransferNotAborted();
  // An appended file holds more than the local one: its time would claim a copy it is not.
  if (options.keepTimes && !options.append) {
    KeepUploadedFileTime(files, local, options.arguments[1]);
  }
}

void PrintSize(TIdFileSession& files, const std::string& name, TStdoutStream& out) {
  const int64_t size = files.RemoteFileSize(name);
  if (size < 0) {
    // The answer that gave no size is the server's refusal.
    files.RaiseLastRefusal();
  }
  out.WriteText(std::to_string(size) + "\n");
}

// The reply as it arrived, with the network's CR LF as the local line end.
std::string LocalLineEnds(const std::string& text) {
  std::string converted;
  converted.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "200 OK\r\n" becomes "200 OK\n", while a lone CR, even
    // as the last character, is kept.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      converted += text[i];
    }
  }
  return converted;
}

void Quote(ClientSession& session, const std::string& line, TStdoutStream& out) {
  out.WriteText(LocalLineEnds(session.RawCommand(line)));
}

}  // namespace

std::string DownloadTarget(const CommandLine& options) {
  // Both operands must be filled in by now, since the indexing here is unchecked.
  const std::string& local = options.arguments[1];
  if (local == "-" || !IsDirectory(local)) {
    return local;
  }
  const std::string name = LastPathElement(options.arguments[0]);
  // A remote path ending in a slash leaves no name to give the file inside the directory.
  if (name.empty()) {
    throw LocalFileError("'" + local + "' is a directory");
  }
  return (fs::path(local) / name).string();
}

void CheckLocalSide(const CommandLine& options) {
  if (!options.caFile.empty() || !options.identity.empty()) {
    // A file that cannot be read is the user's to fix, not a failure of the server's.
    TFileStream probe(options.caFile.empty() ? options.identity : options.caFile,
                      TFileStream::TMode::OpenRead);
  }
  // Comes first because a recursive get or put works on a whole tree and has its own check.
  // Commands that touch no local file pass through all the branches.
  if (options.recursive) {
    CheckTreeLocalSide(options);
  } else if (options.command == CommandKind::Get) {
    CheckDownloadTarget(options);
  } else if (options.command == CommandKind::Put) {
    CheckUploadSource(options.arguments[0]);
  }
}

void RunCommand(ClientSession& session, const CommandLine& options, TStdoutStream& out,
                TransferProgress* progress) {
  TIdFileSession& files = session.Files();
  const std::string operand = options.arguments.empty() ? std::string() : options.arguments.front();
  // Every CommandKind has its case and there is no default: a new kind without a case would do
  // nothing and return as if it had succeeded.
  switch (options.command) {
    case CommandKind::List:
      return ListNames(session, options, out, true);
    case CommandKind::NameList:
      return ListNames(session, options, out, false);
    case CommandKind::Get:
      return options.recursive ? DownloadTree(session, options, progress)
                               : Download(session, options, out, progress);
    case CommandKind::Put:
      return options.recursive ? UploadTree(session, options, progress) : Upload(session, options, progress);
    case CommandKind::MakeDir:
      return files.MakeRemoteDir(operand);
    case CommandKind::RemoveDir:
      return files.RemoveRemoteDir(operand);
    case CommandKind::Remove:
      return files.DeleteRemoteFile(operand);
    case CommandKind::Size:
      return PrintSize(files, operand, out);
    case CommandKind::PrintDir:
      return out.WriteText(files.ReadRemoteDir() + "\n");
    case CommandKind::Quote:
      return Quote(session, operand, out);
  }
}
