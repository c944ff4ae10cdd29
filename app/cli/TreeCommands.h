#pragma once
// get -r and put -r: a directory with all it holds, moved by the engine's batch as the window moves
// it. Each file that does not arrive is named on standard error with its reason, and the batch goes
// on; the exit status then says the worst that happened.

#include "ClientSession.h"
#include "CommandLine.h"
#include "Progress.h"

// Before connecting: put -r's folder must be a folder, and get -r's, where it exists already, too.
// Raises LocalFileError.
void CheckTreeLocalSide(const CommandLine& options);

// Raise BatchIncomplete when not every file arrived, or the failure that ended the walk.
void DownloadTree(ClientSession& session, const CommandLine& options, TransferProgress* progress);
void UploadTree(ClientSession& session, const CommandLine& options, TransferProgress* progress);
