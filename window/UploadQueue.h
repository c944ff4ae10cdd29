#pragma once
// The upload queue, the items of ComboBox2: full local paths in the order added. A folder is queued as
// its path with a closing "/", so that the queue shows it will be sent with all it holds.

#include <QString>
#include <QStringList>

class QComboBox;

namespace UploadQueue {

// The queue's item for a local file or folder.
QString Entry(const QString& localPath);
// Adds the entries at the end of the queue; the text field keeps what it shows.
void Add(QComboBox& queue, const QStringList& localPaths);
QStringList Items(const QComboBox& queue);
// Whether an item stands for a folder.
bool HoldsFolder(const QStringList& items);

}  // namespace UploadQueue
