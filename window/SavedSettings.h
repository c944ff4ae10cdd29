#pragma once
// Restoring and saving the seven connection fields between runs: each drop-down list in its history
// file, each text in "SETTINGS" of the settings file, the password and its history in the secret store.

#include <QString>
#include <functional>

#include "PasswordStore.h"
#include "TamselIniFile.h"

class QComboBox;

struct TConnectionFields {
  QComboBox* FTPServerEdit = nullptr;
  QComboBox* FTPPortEdit = nullptr;
  QComboBox* UserIDEdit = nullptr;
  QComboBox* PasswordEdit = nullptr;
  QComboBox* CurrentDirEdit = nullptr;
  QComboBox* ComboBox7 = nullptr;
  QComboBox* ComboBox8 = nullptr;
};

// Receives the one status text of a call whose secret store did not answer.
using TStoreStatusHandler = std::function<void(const QString& statusText)>;

// The history folder, relative to the current directory.
QString HistoryFolderName();

// Creates the history folder when absent, loads the seven lists, then sets the seven texts. Until the
// secret store holds them, the password history comes from the file "Пароли.txt" and the password from
// the key "Password", where earlier versions kept them in the clear. A history file that cannot be read
// raises EHistoryFileError there, and nothing after it is loaded.
void RestoreSettings(const TConnectionFields& fields, const TTamselIniFile& ini, TPasswordStore& store,
                     const QString& historyFolder, const TStoreStatusHandler& onStoreStatus);

// Creates the history folder when absent, saves the six other lists into their files and the password
// history into the secret store, then writes the texts, the password into the store. Once the store has
// taken the password or its history, the copy earlier versions kept in the clear ("Пароли.txt", the key
// "Password") is deleted. A history file that cannot be written raises EHistoryFileError there, and
// nothing after it is saved.
void SaveSettings(const TConnectionFields& fields, const TTamselIniFile& ini, TPasswordStore& store,
                  const QString& historyFolder, const TStoreStatusHandler& onStoreStatus);
