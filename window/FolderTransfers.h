#pragma once
// The window's transfers of many files at once: the selected listing lines downloaded into a folder the
// user chooses, and local files and folders (dropped on the window, or queued) uploaded into the
// current remote directory. Each is one batch of the engine, which walks the trees; the window only
// asks, shows which file of how many is on its way, and at the end names in one box the files that did
// not arrive.

#include <exception>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "ListingLine.h"
#include "TransferBatch.h"

class TDialogs;
class TExistingFiles;
class TForm1;

class TFolderTransfers {
 public:
  TFolderTransfers(TForm1& form, TDialogs& dialogs);
  TFolderTransfers(const TFolderTransfers&) = delete;
  TFolderTransfers& operator=(const TFolderTransfers&) = delete;

  // Whether the download button takes the selection into a folder: more than one line, or one that is
  // not a plain file (a directory, or a link that may lead to one).
  static bool NeedsFolder(const std::vector<TListingEntry>& selection);

  // Asks for the folder ("Скачать в папку") and downloads the entries of the current remote directory
  // into it: a file under its own name, a directory as a folder of its name with all it holds.
  void DownloadSelection(const std::vector<TListingEntry>& selection);
  // Local files and folders into the current remote directory, which is listed anew once at the end.
  void Upload(const QStringList& localPaths);

  bool Running() const { return batch_ != nullptr; }
  // Connected, and neither a batch nor a single transfer under way.
  bool MayStart();
  // Ends the running batch as Abort does a single transfer; false when no batch runs.
  bool Abort();

 private:
  class TRunning;

  // Moves the plan's files, showing each, and reports what did not arrive.
  void Run(TTransferBatch& batch, const TTransferPlan& plan);
  void ShowFileBegin(const TTransferPlan& plan, int index, int count, const TBatchFile& file);
  void ShowFileEnd(const TTransferPlan& plan, const TBatchResult& result);
  void Report(const TTransferPlan& plan, const std::vector<TBatchResult>& results, bool aborted);
  // A walk that failed as a whole (the connection broke): shown as a single transfer's failure.
  void ReportWalkFailure(const TTransferBatch& batch, const std::exception& failure);
  // Panel 1 starts with "Ошибка: " and the summary; the box tells the rest.
  void ReportFailure(const QString& summary, const QString& boxText);
  // The user decides about a file whose name is taken where it would land; a rename names a file in
  // the same folder or directory.
  TExistingAnswer AskAboutExisting(TExistingFiles& questions, bool upload, const TBatchFile& file,
                                   const TExistingFile& existing);

  TForm1& form_;
  TDialogs& dialogs_;
  // The batch under way, for Abort; null between batches.
  TTransferBatch* batch_ = nullptr;
};
