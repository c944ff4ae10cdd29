// Start-up and close: the settings file, the history folder, the window's place, and the tray.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QTest>

#include "WindowTestSupport.h"

namespace {

// Drives the form through start, close and restart, then compares the files on disk and the texts
// in the fields with what was typed. The histories lie in a folder named relative to the current
// directory, so each path built from kHistoryFolder follows QDir::setCurrent, and the tests depend
// on where the process stands. The later tests minimise and restore the window, with and without a
// tray.
const QString kHistoryFolder = QStringLiteral("Данные");

// A file that cannot be opened reads as empty, so only a comparison with non-empty bytes also
// proves that the file exists.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper only; the calling test is marked failed but runs
// on. The bytes reach the disk when the QFile is destroyed at the end, before the caller restarts
// the window.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

TEST(SavedSettings, FirstStartThenCloseThenRestart) {
  TWindowUnderTest window;
  EXPECT_TRUE(QDir(kHistoryFolder).exists());
  EXPECT_TRUE(window.Items("FTPServerEdit").isEmpty());
  EXPECT_EQ(window.Combo("FTPServerEdit")->currentText(), "");
  // Without saved settings the window keeps its designed size.
  EXPECT_EQ(window.Form->width(), 696);

  window.Type("FTPServerEdit", "ftp.example.org");
  window.Type("FTPPortEdit", "2121");
  window.Type("UserIDEdit", "алиса");
  window.Type("CurrentDirEdit", "/b");
  window.Type("ComboBox7", "proxy");
  window.Type("ComboBox8", "8021");
  window.Click("connectbutton");  // adds the texts to the lists; the connect itself fails
  // A second connect with another directory gives that list two items. The file checked below
  // holds /A before /b, the reverse of the order typed.
  window.Type("CurrentDirEdit", "/A");
  window.Click("connectbutton");
  // The width differs from the designed 696, so a restart that ignored the saved place could not
  // pass the last check.
  window.Form->setGeometry(100, 120, 640, 400);
  const QRect outer = window.Form->frameGeometry();
  ASSERT_TRUE(window.Form->close());

  const QByteArray ini = ReadAll(window.Folder.SettingsFile());
  EXPECT_TRUE(ini.contains("Server=ftp.example.org")) << ini.toStdString();
  EXPECT_TRUE(ini.contains("User ID=алиса"));
  EXPECT_FALSE(ini.contains("Password="));
  EXPECT_EQ(ReadAll(kHistoryFolder + "/Порты.txt"), "2121\r\n");
  EXPECT_EQ(ReadAll(kHistoryFolder + "/Директории.txt"), "/A\r\n/b\r\n");
  EXPECT_FALSE(QFile::exists(kHistoryFolder + "/Пароли.txt"));

  // An empty line in a history file is an empty item.
  WriteAll(kHistoryFolder + "/Серверы.txt", "one\r\n\r\ntwo\r\n");
  window.Restart();
  EXPECT_EQ(window.Items("FTPServerEdit"), QStringList({"one", "", "two"}));
  // The list and the field's text are restored separately: ftp.example.org is none of the three
  // lines just written to the history, yet it comes back as the current text.
  EXPECT_EQ(window.Combo("FTPServerEdit")->currentText(), "ftp.example.org");
  EXPECT_EQ(window.Combo("FTPPortEdit")->currentText(), "2121");
  EXPECT_EQ(window.Combo("UserIDEdit")->currentText(), "алиса");
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/A");
  EXPECT_EQ(window.Combo("ComboBox8")->currentText(), "8021");
  EXPECT_EQ(window.Items("CurrentDirEdit"), QStringList({"/A", "/b"}));
  EXPECT_EQ(window.Form->frameGeometry(), outer);
}

TEST(SavedSettings, HistoriesFollowTheCurrentDirectoryWhileTheSettingsFileStays) {
  TWindowUnderTest window;
  ASSERT_TRUE(QDir().mkdir("elsewhere"));
  // From here kHistoryFolder means a folder inside "elsewhere", which the test does not create;
  // the window has to make it before its history can be read back.
  QDir::setCurrent("elsewhere");
  window.Type("FTPServerEdit", "host");
  window.Click("connectbutton");
  ASSERT_TRUE(window.Form->close());
  EXPECT_EQ(ReadAll(kHistoryFolder + "/Серверы.txt"), "host\r\n");
  EXPECT_TRUE(QFile::exists(window.Folder.SettingsFile()));
  EXPECT_FALSE(QFile::exists("quorvel.INI"));
}

TEST(SavedSettings, AFileThatCannotBeWrittenKeepsTheWindowOpen) {
  TWindowUnderTest window;
  // A folder where the file should be: it cannot be created, whoever runs the test.
  ASSERT_TRUE(QDir().mkpath(kHistoryFolder + "/Порты.txt"));
  // close() returns false when the window refuses the close event.
  EXPECT_FALSE(window.Form->close());
  // An ASSERT, because front() on an empty list is undefined.
  ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
  const QString text = window.ErrorBoxes.Texts.front();
  EXPECT_TRUE(text.startsWith("Cannot create file \"" +
                              QDir::current().absoluteFilePath(kHistoryFolder + "/Порты.txt") + "\". "))
      << text.toStdString();
  EXPECT_TRUE(window.Form->isVisible());
  // It stopped there: the settings file was not written.
  EXPECT_FALSE(QFile::exists(window.Folder.SettingsFile()));
}

TEST(SavedSettings, AFileThatCannotBeReadStopsTheStartButTheWindowOpens) {
  TWindowUnderTest window;
  ASSERT_TRUE(window.Form->close());
  // This file is readable and holds one item, yet UserIDEdit must come up empty: the start stops
  // at the servers file before the item is loaded.
  WriteAll(kHistoryFolder + "/Логины.txt", "later\r\n");
  // The file has to go first, since mkpath cannot make a directory where a file of that name
  // stands.
  QFile::remove(kHistoryFolder + "/Серверы.txt");
  ASSERT_TRUE(QDir().mkpath(kHistoryFolder + "/Серверы.txt"));
  window.Restart();
  ASSERT_EQ(window.ErrorBoxes.Texts.size(), 1);
  EXPECT_TRUE(window.ErrorBoxes.Texts.front().startsWith("Cannot open file \""))
      << window.ErrorBoxes.Texts.front().toStdString();
  EXPECT_TRUE(window.Form->isVisible());
  EXPECT_TRUE(window.Items("UserIDEdit").isEmpty());
}

TEST(Tray, MinimiseHidesToTheTrayAndADoubleClickRestores) {
  // The first argument stands for a start with a command-line argument, the second for a tray
  // being available.
  TWindowUnderTest window(false, true);
  window.Click("tracecheckbox");  // the user hides the connection-process list
  window.Form->showMinimized();
  // The hiding may come only with later events, so this runs the event loop until it happens or
  // the wait times out.
  QTRY_VERIFY(!window.Form->isVisible());
  EXPECT_TRUE(window.Form->TrayIconShown());

  window.Form->TrayIconNotify(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(window.Form->isVisible());
  EXPECT_FALSE(window.Form->isMinimized());
  EXPECT_FALSE(window.Form->TrayIconShown());
  // Restoring must not show everything again: the list the user hid stays hidden, while the
  // directory list returns.
  EXPECT_FALSE(window.Combo("DebugListBox")->isVisible());
  EXPECT_TRUE(window.Find<QListView>("DirectoryListBox")->isVisible());

  window.Form->N4Click();
  EXPECT_TRUE(window.Form->isMaximized());
  window.Form->N3Click();
  EXPECT_FALSE(window.Form->isMaximized());
  window.Form->N3Click();  // already normal: nothing
  EXPECT_TRUE(window.Form->isVisible());
  window.Form->N2Click();
  EXPECT_TRUE(window.Form->isMinimized());
  EXPECT_FALSE(window.Form->TrayIconShown());
  EXPECT_EQ(window.Form->traymenu().actions().size(), 3);
  EXPECT_EQ(window.Form->traymenu().actions()[1]->text(), "Нормальное окно");
}

TEST(Tray, WithoutATrayMinimisingLeavesTheWindowReachable) {
  TWindowUnderTest window(false, false);
  window.Form->showMinimized();
  EXPECT_TRUE(window.Form->isMinimized());
  // Qt counts a minimised window as visible, so this tells minimised from hidden; hidden with no
  // tray icon, the window could not be brought back.
  EXPECT_TRUE(window.Form->isVisible());
  EXPECT_FALSE(window.Form->TrayIconShown());
}

TEST(Tray, AStartWithAnArgumentHidesAtTheFirstActivationOnly) {
  TWindowUnderTest window(true, true);
  window.Form->activateWindow();
  QTRY_VERIFY(window.Form->TrayIconShown());
  EXPECT_FALSE(window.Form->isVisible());
  window.Form->TrayIconNotify(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.Form.get()));
  // A second hide would arrive with the events of the new activation. Without this pause the
  // checks below could pass before it happened.
  QTest::qWait(50);
  EXPECT_TRUE(window.Form->isVisible());
  EXPECT_FALSE(window.Form->TrayIconShown());

  // With the same argument but no tray, the first activation minimises the window instead of
  // hiding it.
  TWindowUnderTest noTray(true, false);
  noTray.Form->activateWindow();
  QTRY_VERIFY(noTray.Form->isMinimized());
}

}  // namespace
