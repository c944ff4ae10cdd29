// The box "Файл уже существует" on its own: its text, its buttons in their order, the check box of a
// batch, and the free name a rename proposes.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include "ExistingFiles.h"
#include "ReplaceQuestion.h"

namespace {

// Builds the question box straight from a hand-made question, with no main window or server, and
// reads it back through its child widgets. Buttons, label and check box are looked up by object
// name, so renaming one in the box breaks these tests. The tests of the free name and of resuming
// call static functions with plain values and need no widget.
TExistingFileQuestion Question(bool resumeOffered, bool inBatch) {
  TExistingFileQuestion question;
  question.Name = QStringLiteral("index.html");
  question.ExistingSize = 1234567;
  // The time is taken in the local zone, so the seconds differ between machines while the expected
  // text "17.12.2026 03:00" stays the same.
  question.ExistingTime = QDateTime(QDate(2026, 12, 17), QTime(3, 0)).toSecsSinceEpoch();
  question.NewSize = 7654321;
  question.ResumeOffered = resumeOffered;
  question.InBatch = inBatch;
  return question;
}

// The captions of the box's buttons from left to right.
QStringList ButtonsLeftToRight(const TReplaceQuestion& box) {
  QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
  // findChildren follows the object tree, not the screen, so the order comes from x(), which is
  // relative to the parent widget.
  std::sort(buttons.begin(), buttons.end(),
            [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
  QStringList captions;
  for (const QPushButton* button : buttons) {
    captions << button->text();
  }
  return captions;
}

TEST(ReplaceQuestionBox, ShowsBothFilesAndItsAnswersInTheirOrder) {
  for (const bool resumeOffered : {true, false}) {
    for (const bool inBatch : {true, false}) {
      TReplaceQuestion box(Question(resumeOffered, inBatch));
      // The layout places the buttons only when the box is shown; before that their x() says
      // nothing about their order.
      box.show();
      EXPECT_EQ(box.windowTitle(), "Файл уже существует");
      QStringList expected = {"Заменить", "Докачать", "Переименовать", "Пропустить", "Отмена"};
      if (!resumeOffered) {
        expected.removeOne("Докачать");
      }
      EXPECT_EQ(ButtonsLeftToRight(box), expected);
      // Outside a batch the check box must not exist at all; a hidden one would still be found
      // here.
      EXPECT_EQ(box.findChild<QCheckBox*>("ApplyToAll") != nullptr, inBatch);
      if (inBatch) {
        EXPECT_EQ(box.findChild<QCheckBox*>("ApplyToAll")->text(), "Применить ко всем");
      }
      const QString text = box.findChild<QLabel*>("ReplaceQuestionText")->text();
      EXPECT_TRUE(text.contains("index.html"));
      // The expected number goes through QLocale too, so the digit grouping of the machine's
      // locale does not matter.
      EXPECT_TRUE(text.contains(QLocale().toString(1234567) + " байт")) << text.toStdString();
      EXPECT_TRUE(text.contains(QLocale().toString(7654321) + " байт")) << text.toStdString();
      EXPECT_TRUE(text.contains("17.12.2026 03:00")) << text.toStdString();
    }
  }
}

TEST(ReplaceQuestionBox, TheButtonClickedIsTheAnswerAndEscapeCancels) {
  const std::pair<const char*, TExistingFileAnswer> clicks[] = {
      {"ReplaceButton", TExistingFileAnswer::Replace}, {"ResumeButton", TExistingFileAnswer::Resume},
      {"RenameButton", TExistingFileAnswer::Rename},   {"SkipButton", TExistingFileAnswer::Skip},
      {"CancelButton", TExistingFileAnswer::Cancel},   {nullptr, TExistingFileAnswer::Cancel}};
  for (const auto& [button, answer] : clicks) {
    SCOPED_TRACE(button != nullptr ? button : "Escape");
    TReplaceQuestion box(Question(true, true));
    // The zero timer fires only once an event loop runs, which happens inside Ask(), so it must be
    // set before that call. The button is copied into name because C++17 lambdas cannot capture a
    // structured binding.
    QTimer::singleShot(0, &box, [&box, name = button] {
      box.findChild<QCheckBox*>("ApplyToAll")->setChecked(true);
      if (name != nullptr) {
        box.findChild<QPushButton*>(name)->click();
      } else {
        // QDialog turns Escape into reject(), so the null row takes that path without a key event.
        box.reject();
      }
    });
    const TExistingFileDecision decision = box.Ask();
    EXPECT_EQ(decision.Answer, answer);
    EXPECT_TRUE(decision.ApplyToAll);
  }
}

TEST(ReplaceQuestionBox, UnknownSizesAndTimesAreSaidSo) {
  TExistingFileQuestion question;
  question.Name = QStringLiteral("a");
  const QString text = TReplaceQuestion::Text(question);
  // Neither word form contains the other, so the two counts do not overlap.
  EXPECT_EQ(text.count("неизвестен"), 2) << text.toStdString();
  EXPECT_EQ(text.count("неизвестно"), 2) << text.toStdString();
}

TEST(FreeName, NumbersTheNameBeforeItsExtension) {
  const QSet<QString> taken = {"index.html", "index (1).html", "notes", ".profile", "a.tar.gz"};
  const auto isTaken = [&taken](const QString& name) { return taken.contains(name); };
  // "index (1).html" is taken too, so the count goes on to 2. A leading dot starts no extension,
  // only the last suffix counts as one, and "free.txt" is numbered although nobody holds it.
  const std::pair<const char*, const char*> cases[] = {{"index.html", "index (2).html"},
                                                       {"notes", "notes (1)"},
                                                       {".profile", ".profile (1)"},
                                                       {"a.tar.gz", "a.tar (1).gz"},
                                                       {"free.txt", "free (1).txt"}};
  for (const auto& [name, proposed] : cases) {
    EXPECT_EQ(TExistingFiles::FreeName(QString::fromUtf8(name), isTaken), QString::fromUtf8(proposed))
        << name;
  }
}

// Equal sizes leave nothing to fetch. A size of -1 is refused on either side, though -1 < 10 would
// pass a bare comparison.
TEST(MayResume, OnlyAFileSmallerThanTheSource) {
  EXPECT_TRUE(TExistingFiles::MayResume(0, 1));
  EXPECT_TRUE(TExistingFiles::MayResume(10, 11));
  EXPECT_FALSE(TExistingFiles::MayResume(10, 10));
  EXPECT_FALSE(TExistingFiles::MayResume(11, 10));
  EXPECT_FALSE(TExistingFiles::MayResume(-1, 10));
  EXPECT_FALSE(TExistingFiles::MayResume(5, -1));
}

}  // namespace
