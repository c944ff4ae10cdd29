#pragma once
// The seven connection fields as the window has them (editable, typing adds nothing to the list), a
// program folder for the settings file and a history folder, all in one temporary folder.

#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <ostream>

#include "SavedSettings.h"

class TTestForm {
 public:
  TTestForm() {
    for (QComboBox* combo : All()) {
      combo->setEditable(true);
      combo->setInsertPolicy(QComboBox::NoInsert);
    }
  }

  TConnectionFields Fields() {
    return {&FTPServerEdit,  &FTPPortEdit, &UserIDEdit, &PasswordEdit,
            &CurrentDirEdit, &ComboBox7,   &ComboBox8};
  }

  QComboBox FTPServerEdit;
  QComboBox FTPPortEdit;
  QComboBox UserIDEdit;
  QComboBox PasswordEdit;
  QComboBox CurrentDirEdit;
  QComboBox ComboBox7;
  QComboBox ComboBox8;

 private:
  std::array<QComboBox*, 7> All() {
    return {&FTPServerEdit,  &FTPPortEdit, &UserIDEdit, &PasswordEdit,
            &CurrentDirEdit, &ComboBox7,   &ComboBox8};
  }
};

// Readable failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

inline void SetField(QComboBox& combo, const QStringList& items, const QString& text) {
  combo.clear();
  combo.addItems(items);
  combo.setCurrentText(text);
}

inline QStringList ItemsOf(const QComboBox& combo) {
  QStringList items;
  for (int i = 0; i < combo.count(); ++i) {
    items.append(combo.itemText(i));
  }
  return items;
}

// The relative paths of the files under the folder whose content holds the bytes.
QStringList FilesContaining(const QString& folder, const QByteArray& bytes);

// Every file under the folder, as relative paths.
QStringList FilesUnder(const QString& folder);

class TSettingsFolders {
 public:
  TSettingsFolders() { QDir(root_.path()).mkpath("program"); }
  QString Root() const { return root_.path(); }
  QString History() const { return root_.filePath("Данные"); }
  QString HistoryFile(const QString& name) const { return History() + u'/' + name; }
  QString IniPath() const { return root_.filePath("program/quorvel.INI"); }
  TTamselIniFile Ini() const { return TTamselIniFile(root_.filePath("program/quorvel")); }

 private:
  QTemporaryDir root_;
};
