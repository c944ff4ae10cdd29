#pragma once
// What the window tells the user at the end of a batch in which files did not arrive: one box that
// names each of them with its reason.

#include <vector>

#include <QString>

#include "TransferPlan.h"

namespace FailureReport {

// At most this many files are named one by one; the rest are counted.
inline constexpr int kNamedFiles = 10;

// Whether the result belongs in the box: a file the user stopped, or one that never started because
// he did, is his own doing and no failure.
bool IsFailure(const TBatchResult& result);

// "Не удалось передать N из M файлов:", then a line "name: reason" for each of the first kNamedFiles
// failures and "и ещё K" for the rest. Reasons are the server's text, which may be in a legacy code
// page.
QString Text(const std::vector<TBatchResult>& failures, int total);

// One line for the status bar.
QString Summary(int failed, int total);

}  // namespace FailureReport
