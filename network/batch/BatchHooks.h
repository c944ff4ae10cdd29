#pragma once
// What the caller of a batch decides while it runs: what becomes of a file whose name exists on the
// receiving side, whom to tell as each file begins and ends, and how a file that arrives is kept. The
// batch holds them, and each run of a plan reads them from there.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "TransferPlan.h"

// What to do with a file whose name exists already on the receiving side.
enum class TExistingAction {
  Replace,  // a download replaces the local file once the new one has arrived whole; an upload overwrites
  Skip,     // left as it is, reported as skipped
  Resume,   // continued from its size: a download appends to the local file, an upload to the remote one
  Fail,     // left as it is, reported as failed (TBatchCause::Exists)
  Rename,   // left as it is; the file goes beside it under the answer's new name
  Cancel,   // left as it is, and the batch ends here: this file and those after it are not done
};

// What the receiving side holds under the name, as far as it tells.
struct TExistingFile {
  int64_t Size = -1;  // -1: unknown
  // The last change in seconds since 1970 (UTC).
  std::optional<int64_t> ModifiedTime;
};

struct TExistingAnswer {
  // An action alone answers every question but Rename.
  TExistingAnswer(TExistingAction action = TExistingAction::Replace, std::string newName = {})
      : Action(action), NewName(std::move(newName)) {}

  TExistingAction Action;
  // Rename: the file's name in its folder or directory (local UTF-8 for a download, the server's bytes
  // for an upload). A name that is taken as well is asked about again.
  std::string NewName;
};

struct TBatchHooks {
  // Asked once per file whose target exists: a local file for a download, a remote one for an upload.
  using TExistingNameHandler =
      std::function<TExistingAnswer(const TBatchFile& file, const TExistingFile& existing)>;
  // Before each file: index from 1 to count, so that a view can show "index of count: name".
  using TFileBeginEvent = std::function<void(int index, int count, const TBatchFile& file)>;
  using TFileEndEvent = std::function<void(int index, int count, const TBatchResult& result)>;

  // Unset: every existing name is replaced.
  TExistingNameHandler OnNameExists;
  TFileBeginEvent OnFileBegin;
  TFileEndEvent OnFileEnd;
  // Downloads let the kernel move the bytes from a plain data connection straight into the file:
  // for callers whose work handlers never look at the file while it grows.
  bool SpliceDownloads = false;
  // Each file that arrives gets the time of its source's last change: a download the server's, an upload
  // the local file's, where the server offers a way to set it.
  bool KeepTimes = true;
};
