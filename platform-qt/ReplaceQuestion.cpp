/*
 * Asks what to do with a file whose name is already taken, showing size and time of both files.
 * The constructor builds the window from the question, leaving out controls that do not apply;
 * each button stores its answer and closes the dialog, and Ask runs it and combines the stored
 * answer with the check box.
 */
#include "ReplaceQuestion.h"

#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TReplaceQuestion::TReplaceQuestion(const TExistingFileQuestion& question, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ReplaceQuestion"));
  setWindowTitle(QStringLiteral("Файл уже существует"));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(Text(question), this);
  text->setObjectName(QStringLiteral("ReplaceQuestionText"));
  // Plain text keeps a file name that looks like markup from being rendered as such.
  text->setTextFormat(Qt::PlainText);
  layout->addWidget(text);
  // For a single file the pointer stays null, and Ask then reports false for it.
  if (question.InBatch) {
    applyToAll_ = new QCheckBox(QStringLiteral("Применить ко всем"), this);
    applyToAll_->setObjectName(QStringLiteral("ApplyToAll"));
    layout->addWidget(applyToAll_);
  }
  auto* buttons = new QHBoxLayout();
  layout->addLayout(buttons);
  // Added in the order they stand: a button box would sort them by the desktop's rules.
  buttons->addWidget(AddAnswer("ReplaceButton", QStringLiteral("Заменить"), TExistingFileAnswer::Replace));
  if (question.ResumeOffered) {
    buttons->addWidget(AddAnswer("ResumeButton", QStringLiteral("Докачать"), TExistingFileAnswer::Resume));
  }
  buttons->addWidget(AddAnswer("RenameButton", QStringLiteral("Переименовать"), TExistingFileAnswer::Rename));
  buttons->addWidget(AddAnswer("SkipButton", QStringLiteral("Пропустить"), TExistingFileAnswer::Skip));
  QPushButton* cancel = AddAnswer("CancelButton", QStringLiteral("Отмена"), TExistingFileAnswer::Cancel);
  buttons->addWidget(cancel);
  // Enter does nothing that cannot be undone: it cancels, as Escape does.
  cancel->setDefault(true);
}

QPushButton* TReplaceQuestion::AddAnswer(const char* objectName, const QString& caption,
                                         TExistingFileAnswer answer) {
  auto* button = new QPushButton(caption, this);
  button->setObjectName(QString::fromLatin1(objectName));
  // An auto-default button would become the default on receiving focus, and Enter would then press
  // it instead of Cancel.
  button->setAutoDefault(false);
  connect(button, &QPushButton::clicked, this, [this, answer] {
    answer_ = answer;
    // Even Skip and Cancel close with accept, so the dialog's result says only that a button was
    // pressed; answer_ says which.
    accept();
  });
  return button;
}

TExistingFileDecision TReplaceQuestion::Ask() {
  answer_ = TExistingFileAnswer::Cancel;
  // Escape or closing the window presses no answer button, so the answer is set to Cancel here.
  if (exec() != QDialog::Accepted) {
    answer_ = TExistingFileAnswer::Cancel;
  }
  return {answer_, applyToAll_ != nullptr && applyToAll_->isChecked()};
}

QString TReplaceQuestion::Text(const TExistingFileQuestion& question) {
  return QStringLiteral(
             "Файл \"%1\" уже существует.\n\n"
             "Существующий файл:\n    Размер: %2\n    Изменён: %3\n\n"
             "Новый файл:\n    Размер: %4\n    Изменён: %5")
      .arg(question.Name, SizeText(question.ExistingSize), TimeText(question.ExistingTime),
           SizeText(question.NewSize), TimeText(question.NewTime));
}

QString TReplaceQuestion::SizeText(int64_t size) {
  // A negative size stands for unknown; 0 is a real size and is shown as such.
  if (size < 0) {
    return QStringLiteral("неизвестен");
  }
  return QLocale().toString(static_cast<qlonglong>(size)) + QStringLiteral(" байт");
}

QString TReplaceQuestion::TimeText(std::optional<int64_t> secondsSince1970) {
  // Only a missing value is unknown: 0 is a valid time, shown as 01.01.1970 03:00 in a zone three
  // hours ahead of UTC.
  if (!secondsSince1970) {
    return QStringLiteral("неизвестно");
  }
  return QDateTime::fromSecsSinceEpoch(*secondsSince1970)
      .toLocalTime()
      .toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}
