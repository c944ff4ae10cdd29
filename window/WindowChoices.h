#pragma once
// The user's choices the window keeps in "SETTINGS" of its settings file beside the connection fields:
// whether the listing shows hidden files ("HiddenFiles") and whether a transferred file keeps the time
// of its source's last change ("KeepTimes"). Each is 1 or 0, and on where the file says nothing or
// nothing readable.

#include "TamselIniFile.h"

bool ReadHiddenFilesShown(const TTamselIniFile& ini);
void SaveHiddenFilesShown(const TTamselIniFile& ini, bool shown);
bool ReadKeepTimes(const TTamselIniFile& ini);
