#pragma once
// The file a download writes: a new file beside the target, so that the target is replaced only by a
// download that is kept (finished, or stopped by the user), in one rename that no reader ever sees
// half done. A download that is not kept leaves the target exactly as it was, and its file goes.

#include <memory>
#include <string>

#include "FileStream.h"

class TDownloadFile {
 public:
  // Raises EFCreateError when the target cannot be replaced (a folder, a file the user may not write)
  // or no new file can be made beside it. spliced: the file takes a download's bytes straight from the
  // socket where the connection allows it (TSplicingFileStream).
  explicit TDownloadFile(const std::string& targetPath, bool spliced = false);
  ~TDownloadFile();
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;

  TStream& Stream() { return *stream_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Everything on the disk first; then the file takes the target's place, with the permissions of
  // the file it replaces.
  void Keep();

 private:
  // Where a link points: the file behind it is replaced, the link stays.
  std::string targetPath_;
  std::string temporaryPath_;
  std::unique_ptr<TFileStream> stream_;
  bool kept_ = false;
};
