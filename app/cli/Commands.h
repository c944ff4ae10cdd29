#pragma once
// The commands of quorvel-ftp, each a small function over the logged-in client.

#include <string>

#include "ClientSession.h"
#include "CommandLine.h"
#include "Progress.h"
#include "StdoutStream.h"

// What the command needs locally, checked before connecting, so that a local file that cannot be
// used ends the program without network traffic. Raises LocalFileError.
void CheckLocalSide(const CommandLine& options);

// The local file a download writes: LOCAL, or the remote file's name inside LOCAL when LOCAL is a
// directory. "-" stays "-".
std::string DownloadTarget(const CommandLine& options);

// Runs the command on an open session. Output goes to out, the progress line (when wanted) to
// progress. Failures are raised.
void RunCommand(ClientSession& session, const CommandLine& options, TStdoutStream& out,
                TransferProgress* progress);
