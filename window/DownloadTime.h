#pragma once
// The time a single download of the window keeps: the server's time of the file, or where the server
// tells none, the date of the file's line in the listing on view.

#include <string>

#include "IdFileSession.h"

class TListBoxModel;

// After the server confirmed the download of name (in the current remote directory) into localPath.
void KeepDownloadTime(TIdFileSession& session, const TListBoxModel& shown, const std::string& name,
                      const std::string& localPath);
