// The box that ends a batch with failures: which results belong in it, and its text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FailureReport.h"

namespace {

// Checks how the results of a batch become the text of its closing box: which results count as
// failures, how the list is cut short, and how names and reasons are decoded. Result builds an
// input by hand, so no window or server is needed.
TBatchResult Result(const std::string& name, TBatchOutcome outcome, TBatchCause cause,
                    const std::string& reason = {}) {
  return {name, outcome, cause, reason, nullptr};
}

// The outcome alone does not decide: Skipped is a failure when the name or the depth was the
// cause, but not without a cause, and NotDone is one after a lost connection but not after Abort.
TEST(FailureReport, OnlyWhatTheUserDidNotAskForIsAFailure) {
  struct Case {
    TBatchOutcome outcome;
    TBatchCause cause;
    bool failure;
  };
  const Case cases[] = {
      {TBatchOutcome::Done, TBatchCause::None, false},
      {TBatchOutcome::Stopped, TBatchCause::Aborted, false},
      {TBatchOutcome::NotDone, TBatchCause::Aborted, false},
      {TBatchOutcome::Skipped, TBatchCause::None, false},
      {TBatchOutcome::Skipped, TBatchCause::Name, true},
      {TBatchOutcome::Skipped, TBatchCause::Depth, true},
      {TBatchOutcome::NotDone, TBatchCause::Connection, true},
      {TBatchOutcome::Failed, TBatchCause::Server, true},
      {TBatchOutcome::Failed, TBatchCause::Local, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureReport::IsFailure(Result("x", c.outcome, c.cause)), c.failure)
        << static_cast<int>(c.outcome) << " " << static_cast<int>(c.cause);
  }
}

TEST(FailureReport, NamesTenFilesWithTheirReasonsAndCountsTheRest) {
  std::vector<TBatchResult> failures;
  for (int i = 1; i <= 12; ++i) {
    failures.push_back(
        Result("dir/f" + std::to_string(i), TBatchOutcome::Failed, TBatchCause::Server, "Permission denied"));
  }
  const QStringList lines = FailureReport::Text(failures, 40).split(u'\n');
  // 12 failures give one heading, ten names and one closing line, which is 12 lines as well.
  ASSERT_EQ(lines.size(), 12);
  EXPECT_EQ(lines.front(), "Не удалось передать 12 из 40 файлов:");
  EXPECT_EQ(lines[1], "dir/f1: Permission denied");
  EXPECT_EQ(lines[10], "dir/f10: Permission denied");
  EXPECT_EQ(lines.back(), "и ещё 2");

  // At exactly ten there is nothing left to count: a heading and ten names, 11 lines, and no
  // closing line.
  failures.resize(10);
  EXPECT_EQ(FailureReport::Text(failures, 10).split(u'\n').size(), 11);
  EXPECT_FALSE(FailureReport::Text(failures, 10).contains("и ещё"));
}

TEST(FailureReport, ReadsAReasonInTheLegacyCodePageAndKeepsUtf8Names) {
  // "Отказано" in cp1251, as a Russian server may quote it.
  const std::vector<TBatchResult> failures = {Result(
      "Документы/отчёт.txt", TBatchOutcome::Failed, TBatchCause::Server, "\xce\xf2\xea\xe0\xe7\xe0\xed\xee")};
  // The name is UTF-8 and the reason is not, so each has to be decoded by itself; one choice for
  // the whole line would spoil one of them.
  EXPECT_EQ(FailureReport::Text(failures, 3),
            QStringLiteral("Не удалось передать 1 из 3 файлов:\nДокументы/отчёт.txt: Отказано"));
  // The same words as the heading, without the colon.
  EXPECT_EQ(FailureReport::Summary(1, 3), QStringLiteral("Не удалось передать 1 из 3 файлов"));
}

}  // namespace
