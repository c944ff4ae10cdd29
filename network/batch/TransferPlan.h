#pragma once
// What a batch of transfers moves, worked out before the first byte moves: the directories to make and
// the files to send, each with its remote and its local name, and the entries the walk passed over with
// a report. Remote names are the server's bytes and go back to it unchanged; local paths are UTF-8.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

enum class TBatchDirection { Download, Upload };

// Made on the receiving side when missing; one that exists as a directory is used as it is.
struct TBatchDirectory {
  std::string RemotePath;   // the server's bytes, from the directory the batch started in or absolute
  std::string LocalPath;    // UTF-8
  std::string DisplayName;  // the path below the chosen folder, UTF-8, "/" separated
};

struct TBatchFile {
  // The remote directory holding the file (entered before the transfer) and the file's name in it.
  std::string RemoteDirectory;
  std::string RemoteName;
  std::string LocalPath;
  std::string DisplayName;  // the path below the chosen folder, UTF-8, "/" separated: "photos/2024/a.jpg"
  int64_t Size = -1;        // the source's size when the listing or the disk gave it; -1: unknown
  // The source's last change in seconds since 1970 (UTC), when the listing or the disk gave it.
  std::optional<int64_t> ModifiedTime;
  // ModifiedTime is to the second (MLSD, the SFTP attributes, the disk), not a LIST line's date, which
  // gives the minute at best and only the day for older files.
  bool ModifiedTimeExact = false;
};

enum class TBatchOutcome {
  Done,     // the whole file arrived and the receiving side confirmed it
  Skipped,  // passed over: its name exists and the caller chose to skip it, or the name cannot be used
  Failed,   // tried, and it failed for the reason given
  Stopped,  // the abort ended it while it was moving (a download keeps what arrived, as a single one)
  NotDone,  // never started: the batch was aborted or its connection broke before its turn
};

// Whose fault a failure was, which decides what a caller makes of it (an exit status, a line in a box).
enum class TBatchCause {
  None,        // Done, or a skip the caller asked for
  Server,      // the server refused (its reply is the reason)
  Exists,      // the name exists on the receiving side and the caller chose to fail it
  Name,        // a name from the listing that cannot be used as a local name
  Local,       // a local file or folder could not be read, made or written (a link in the way included)
  Connection,  // the connection failed or broke
  Aborted,     // the user stopped the batch
  Depth,       // a directory deeper than the walk goes
};

struct TBatchResult {
  std::string DisplayName;
  TBatchOutcome Outcome = TBatchOutcome::Done;
  TBatchCause Cause = TBatchCause::None;
  // One line: the server's reply text, the system's error text, or why a name was passed over.
  std::string Reason;
  // The exception that ended it, where one did; empty otherwise.
  std::exception_ptr Failure;
};

struct TTransferPlan {
  TBatchDirection Direction = TBatchDirection::Download;
  // The remote directory the session was in when the plan was made: the batch returns there at its end.
  std::string RemoteStart;
  // The chosen folder or directory that receives everything, made when missing. A link there is
  // followed: the user chose it.
  TBatchDirectory Target;
  // Below the target, parents before their children.
  std::vector<TBatchDirectory> Directories;
  // Grouped by directory; a walk of a tree takes each directory's entries by name.
  std::vector<TBatchFile> Files;
  // Entries the walk passed over with a report: names that cannot be used, directories that cannot be
  // read or that lie too deep. Links not followed and "." and ".." are passed over without one.
  std::vector<TBatchResult> Problems;
  // The walk was aborted: the plan holds only what it found before.
  bool Aborted = false;
};
