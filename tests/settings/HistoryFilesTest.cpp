/*
 * Puts raw bytes into files of a temporary folder and checks the lists LoadItemList makes of them,
 * then the bytes SaveItemList writes for given lists. The failure test compares the whole
 * exception text, which Message builds with the system's own wording for an errno value.
 */
#include "HistoryFiles.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "SettingsFiles.h"

namespace {

// The two-argument arg fills %1 and %2 in one pass, so a "%2" inside the path would stay as it is.
QString Message(const char* format, const QString& path, int error) {
  return QString::fromLatin1(format).arg(path, qt_error_string(error));
}

class HistoryFilesTest : public testing::Test {
 protected:
  QTemporaryDir folder_;
};

TEST_F(HistoryFilesTest, LoadsOneItemPerLine) {
  const struct {
    QByteArray content;
    // A line end closes an item: "\r\n" gives one empty item, "a\r\n\r\nb" gives three, and the
    // last needs no line end.
    QStringList items;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {" spaced \r\nСерверы\r\n", {" spaced ", QString::fromUtf8("Серверы")}},
  };
  const QString path = folder_.filePath("list.txt");
  for (const auto& c : cases) {
    WriteFile(path, c.content);
    EXPECT_EQ(LoadItemList(path), c.items) << c.content.toStdString();
  }
}

TEST_F(HistoryFilesTest, MissingFileGivesAnEmptyList) {
  EXPECT_TRUE(LoadItemList(folder_.filePath("absent.txt")).isEmpty());
}

TEST_F(HistoryFilesTest, SavesEveryItemWithCrLfAndReplacesTheWholeFile) {
  const QString path = folder_.filePath("list.txt");
  WriteFile(path, "an older and much longer content\r\n");
  SaveItemList(path, {"ftp.example.org", "", QString::fromUtf8("сервер")});
  EXPECT_EQ(ReadFile(path), QByteArray("ftp.example.org\r\n\r\nсервер\r\n"));
  SaveItemList(path, {});
  EXPECT_EQ(ReadFile(path), QByteArray());
}

TEST_F(HistoryFilesTest, FailuresNameTheFullPathAndTheSystemsReason) {
  const QString savedCurrent = QDir::currentPath();
  // The names passed below are relative, yet the messages must hold the full path.
  ASSERT_TRUE(QDir::setCurrent(folder_.path()));
  // A folder in place of a file, and a file in place of a folder, fail even for root, which
  // missing permissions would not.
  ASSERT_TRUE(QDir().mkdir("list.txt"));
  WriteFile("Данные", "a file where the folder should be");

  try {
    LoadItemList("list.txt");
    ADD_FAILURE() << "a folder read as a history file";
  } catch (const EHistoryFileError& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()),
              Message("Cannot open file \"%1\". %2", folder_.filePath("list.txt"), EISDIR));
  }
  try {
    SaveItemList("Данные/Серверы.txt", {"a"});
    ADD_FAILURE() << "a history file written under a plain file";
  } catch (const EHistoryFileError& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()),
              Message("Cannot create file \"%1\". %2", folder_.filePath("Данные/Серверы.txt"), ENOTDIR));
  }
  QDir::setCurrent(savedCurrent);
}

}  // namespace
