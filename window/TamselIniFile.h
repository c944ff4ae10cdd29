#pragma once
// The window's settings component. It keeps nothing but the program path it names the settings file
// after: every read and write opens the file, does its one step and closes it again.

#include <QString>

class TTamselIniFile {
 public:
  // Settings of the running program.
  TTamselIniFile();
  // Settings of the program at executablePath (tests name a program of their own).
  explicit TTamselIniFile(QString executablePath);

  // Empty when the file, the section or the key is absent.
  QString ReadSetting(const QString& section, const QString& key) const;
  // False when the file could not be written.
  bool WriteSetting(const QString& section, const QString& key, const QString& value) const;
  // Removes the key; false when the file could not be written.
  bool DeleteSetting(const QString& section, const QString& key) const;
  // 0 when absent or when the value is no integer (decimal, or "0x" and hexadecimal digits).
  int ReadSettingInt(const QString& section, const QString& key) const;
  // Written in decimal.
  bool WriteSettingInt(const QString& section, const QString& key, int value) const;

  // The program's path with its extension replaced by ".INI", beside the program when its folder can be
  // written; an installed program cannot write there, so its file lives in the user's configuration
  // folder under "Quorvel" instead.
  QString SettingsFileName() const;

 private:
  QString executablePath_;
};
