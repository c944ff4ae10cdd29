/*
 * Lists the files of a folder tree, or those that hold given bytes, so that tests can look for a
 * password anywhere below a folder.
 */
#include "SettingsFixture.h"

#include <QDirIterator>
#include <QFile>

QStringList FilesUnder(const QString& folder) {
  QStringList files;
  // Without these flags QDirIterator would pass over dot files and special files.
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files.append(QDir(folder).relativeFilePath(it.next()));
  }
  return files;
}

QStringList FilesContaining(const QString& folder, const QByteArray& bytes) {
  QStringList found;
  for (const QString& file : FilesUnder(folder)) {
    QFile content(QDir(folder).filePath(file));
    if (content.open(QIODevice::ReadOnly) && content.readAll().contains(bytes)) {
      found.append(file);
    }
  }
  return found;
}
