#pragma once
// The user's choices the window keeps in "SETTINGS" of its settings file beside the connection fields:
// whether the listing shows hidden files ("HiddenFiles"), 1 or 0, and on where the file says nothing or
// nothing readable.

#include "TamselIniFile.h"

bool ReadHiddenFilesShown(const TTamselIniFile& ini);
void SaveHiddenFilesShown(const TTamselIniFile& ini, bool shown);
