// The password store with no session bus at all: the window still starts and closes, says once that
// the password was not restored or not saved, and writes the password nowhere.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <chrono>

#include "SavedSettings.h"
#include "SettingsFiles.h"
#include "SettingsFixture.h"

namespace {

using namespace std::chrono_literals;

TEST(NoSessionBusTest, PasswordIsNeitherSavedNorRestoredAndOneStatusTextSaysSo) {
  if (!qEnvironmentVariableIsEmpty("QUORVEL_TEST_KEYRING") ||
      !qEnvironmentVariableIsEmpty("QUORVEL_TEST_PRIVATE_BUS")) {
    GTEST_SKIP() << "this process has a session bus";
  }
  TSettingsFolders folders;
  // No bus to find: none named, none in the runtime folder, no display to start one for; and the
  // places a store could fall back to are empty folders of this test.
  const QString home = folders.Root() + "/home";
  QDir().mkpath(home);
  QDir().mkpath(folders.Root() + "/runtime");
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("XDG_RUNTIME_DIR", (folders.Root() + "/runtime").toLocal8Bit());
  qputenv("HOME", home.toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home + "/data").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (home + "/cache").toLocal8Bit());

  TPasswordStore store(2s);
  QStringList statusTexts;
  const auto onStatus = [&statusTexts](const QString& text) { statusTexts.append(text); };

  TTestForm closing;
  SetField(closing.FTPServerEdit, {"s"}, "s");
  SetField(closing.PasswordEdit, {"Secret-7381", "other"}, "Secret-7381");
  QElapsedTimer clock;
  clock.start();
  SaveSettings(closing.Fields(), folders.Ini(), store, folders.History(), onStatus);
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_EQ(statusTexts, QStringList({"Пароль не сохранён: хранилище паролей недоступно."}));
  EXPECT_EQ(FilesContaining(folders.Root(), "Secret-7381"), QStringList());
  EXPECT_EQ(FilesUnder(home), QStringList());
  EXPECT_EQ(folders.Ini().ReadSetting("SETTINGS", "Server"), "s");

  // Plain-text passwords of an earlier version are not taken either: only the store decides.
  WriteFile(folders.HistoryFile("Пароли.txt"), "old\r\n");
  folders.Ini().WriteSetting("SETTINGS", "Password", "old");
  statusTexts.clear();
  TTestForm starting;
  clock.restart();
  RestoreSettings(starting.Fields(), folders.Ini(), store, folders.History(), onStatus);
  EXPECT_LT(clock.elapsed(), 30000);
  EXPECT_EQ(statusTexts, QStringList({"Пароль не восстановлен: хранилище паролей недоступно."}));
  EXPECT_EQ(starting.PasswordEdit.count(), 0);
  EXPECT_EQ(starting.PasswordEdit.currentText(), "");
  EXPECT_EQ(starting.FTPServerEdit.currentText(), "s");
  EXPECT_EQ(FilesUnder(home), QStringList());
}

}  // namespace
