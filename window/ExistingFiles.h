#pragma once
// A file that would land on a name that is taken, on the disk or on the server, is the user's to decide
// about: the window learns what it can of both files, asks in the box "Файл уже существует" (once for
// the rest of a batch where the user says so), and for a rename proposes a free name "name (1).ext".
// Resuming is offered only where the file there is smaller than the one that would replace it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "Dialogs.h"
#include "IdFileSession.h"
#include "ListingLine.h"
#include "TransferBatch.h"

class QWidget;
class TListBoxModel;

// The user's decision, and the name the file goes under: the name asked about, or the new one.
struct TExistingDecision {
  TExistingAction Action = TExistingAction::Cancel;
  QString Name;
  // The size of the file the user decided about; -1 for a name that was free.
  int64_t ExistingSize = -1;
};

class TExistingFiles {
 public:
  // What lies under a name where the file would land; none when the name is free.
  using TLookUp = std::function<std::optional<TExistingFile>(const QString& name)>;
  // The new file's time, asked for only when a question shows it.
  using TTimeSource = std::function<std::optional<int64_t>()>;

  // inBatch: one of many files, whose answer may stand for the rest.
  TExistingFiles(TDialogs& dialogs, QWidget* parent, bool inBatch);

  // Asks about a name that is taken by existing. Rename comes with the name the user confirmed, which
  // isTaken may still know: the caller asks about it again.
  TExistingDecision Ask(const QString& name, const TExistingFile& existing, int64_t newSize,
                        std::optional<int64_t> newTime, const std::function<bool(const QString&)>& isTaken);
  // Asks for as long as the answers lead to a name that is taken; a free name is Replace.
  TExistingDecision Resolve(const QString& name, const TLookUp& lookUp, int64_t newSize,
                            const TTimeSource& newTime);

  // "name (1).ext", then (2) and on: the first name isTaken does not know.
  static QString FreeName(const QString& name, const std::function<bool(const QString&)>& isTaken);
  static bool MayResume(int64_t existingSize, int64_t newSize);
  // The local file at path; none when nothing is there (a link counts, whether it leads anywhere or not).
  static std::optional<TExistingFile> LocalFile(const QString& path);
  // What the server holds under name in its current directory, whose listing is shown: the listing's
  // entry for it, or where the listing has none, what SIZE and the server's time for it tell. None when
  // nothing is there, or a directory is.
  static std::optional<TExistingFile> RemoteFile(TIdFileSession& session, const std::string& name,
                                                 const TListBoxModel& shown);
  // The time the entry's listing line gives, else the server's own for the file.
  static std::optional<int64_t> RemoteTime(TIdFileSession& session, const TListingEntry& entry);
  static std::optional<TListingEntry> ShownEntry(const TListBoxModel& shown, const std::string& name);

 private:
  TExistingFileAnswer AnswerFor(const TExistingFileQuestion& question);

  TDialogs& dialogs_;
  QWidget* parent_;
  bool inBatch_;
  // The answer the user gave for all the files after it.
  std::optional<TExistingFileAnswer> forAll_;
};
