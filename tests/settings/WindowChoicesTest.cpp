// The window's choices in "SETTINGS": on unless the file says 0, and the hidden files' choice written
// back beside what the file holds.

#include "WindowChoices.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "SettingsFiles.h"

namespace {

class WindowChoicesTest : public testing::Test {
 protected:
  QString IniPath() const { return folder_.filePath("quorvel.INI"); }
  TTamselIniFile Ini() const { return TTamselIniFile(folder_.filePath("quorvel")); }

  QTemporaryDir folder_;
};

TEST_F(WindowChoicesTest, AreOnUnlessTheFileSaysZero) {
  const struct {
    QByteArray file;
    bool hiddenFilesShown;
  } cases[] = {
      {"", true},
      {"[SETTINGS]\nServer=x\n", true},
      {"[SETTINGS]\nHiddenFiles=0\n", false},
      {"[settings]\nhiddenfiles = 0x0 \n", false},
      {"[SETTINGS]\nHiddenFiles=2\n", true},
      // A value that cannot be read leaves the choice as it is without one.
      {"[SETTINGS]\nHiddenFiles=no\n", true},
      {"[FORM]\nHiddenFiles=0\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    WriteFile(IniPath(), c.file);
    EXPECT_EQ(ReadHiddenFilesShown(Ini()), c.hiddenFilesShown);
  }
}

TEST_F(WindowChoicesTest, TheHiddenFilesChoiceIsWrittenBesideTheOtherKeys) {
  WriteFile(IniPath(), "[SETTINGS]\nServer=ftp.example.org\n");
  SaveHiddenFilesShown(Ini(), false);
  EXPECT_FALSE(ReadHiddenFilesShown(Ini()));
  SaveHiddenFilesShown(Ini(), true);
  EXPECT_TRUE(ReadHiddenFilesShown(Ini()));
  EXPECT_EQ(Ini().ReadSetting("SETTINGS", "Server"), "ftp.example.org");
}

}  // namespace
