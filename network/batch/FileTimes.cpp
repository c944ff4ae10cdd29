#include "FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "IdException.h"
#include "ReportText.h"

namespace {

void ReportNotKept(TIdFileSession& session, const std::string& name, const std::string& why) {
  session.Reporter().ReportStatus(hsStatusText,
                                  {"Time of " + VisibleText(name) + " not kept: " + OneLineText(why)});
}

}  // namespace

std::optional<int64_t> LocalFileTime(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return static_cast<int64_t>(status.st_mtim.tv_sec);
}

bool SetLocalFileTime(const std::string& path, int64_t time) {
  // The access time is left as it is: only the time of the last change says what the file holds.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void KeepDownloadedFileTime(TIdFileSession& session, const std::string& remoteName,
                            const std::string& localPath, std::optional<int64_t> knownTime, bool knownExact) {
  std::optional<int64_t> time = knownExact ? knownTime : std::nullopt;
  if (!time) {
    try {
      time = session.RemoteFileTime(remoteName);
    } catch (const EIdException&) {
      // A server that refuses to tell leaves the listing's date; a connection that broke meanwhile is
      // met by whatever comes next, not by the file that has arrived.
    }
  }
  if (!time) {
    time = knownTime;
  }
  if (!time) {
    ReportNotKept(session, localPath, "the server gives no time for the file");
    return;
  }
  if (!SetLocalFileTime(localPath, *time)) {
    ReportNotKept(session, localPath, SystemText(errno));
  }
}

void KeepUploadedFileTime(TIdFileSession& session, const std::string& localPath,
                          const std::string& remoteName) {
  const std::optional<int64_t> time = LocalFileTime(localPath);
  if (!time) {
    ReportNotKept(session, remoteName, SystemText(errno));
    return;
  }
  try {
    session.SetRemoteFileTime(remoteName, *time);
  } catch (const EIdException& failure) {
    // The file has arrived whole; a connection that broke meanwhile is met by whatever comes next.
    ReportNotKept(session, remoteName, failure.Message());
  }
}
