/*
 * Fills the seven connection combo boxes from the last run and writes them back. Two tables tie
 * each field to a history file and to a settings key, and both directions walk them in table
 * order, lists first and texts second. The password field is recognised in each loop by its member
 * pointer and goes to the secret store; its file and key are read only when the store answers that
 * it holds no entry. Store failures are reported through one status object per call and the loop
 * goes on.
 */
#include "SavedSettings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <array>

#include "HistoryFiles.h"
#include "ItemLists.h"

namespace {

using TField = QComboBox* TConnectionFields::*;

// A pointer to member instead of a widget lets one constant table serve whatever TConnectionFields
// the caller passes: fields.*Field yields the combo box.
struct THistoryFile {
  TField Field;
  QStringView FileName;
};

// In the order the lists are loaded and saved.
constexpr std::array<THistoryFile, 7> kHistoryFiles{{
    {&TConnectionFields::FTPPortEdit, u"Порты.txt"},
    {&TConnectionFields::FTPServerEdit, u"Серверы.txt"},
    {&TConnectionFields::UserIDEdit, u"Логины.txt"},
    {&TConnectionFields::PasswordEdit, u"Пароли.txt"},
    {&TConnectionFields::CurrentDirEdit, u"Директории.txt"},
    {&TConnectionFields::ComboBox7, u"Прокси-серверы.txt"},
    {&TConnectionFields::ComboBox8, u"Прокси-порты.txt"},
}};

// The order differs from kHistoryFiles, so an index must not be carried from one table to the
// other: index 0 is the port there and the server here.
struct TSettingKey {
  TField Field;
  QStringView Key;
};

// In the order the texts are read and written.
constexpr std::array<TSettingKey, 7> kSettingKeys{{
    {&TConnectionFields::FTPServerEdit, u"Server"},
    {&TConnectionFields::UserIDEdit, u"User ID"},
    {&TConnectionFields::PasswordEdit, u"Password"},
    {&TConnectionFields::FTPPortEdit, u"Port"},
    {&TConnectionFields::CurrentDirEdit, u"Directory"},
    {&TConnectionFields::ComboBox7, u"Proxy server"},
    {&TConnectionFields::ComboBox8, u"Proxy port"},
}};

const QString kSection = QStringLiteral("SETTINGS");

// However many of its calls fail, a restore or a save says once that the store did not answer.
class TStoreStatus {
 public:
  // Only a reference to the handler is kept, so the handler must outlive this object; both users
  // pass their own parameter, which does.
  TStoreStatus(const TStoreStatusHandler& handler, QString text)
      : handler_(handler), text_(std::move(text)) {}
  void Report() {
    // If the history and then the password go unanswered, the second call finds reported_ set and
    // stays silent. An empty handler is skipped, since calling an empty std::function throws.
    if (!reported_ && handler_) {
      reported_ = true;
      handler_(text_);
    }
  }

 private:
  const TStoreStatusHandler& handler_;
  QString text_;
  bool reported_ = false;
};

QString HistoryPath(const QString& folder, QStringView fileName) {
  return QDir(folder).filePath(fileName.toString());
}

// Loading a list selects none of its items and keeps the field's text, which is set on its own.
void FillList(QComboBox* combo, const QStringList& items) {
  // Taken before clear(), which empties the edit field along with the list.
  const QString text = combo->currentText();
  combo->clear();
  combo->addItems(items);
  // Adding items to an empty combo box makes the first one current; this undoes that before the
  // text is put back.
  combo->setCurrentIndex(-1);
  combo->setCurrentText(text);
}

QStringList SortedAsListBox(QStringList items) {
  // Stable, so entries the collator holds equal keep their order from the file.
  std::stable_sort(items.begin(), items.end(), DesktopListCollator());
  return items;
}

// Collects the list alone: a text that was typed but not added to the list is saved only through
// currentText().
QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) {
    items.append(combo->itemText(i));
  }
  return items;
}

}  // namespace

QString HistoryFolderName() {
  return QStringLiteral("Данные");
}

void RestoreSettings(const TConnectionFields& fields, const TTamselIniFile& ini, TPasswordStore& store,
                     const QString& historyFolder, const TStoreStatusHandler& onStoreStatus) {
  TStoreStatus storeStatus(onStoreStatus,
                           QStringLiteral("Пароль не восстановлен: хранилище паролей недоступно."));
  CreateHistoryFolder(historyFolder);
  for (const THistoryFile& history : kHistoryFiles) {
    QComboBox* combo = fields.*history.Field;
    const QString path = HistoryPath(historyFolder, history.FileName);
    if (history.Field == &TConnectionFields::PasswordEdit) {
      const TPasswordStore::THistoryResult stored = store.ReadPasswordHistory();
      // No answer is not the same as no entry, so the file is not consulted here and the list
      // stays as it is.
      if (!stored.Answered) {
        storeStatus.Report();
        continue;
      }
      FillList(combo, stored.Found ? stored.Items : LoadItemList(path));
    } else if (history.Field == &TConnectionFields::CurrentDirEdit) {
      // Sorted on loading because the window adds further directories to this list through
      // AddSortedItem.
      FillList(combo, SortedAsListBox(LoadItemList(path)));
    } else {
      FillList(combo, LoadItemList(path));
    }
  }
  for (const TSettingKey& setting : kSettingKeys) {
    QComboBox* combo = fields.*setting.Field;
    const QString key = setting.Key.toString();
    if (setting.Field == &TConnectionFields::PasswordEdit) {
      const TPasswordStore::TReadResult stored = store.ReadPassword();
      if (!stored.Answered) {
        // Empty, as when the store holds no password: the designed word would be sent as one.
        combo->clearEditText();
        storeStatus.Report();
        continue;
      }
      combo->setCurrentText(stored.Found ? stored.Text : ini.ReadSetting(kSection, key));
    } else {
      // An absent key reads as an empty string, so on a first run this clears the designed text.
      combo->setCurrentText(ini.ReadSetting(kSection, key));
    }
  }
}

void SaveSettings(const TConnectionFields& fields, const TTamselIniFile& ini, TPasswordStore& store,
                  const QString& historyFolder, const TStoreStatusHandler& onStoreStatus) {
  TStoreStatus storeStatus(onStoreStatus,
                           QStringLiteral("Пароль не сохранён: хранилище паролей недоступно."));
  CreateHistoryFolder(historyFolder);
  for (const THistoryFile& history : kHistoryFiles) {
    const QStringList items = Items(fields.*history.Field);
    if (history.Field == &TConnectionFields::PasswordEdit) {
      // The file goes only after the store has confirmed the history; on a refusal an old file
      // stays, and a later restore can still fall back to it.
      if (store.WritePasswordHistory(items)) {
        // The history is in the store now: a copy in the clear from before must not stay behind.
        QFile::remove(HistoryPath(historyFolder, history.FileName));
      } else {
        storeStatus.Report();
      }
    } else {
      SaveItemList(HistoryPath(historyFolder, history.FileName), items);
    }
  }
  for (const TSettingKey& setting : kSettingKeys) {
    const QString text = (fields.*setting.Field)->currentText();
    if (setting.Field == &TConnectionFields::PasswordEdit) {
      // The password text is not written to the settings file on either path; a refusal merely
      // leaves the key as it was.
      if (store.WritePassword(text)) {
        ini.DeleteSetting(kSection, setting.Key.toString());
      } else {
        storeStatus.Report();
      }
    } else {
      ini.WriteSetting(kSection, setting.Key.toString(), text);
    }
  }
}
