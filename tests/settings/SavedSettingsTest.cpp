// Restoring and saving the connection fields against a real keyring: run by with-keyring.sh, which
// starts a private session bus with an unlocked keyring of its own.

#include "SavedSettings.h"

#include <gtest/gtest.h>
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTimer>

#include "HistoryFiles.h"
#include "SettingsFiles.h"
#include "SettingsFixture.h"

namespace {

// Held as bytes because FilesContaining searches bytes; the fields get it through fromUtf8.
const QByteArray kPassword = "Secret-пароль-7381";

// Removes one entry and waits for the outcome, at most ten seconds. The result is not looked at,
// as the entry may well not exist. The job deletes itself once finished, which is QKeychain's
// default, hence the bare new.
void DeleteEntry(const QString& key) {
  auto* job = new QKeychain::DeletePasswordJob("Quorvel");
  job->setKey(key);
  QEventLoop loop;
  // Connected before start, so that the finished signal cannot be missed.
  QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  job->start();
  loop.exec();
}

class SavedSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and keeps the test body from running, so without the
    // private keyring neither the deletions below nor a test touches the user's own entries.
    if (qEnvironmentVariableIsEmpty("QUORVEL_TEST_KEYRING")) {
      GTEST_SKIP() << "needs the private keyring that with-keyring.sh starts";
    }
    // The keyring outlives a single test, while the folders are new for each; both entries must go
    // for a test to start with an empty store.
    DeleteEntry("Password");
    DeleteEntry("Password history");
  }

  void Restore(TTestForm& form) {
    RestoreSettings(form.Fields(), folders_.Ini(), store_, folders_.History(), StatusHandler());
  }
  void Save(TTestForm& form) {
    SaveSettings(form.Fields(), folders_.Ini(), store_, folders_.History(), StatusHandler());
  }
  // Every Restore and Save of a test adds to the same list, so an empty list at the end means that
  // the store reported no trouble in any of them.
  TStoreStatusHandler StatusHandler() {
    return [this](const QString& text) { statusTexts_.append(text); };
  }

  TSettingsFolders folders_;
  TPasswordStore store_;
  QStringList statusTexts_;
};

TEST_F(SavedSettingsTest, FieldsSurviveARestartAndThePasswordStaysOutOfEveryFile) {
  TTestForm first;
  Restore(first);
  EXPECT_TRUE(QDir(folders_.History()).exists());
  EXPECT_EQ(first.FTPServerEdit.count(), 0);
  EXPECT_EQ(first.PasswordEdit.currentText(), "");

  SetField(first.FTPServerEdit, {"ftp.example.org", "сервер.рф"}, "сервер.рф");
  // A field's text need not be in its list, nor be a number for the port; it is saved as typed.
  SetField(first.FTPPortEdit, {"21", "2121"}, "not a number");
  SetField(first.UserIDEdit, {"anna", ""}, "anna");
  SetField(first.PasswordEdit, {QString::fromUtf8(kPassword), "older"}, QString::fromUtf8(kPassword));
  SetField(first.CurrentDirEdit, {"/pub", "/Incoming", "/archive", "/Ёлки", "/ель", "/Яблоки"}, "/pub");
  SetField(first.ComboBox7, {"proxy"}, "proxy");
  // An empty list with a text shows that the two are saved apart: the history file ends up empty
  // and 8021 goes to the settings file.
  SetField(first.ComboBox8, {}, "8021");
  Save(first);

  EXPECT_EQ(ReadFile(folders_.HistoryFile("Серверы.txt")), "ftp.example.org\r\nсервер.рф\r\n");
  // The second item is empty and still takes a line of its own, hence the two line ends in a row.
  EXPECT_EQ(ReadFile(folders_.HistoryFile("Логины.txt")), "anna\r\n\r\n");
  EXPECT_EQ(ReadFile(folders_.HistoryFile("Прокси-порты.txt")), "");
  EXPECT_FALSE(QFile::exists(folders_.HistoryFile("Пароли.txt")));
  EXPECT_EQ(ReadFile(folders_.IniPath()),
            "[SETTINGS]\nServer=сервер.рф\nUser ID=anna\nPort=not a number\nDirectory=/pub\n"
            "Proxy server=proxy\nProxy port=8021\n");
  EXPECT_EQ(FilesContaining(folders_.Root(), kPassword), QStringList());
  EXPECT_EQ(FilesContaining(qEnvironmentVariable("XDG_DATA_HOME"), kPassword), QStringList());

  TTestForm second;
  // A default-constructed QLocale is a copy of the current default. The default decides how the
  // directories are sorted, so it is Russian only while Restore runs.
  const QLocale savedLocale;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  Restore(second);
  QLocale::setDefault(savedLocale);
  // These lists come back in the order they were saved; only the directories are sorted.
  EXPECT_EQ(ItemsOf(second.FTPServerEdit), ItemsOf(first.FTPServerEdit));
  EXPECT_EQ(ItemsOf(second.FTPPortEdit), ItemsOf(first.FTPPortEdit));
  EXPECT_EQ(ItemsOf(second.UserIDEdit), ItemsOf(first.UserIDEdit));
  EXPECT_EQ(ItemsOf(second.PasswordEdit), ItemsOf(first.PasswordEdit));
  EXPECT_EQ(ItemsOf(second.ComboBox7), ItemsOf(first.ComboBox7));
  EXPECT_EQ(ItemsOf(second.ComboBox8), QStringList());
  // The directory list is sorted as a desktop list sorts in the user's language: letter case ignored,
  // "Ё" among the "Е", and in Russian the Cyrillic names first.
  EXPECT_EQ(ItemsOf(second.CurrentDirEdit),
            QStringList({"/Ёлки", "/ель", "/Яблоки", "/archive", "/Incoming", "/pub"}));
  EXPECT_EQ(second.FTPServerEdit.currentText(), "сервер.рф");
  EXPECT_EQ(second.FTPPortEdit.currentText(), "not a number");
  EXPECT_EQ(second.UserIDEdit.currentText(), "anna");
  EXPECT_EQ(second.PasswordEdit.currentText(), QString::fromUtf8(kPassword));
  EXPECT_EQ(second.CurrentDirEdit.currentText(), "/pub");
  EXPECT_EQ(second.ComboBox7.currentText(), "proxy");
  EXPECT_EQ(second.ComboBox8.currentText(), "8021");
  EXPECT_EQ(statusTexts_, QStringList());
}

// Once the store holds them, the copies in the clear are deleted; the rest of the settings file stays
// as it was, line ends included.
TEST_F(SavedSettingsTest, PlainTextPasswordsOfEarlierVersionsAreTakenOnceAndThenDeleted) {
  QDir().mkpath(folders_.History());
  const QByteArray oldHistory = "old-one\r\nold-two\r\n";
  const QByteArray oldIni = "[SETTINGS]\r\nServer=s\r\nPassword=old-password\r\n";
  WriteFile(folders_.HistoryFile("Пароли.txt"), oldHistory);
  WriteFile(folders_.IniPath(), oldIni);

  TTestForm first;
  // SetUp has emptied the store, so the passwords can come only from the history file and the
  // Password key.
  Restore(first);
  EXPECT_EQ(ItemsOf(first.PasswordEdit), QStringList({"old-one", "old-two"}));
  EXPECT_EQ(first.PasswordEdit.currentText(), "old-password");

  // An emptied password is kept as empty, not taken from the old key again.
  SetField(first.PasswordEdit, {"new-one"}, "");
  Save(first);
  EXPECT_FALSE(QFile::exists(folders_.HistoryFile("Пароли.txt")));
  // Only the Password line is gone. Keys the file did not have are added even when their fields
  // are empty, with the CRLF of the other lines.
  EXPECT_EQ(ReadFile(folders_.IniPath()),
            "[SETTINGS]\r\nServer=s\r\nUser ID=\r\nPort=\r\nDirectory=\r\nProxy server=\r\nProxy port=\r\n");
  // All three old passwords begin with "old-", so one search covers them.
  EXPECT_EQ(FilesContaining(folders_.Root(), "old-"), QStringList());

  TTestForm second;
  Restore(second);
  EXPECT_EQ(ItemsOf(second.PasswordEdit), QStringList({"new-one"}));
  EXPECT_EQ(second.PasswordEdit.currentText(), "");
  EXPECT_EQ(statusTexts_, QStringList());
}

TEST_F(SavedSettingsTest, RestoreStopsAtAHistoryFileThatCannotBeOpened) {
  QDir().mkpath(folders_.History());
  WriteFile(folders_.HistoryFile("Логины.txt"), "anna\r\n");
  WriteFile(folders_.HistoryFile("Прокси-серверы.txt"), "proxy\r\n");
  // A folder under the history file's name makes opening it fail.
  QDir().mkpath(folders_.HistoryFile("Директории.txt"));
  WriteFile(folders_.IniPath(), "[SETTINGS]\nServer=s\n");

  TTestForm form;
  form.FTPServerEdit.setCurrentText("typed before");
  try {
    Restore(form);
    ADD_FAILURE() << "a folder was read as a history file";
  } catch (const EHistoryFileError& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what())
                    .startsWith("Cannot open file \"" + folders_.HistoryFile("Директории.txt") + "\". "))
        << error.what();
  }
  // The logins are loaded before the directories and the proxy servers after them, so the failure
  // leaves the first list filled and the other empty.
  EXPECT_EQ(ItemsOf(form.UserIDEdit), QStringList({"anna"}));
  EXPECT_EQ(form.ComboBox7.count(), 0);
  // Neither the texts after the failure nor a loaded list's first item replace what the field holds.
  EXPECT_EQ(form.FTPServerEdit.currentText(), "typed before");
  // An empty QComboBox selects the first item added to it, which would show anna here if the text
  // were not kept.
  EXPECT_EQ(form.UserIDEdit.currentText(), "");
}

TEST_F(SavedSettingsTest, SaveStopsAtAHistoryFileThatCannotBeCreated) {
  // Also creates the history folder itself, as the parent of this one.
  QDir().mkpath(folders_.HistoryFile("Директории.txt"));
  TTestForm form;
  SetField(form.FTPServerEdit, {"s"}, "s");
  SetField(form.PasswordEdit, {"in history"}, "current");
  SetField(form.ComboBox7, {"proxy"}, "proxy");
  try {
    Save(form);
    ADD_FAILURE() << "a history file was written over a folder";
  } catch (const EHistoryFileError& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what())
                    .startsWith("Cannot create file \"" + folders_.HistoryFile("Директории.txt") + "\". "))
        << error.what();
  }
  // Files written before the failure stay. The later history file is not begun, and neither is the
  // settings file, which comes after the lists.
  EXPECT_EQ(ReadFile(folders_.HistoryFile("Серверы.txt")), "s\r\n");
  EXPECT_FALSE(QFile::exists(folders_.HistoryFile("Прокси-серверы.txt")));
  EXPECT_FALSE(QFile::exists(folders_.IniPath()));
  // The password history comes before the failing file in the save order, the password after it.
  EXPECT_EQ(store_.ReadPasswordHistory().Items, QStringList({"in history"}));
  EXPECT_FALSE(store_.ReadPassword().Found);
}

TEST_F(SavedSettingsTest, StoreKeepsAnyHistoryItem) {
  // Items that one line per item could not carry: "line\nbreak" would come back as two. The
  // quotes, brackets and comma would upset a list format that did not escape them.
  const QStringList history{"", "line\nbreak", "\"quoted\" [1,2]", QString::fromUtf8("пароль"), " "};
  ASSERT_TRUE(store_.WritePasswordHistory(history));
  const TPasswordStore::THistoryResult read = store_.ReadPasswordHistory();
  EXPECT_TRUE(read.Answered);
  EXPECT_TRUE(read.Found);
  EXPECT_EQ(read.Items, history);

  // Answered without Found means that the store works but has no such entry, which is different
  // from a store that cannot be reached.
  const TPasswordStore::TReadResult absent = store_.ReadPassword();
  EXPECT_TRUE(absent.Answered);
  EXPECT_FALSE(absent.Found);
}

}  // namespace
