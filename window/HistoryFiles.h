#pragma once
// The drop-down histories as text files: one item per line, lines ended by CR LF, in the locale's
// encoding.

#include <QString>
#include <QStringList>

#include "IdException.h"

// A history file that could not be read or written; the message names the file's full path and the
// system's reason.
class EHistoryFileError : public EIdException {
 public:
  using EIdException::EIdException;
};

// The file's lines; an empty line is an empty item and a last line without its line end still counts.
// A missing file gives an empty list; a file that cannot be read raises
// "Cannot open file "<full path>". <reason>".
QStringList LoadItemList(const QString& fileName);

// Replaces the file with the items; raises "Cannot create file "<full path>". <reason>" when it cannot
// be written.
void SaveItemList(const QString& fileName, const QStringList& items);

// Creates the history folder when it does not exist; a folder that cannot be created shows up later as
// the failure of its first file.
void CreateHistoryFolder(const QString& folder);
