/*
 * Stores on/off choices as numbers in one settings section; both readers go through ReadSwitch and
 * so share its default.
 */
#include "WindowChoices.h"

namespace {

const QString kSection = QStringLiteral("SETTINGS");

bool ReadSwitch(const TTamselIniFile& ini, const QString& key) {
  bool isNumber = false;
  // Base 0 reads "0x0" as the profile functions do.
  const int value = ini.ReadSetting(kSection, key).trimmed().toInt(&isNumber, 0);
  // Empty or unreadable text fails toInt and counts as on; "0" gives off, "2" gives on.
  return !isNumber || value != 0;
}

}  // namespace

bool ReadHiddenFilesShown(const TTamselIniFile& ini) {
  return ReadSwitch(ini, QStringLiteral("HiddenFiles"));
}

void SaveHiddenFilesShown(const TTamselIniFile& ini, bool shown) {
  ini.WriteSettingInt(kSection, QStringLiteral("HiddenFiles"), shown ? 1 : 0);
}

bool ReadKeepTimes(const TTamselIniFile& ini) {
  return ReadSwitch(ini, QStringLiteral("KeepTimes"));
}
