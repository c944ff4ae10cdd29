#include "FolderTransfers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "Application.h"
#include "Dialogs.h"
#include "ExistingFiles.h"
#include "FailureReport.h"
#include "ServerText.h"
#include "Unit1.h"

namespace {

// What follows the last "/" of a path below the chosen folder.
QString FileNameOf(const std::string& displayName) {
  return QString::fromStdString(displayName).section(u'/', -1);
}

std::string LocalBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// One file and nothing passed over: the batch shows and reports as a single transfer does.
bool IsSingleFile(const TTransferPlan& plan) {
  return plan.Files.size() == 1 && plan.Problems.empty();
}

}  // namespace

// Marks the batch as the running one for as long as it runs, whatever ends it.
class TFolderTransfers::TRunning {
 public:
  TRunning(TTransferBatch*& slot, TTransferBatch& batch) : slot_(slot) { slot_ = &batch; }
  ~TRunning() { slot_ = nullptr; }
  TRunning(const TRunning&) = delete;
  TRunning& operator=(const TRunning&) = delete;

 private:
  TTransferBatch*& slot_;
};

TFolderTransfers::TFolderTransfers(TForm1& form, TDialogs& dialogs) : form_(form), dialogs_(dialogs) {}

bool TFolderTransfers::NeedsFolder(const std::vector<TListingEntry>& selection) {
  return selection.size() > 1 ||
         (selection.size() == 1 && (selection.front().IsDirectory || selection.front().IsLink));
}

void TFolderTransfers::DownloadSelection(const std::vector<TListingEntry>& selection) {
  if (!MayStart() || selection.empty()) {
    return;
  }
  const std::optional<QString> folder = dialogs_.ChooseFolder(&form_, QStringLiteral("Скачать в папку"));
  // The dialog ran the window's events: the connection may have gone, or another transfer begun.
  if (!folder || !MayStart()) {
    return;
  }
  TTransferBatch batch(form_.Session());
  batch.KeepTimes = form_.KeepsTimes();
  const TRunning running(batch_, batch);
  TTransferPlan plan;
  try {
    plan = batch.PlanDownload(selection, LocalBytes(*folder));
  } catch (const std::exception& failure) {
    ReportWalkFailure(batch, failure);
    return;
  }
  Run(batch, plan);
}

void TFolderTransfers::Upload(const QStringList& localPaths) {
  if (!MayStart() || localPaths.isEmpty()) {
    return;
  }
  TTransferBatch batch(form_.Session());
  batch.KeepTimes = form_.KeepsTimes();
  const TRunning running(batch_, batch);
  TTransferPlan plan;
  try {
    std::vector<std::string> paths;
    for (const QString& path : localPaths) {
      paths.push_back(LocalBytes(path));
    }
    plan = batch.PlanUpload(paths, std::string());
  } catch (const std::exception& failure) {
    ReportWalkFailure(batch, failure);
    return;
  }
  Run(batch, plan);
}

bool TFolderTransfers::MayStart() {
  // One transfer at a time: a batch would move the session's directory under a running one.
  TIdFileSession& session = form_.Session();
  return !Running() && !session.TransferRunning() && session.IsConnected();
}

bool TFolderTransfers::Abort() {
  if (batch_ == nullptr) {
    return false;
  }
  batch_->Abort();
  return true;
}

void TFolderTransfers::Run(TTransferBatch& batch, const TTransferPlan& plan) {
  const bool upload = plan.Direction == TBatchDirection::Upload;
  // Stopped while the trees were walked: nothing moves.
  if (batch.Aborted()) {
    return;
  }
  batch.OnFileBegin = [this, &plan](int index, int count, const TBatchFile& file) {
    ShowFileBegin(plan, index, count, file);
  };
  batch.OnFileEnd = [this, &plan](int, int, const TBatchResult& result) { ShowFileEnd(plan, result); };
  TExistingFiles questions(dialogs_, &form_, plan.Files.size() > 1);
  batch.OnNameExists = [this, &questions, upload](const TBatchFile& file, const TExistingFile& existing) {
    return AskAboutExisting(questions, upload, file, existing);
  };
  const std::vector<TBatchResult> results = batch.Run(plan);
  if (upload) {
    // Once for the whole batch, where the batch has left the session: back where it started.
    form_.ShowRemoteDir(std::string());
  }
  Report(plan, results, batch.Aborted());
}

TExistingAnswer TFolderTransfers::AskAboutExisting(TExistingFiles& questions, bool upload,
                                                   const TBatchFile& file, const TExistingFile& existing) {
  const QString name = FileNameOf(file.DisplayName);
  const std::function<bool(const QString&)> isTaken = [this, upload, &file](const QString& candidate) {
    if (upload) {
      return form_.Session().RemoteFileSize(LocalBytes(candidate)) >= 0;
    }
    const QString path = QFileInfo(QString::fromStdString(file.LocalPath)).dir().filePath(candidate);
    return TExistingFiles::LocalFile(path).has_value();
  };
  const TExistingDecision decision = questions.Ask(name, existing, file.Size, file.ModifiedTime, isTaken);
  return {decision.Action, LocalBytes(decision.Name)};
}

void TFolderTransfers::ShowFileBegin(const TTransferPlan& plan, int index, int count,
                                     const TBatchFile& file) {
  // The gauge of a download measures against the size the listing gave.
  form_.ExpectedSize = plan.Direction == TBatchDirection::Download ? file.Size : 0;
  if (IsSingleFile(plan)) {
    return;
  }
  const QString name = FileNameOf(file.DisplayName);
  form_.SetPanelText(2, QStringLiteral("%1 из %2: %3").arg(index).arg(count).arg(name));
  form_.setWindowTitle(Application::Title() + QStringLiteral(" - ") + name);
}

void TFolderTransfers::ShowFileEnd(const TTransferPlan& plan, const TBatchResult& result) {
  // A single upload names its file once it is stored.
  const bool stored = result.Outcome == TBatchOutcome::Done || result.Outcome == TBatchOutcome::Stopped;
  if (IsSingleFile(plan) && plan.Direction == TBatchDirection::Upload && stored) {
    const QString name = FileNameOf(result.DisplayName);
    form_.SetPanelText(2, name);
    form_.setWindowTitle(Application::Title() + QStringLiteral(" - ") + name);
  }
}

void TFolderTransfers::Report(const TTransferPlan& plan, const std::vector<TBatchResult>& results,
                              bool aborted) {
  std::vector<TBatchResult> failures;
  for (const std::vector<TBatchResult>* list : {&plan.Problems, &results}) {
    for (const TBatchResult& result : *list) {
      if (FailureReport::IsFailure(result)) {
        failures.push_back(result);
      }
    }
  }
  if (failures.empty()) {
    // After an abort the status texts of the stopped transfer stay.
    if (!aborted) {
      form_.SetPanelText(1, QStringLiteral("Выполнено."));
    }
    return;
  }
  if (IsSingleFile(plan)) {
    const TBatchResult& failure = failures.front();
    const QString reason = ServerText(failure.Reason, TServerCodePage::Windows1251);
    ReportFailure(
        reason,
        plan.Direction == TBatchDirection::Download
            ? reason
            : QStringLiteral("Файл \"%1\" не закачан: %2").arg(FileNameOf(failure.DisplayName), reason));
    return;
  }
  const int total = static_cast<int>(plan.Files.size() + plan.Problems.size());
  ReportFailure(FailureReport::Summary(static_cast<int>(failures.size()), total),
                FailureReport::Text(failures, total));
}

void TFolderTransfers::ReportWalkFailure(const TTransferBatch& batch, const std::exception& failure) {
  // The user's stop ends a walk without a message, as it ends a single transfer.
  if (batch.Aborted()) {
    return;
  }
  const QString message = Application::ExceptionMessage(failure).trimmed();
  ReportFailure(message.section(u'\n', 0, 0).trimmed(), message);
}

void TFolderTransfers::ReportFailure(const QString& summary, const QString& boxText) {
  form_.SetPanelText(1, QStringLiteral("Ошибка: ") + summary);
  Application::ShowErrorBox(boxText);
}
