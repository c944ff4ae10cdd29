/*
 * Keeps a folder's mark in the item text itself: Entry puts the closing "/" there, and HoldsFolder
 * later goes by it alone, without asking the disk.
 */
#include "UploadQueue.h"

#include <algorithm>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>

namespace UploadQueue {

QString Entry(const QString& localPath) {
  const QFileInfo item(localPath);
  if (!item.isDir()) {
    return localPath;
  }
  // cleanPath drops a closing "/", so "/a/b" and "/a/b/" both end as "/a/b/".
  const QString folder = QDir::cleanPath(localPath);
  // The root folder has its "/" already.
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

void Add(QComboBox& queue, const QStringList& localPaths) {
  // The first item added to an empty box becomes current and would replace the typed text.
  const QString shown = queue.currentText();
  for (const QString& path : localPaths) {
    queue.addItem(Entry(path));
  }
  queue.setEditText(shown);
}

QStringList Items(const QComboBox& queue) {
  QStringList items;
  for (int i = 0; i < queue.count(); ++i) {
    items << queue.itemText(i);
  }
  return items;
}

bool HoldsFolder(const QStringList& items) {
  return std::any_of(items.begin(), items.end(), [](const QString& item) { return item.endsWith(u'/'); });
}

}  // namespace UploadQueue
