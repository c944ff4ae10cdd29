/*
 * Writes a download into a randomly named file in the target's folder and puts it in the target's
 * place only when Keep runs. The constructor settles the target, refuses one that cannot be
 * replaced and opens the new file; the caller then writes through Stream(). Keep syncs, carries
 * over permissions, closes and renames, and sets kept_ last. The destructor removes the temporary
 * file unless kept_ is set, so a Keep that failed is cleaned up as well.
 */
#include "DownloadFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "IdException.h"
#include "SplicingFileStream.h"

namespace fs = std::filesystem;

namespace {

std::string NewTemporaryName() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = ".quorvel-";
  for (int i = 0; i < 8; ++i) {
    name += kHex[random() % 16];
  }
  return name + ".part";
}

std::string ResolvedTarget(const std::string& path) {
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) {
      return resolved.string();
    }
  }
  return path;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored);
  return absolute.empty() ? path : absolute.string();
}

}  // namespace

TDownloadFile::TDownloadFile(const std::string& targetPath, bool spliced)
    : targetPath_(ResolvedTarget(targetPath)) {
  std::error_code error;
  const fs::file_status target = fs::status(targetPath_, error);
  if (fs::is_directory(target)) {
    throw EFCreateError(AbsolutePath(targetPath_), std::strerror(EISDIR));
  }
  // A file the user may not write stays his: replacing it in its folder would get round that.
  if (fs::exists(target) && ::access(targetPath_.c_str(), W_OK) != 0) {
    throw EFCreateError(AbsolutePath(targetPath_), std::strerror(EACCES));
  }
  // For a bare file name this is empty, and the new file then lands in the current directory.
  const fs::path folder = fs::path(targetPath_).parent_path();
  // Random names, in case another download into the same folder runs at the same time.
  constexpr int kAttempts = 16;
  for (int attempt = 1;; ++attempt) {
    const std::string candidate = (folder / NewTemporaryName()).string();
    try {
      stream_ = spliced ? std::make_unique<TSplicingFileStream>(candidate, TFileStream::TMode::CreateNew)
                        : std::make_unique<TFileStream>(candidate, TFileStream::TMode::CreateNew);
      temporaryPath_ = candidate;
      return;
    } catch (const EFCreateError&) {
      // Only a name that is already taken is worth another try; other failures are passed on at
      // once, and so is the sixteenth collision.
      if (attempt == kAttempts || !fs::exists(candidate, error)) {
        throw;
      }
    }
  }
}

TDownloadFile::~TDownloadFile() {
  stream_.reset();
  if (!kept_) {
    std::error_code ignored;
    fs::remove(temporaryPath_, ignored);
  }
}

void TDownloadFile::Keep() {
  stream_->Sync();
  std::error_code error;
  const fs::file_status replaced = fs::status(targetPath_, error);
  if (fs::exists(replaced)) {
    // A failure here does not stop the replacement: the rename below sets error anew, and only its
    // result is checked.
    fs::permissions(temporaryPath_, replaced.permissions(), error);
  }
  stream_.reset();
  fs::rename(temporaryPath_, targetPath_, error);
  if (error) {
    throw EFCreateError(AbsolutePath(targetPath_), error.message());
  }
  kept_ = true;
}
