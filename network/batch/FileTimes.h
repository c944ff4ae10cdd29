#pragma once
// A file's time of last change kept across a transfer, so that the two sides can later be compared:
// a download gets the server's time, an upload the local file's. Nothing here fails a transfer: a time
// that cannot be learnt or set leaves the file as it arrived, and a line in the session's status says
// so ("Time of NAME not kept: why").

#include <cstdint>
#include <optional>
#include <string>

#include "IdFileSession.h"

// After a download of remoteName (in the current remote directory) into localPath. knownTime is what the
// listing told of the file: taken as it is when exact (MLSD, the SFTP attributes); otherwise the server
// is asked (MLST or MDTM, the SFTP attributes) and the listing's date, to the minute at best, is taken
// only where it tells nothing.
void KeepDownloadedFileTime(TIdFileSession& session, const std::string& remoteName,
                            const std::string& localPath, std::optional<int64_t> knownTime, bool knownExact);

// After an upload of localPath to remoteName (in the current remote directory): the local file's time
// on the server, where it offers a way (MFMT, the SFTP attributes); one that offers none keeps its own
// time without a word.
void KeepUploadedFileTime(TIdFileSession& session, const std::string& localPath,
                          const std::string& remoteName);

// The local file's time of last change in seconds since 1970 (UTC); none when it cannot be read.
std::optional<int64_t> LocalFileTime(const std::string& path);
// Sets it, to the second; false with errno set when the file cannot be changed.
bool SetLocalFileTime(const std::string& path, int64_t time);
