/*
 * Works out which settings file belongs to the program and hands each read, write and deletion to
 * the profile functions for it. The path is worked out anew on every call from the executable's
 * path and the folder's current permissions, so a change of permissions between two calls can
 * switch the file in use.
 */
#include "TamselIniFile.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <utility>

#include "ProfileFile.h"

namespace {

// Only the file name's own extension is replaced: a dot in a folder name is no extension.
QString ReplaceExtension(const QString& path, const QString& extension) {
  // In "/opt/app.d/prog" the name starts at 11 and the last dot is at 8, so the path is kept whole
  // and ".INI" is appended. A missing dot gives -1, which is below nameStart as well.
  const qsizetype nameStart = path.lastIndexOf(u'/') + 1;
  const qsizetype dot = path.lastIndexOf(u'.');
  return (dot >= nameStart ? path.left(dot) : path) + extension;
}

bool FolderIsWritable(const QString& folder) {
  // Creating a file in a folder takes both write and search permission; a folder that does not
  // exist fails this test too.
  return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

TTamselIniFile::TTamselIniFile() : TTamselIniFile(QCoreApplication::applicationFilePath()) {}

TTamselIniFile::TTamselIniFile(QString executablePath) : executablePath_(std::move(executablePath)) {}

QString TTamselIniFile::SettingsFileName() const {
  const QString besideProgram = ReplaceExtension(executablePath_, QStringLiteral(".INI"));
  const QFileInfo file(besideProgram);
  if (FolderIsWritable(file.absolutePath())) {
    return besideProgram;
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Quorvel/") + file.fileName();
}

QString TTamselIniFile::ReadSetting(const QString& section, const QString& key) const {
  return ReadProfileString(SettingsFileName(), section, key);
}

bool TTamselIniFile::WriteSetting(const QString& section, const QString& key, const QString& value) const {
  const QString fileName = SettingsFileName();
  // The configuration folder may not exist before the first write; mkpath also succeeds when it is
  // already there.
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  return WriteProfileString(fileName, section, key, value);
}

int TTamselIniFile::ReadSettingInt(const QString& section, const QString& key) const {
  return ReadProfileInt(SettingsFileName(), section, key, 0);
}

bool TTamselIniFile::DeleteSetting(const QString& section, const QString& key) const {
  return DeleteProfileKey(SettingsFileName(), section, key);
}

bool TTamselIniFile::WriteSettingInt(const QString& section, const QString& key, int value) const {
  // Goes through WriteSetting so that the folder is created here too.
  return WriteSetting(section, key, QString::number(value));
}
