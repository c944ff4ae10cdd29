#pragma once
// The box "Файл уже существует": the name that is taken, the size and date of the file there and of the
// one that would replace it, and the answers as buttons in a fixed order, left to right: "Заменить",
// "Докачать" (only where the file there may be continued), "Переименовать", "Пропустить", "Отмена".
// For one of many files a check box lets the answer stand for the rest.

#include <cstdint>
#include <optional>

#include <QDialog>
#include <QString>

#include "Dialogs.h"

class QCheckBox;
class QPushButton;

class TReplaceQuestion : public QDialog {
  Q_OBJECT

 public:
  explicit TReplaceQuestion(const TExistingFileQuestion& question, QWidget* parent = nullptr);

  // Shows the box and waits; Escape and the close box cancel.
  TExistingFileDecision Ask();

  // What the box says: the name, then a size and a date line for each file.
  static QString Text(const TExistingFileQuestion& question);
  // "1 234 567 байт", the digits grouped as the locale groups them; "неизвестен" for -1.
  static QString SizeText(int64_t size);
  // "dd.MM.yyyy hh:mm" in local time; "неизвестно" when unknown.
  static QString TimeText(std::optional<int64_t> secondsSince1970);

 private:
  QPushButton* AddAnswer(const char* objectName, const QString& caption, TExistingFileAnswer answer);

  TExistingFileAnswer answer_ = TExistingFileAnswer::Cancel;
  QCheckBox* applyToAll_ = nullptr;
};
