/*
 * Sorts batch results into failures and the rest, and words the failures for the user. Text does
 * no filtering of its own: it expects results that IsFailure has accepted, and a total that also
 * counts the files that arrived.
 */
#include "FailureReport.h"

#include <algorithm>

#include <QStringList>

#include "ServerText.h"

namespace FailureReport {

bool IsFailure(const TBatchResult& result) {
  switch (result.Outcome) {
    case TBatchOutcome::Done:
    case TBatchOutcome::Stopped:
      return false;
    case TBatchOutcome::Skipped:
      // A skip is a failure unless the user asked for it.
      return result.Cause != TBatchCause::None;
    case TBatchOutcome::NotDone:
      // Only the user's abort excuses a file that never started; with another cause it is
      // reported.
      return result.Cause != TBatchCause::Aborted;
    case TBatchOutcome::Failed:
      return true;
  }
  return true;
}

QString Summary(int failed, int total) {
  return QStringLiteral("Не удалось передать %1 из %2 файлов").arg(failed).arg(total);
}

QString Text(const std::vector<TBatchResult>& failures, int total) {
  const int failed = static_cast<int>(failures.size());
  QStringList lines{Summary(failed, total) + u':'};
  const int named = std::min(failed, kNamedFiles);
  for (int i = 0; i < named; ++i) {
    const TBatchResult& failure = failures[static_cast<size_t>(i)];
    // Names are the window's own UTF-8; a reason quotes the server.
    lines << QString::fromStdString(failure.DisplayName) + QStringLiteral(": ") +
                 ServerText(failure.Reason, TServerCodePage::Windows1251);
  }
  // With 12 failures ten are named above and this line says 2 more; with exactly ten it is left
  // out.
  if (failed > named) {
    lines << QStringLiteral("и ещё %1").arg(failed - named);
  }
  return lines.join(u'\n');
}

}  // namespace FailureReport
