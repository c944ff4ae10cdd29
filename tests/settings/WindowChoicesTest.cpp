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
    bool keepTimes;
  } cases[] = {
      {"", true, true},
      {"[SETTINGS]\nServer=x\n", true, true},
      {"[SETTINGS]\nHiddenFiles=0\nKeepTimes=0\n", false, false},
      {"[settings]\nhiddenfiles = 0x0 \nKEEPTIMES=1\n", false, true},
      {"[SETTINGS]\nHiddenFiles=2\nKeepTimes=\n", true, true},
      // A value that cannot be read leaves the choice as it is without one.
      {"[SETTINGS]\nHiddenFiles=no\nKeepTimes=off\n", true, true},
      {"[FORM]\nHiddenFiles=0\nKeepTimes=0\n", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    WriteFile(IniPath(), c.file);
    EXPECT_EQ(ReadHiddenFilesShown(Ini()), c.hiddenFilesShown);
    EXPECT_EQ(ReadKeepTimes(Ini()), c.keepTimes);
  }
}

TEST_F(WindowChoicesTest, TheHiddenFilesChoiceIsWrittenBesideTheOtherKeys) {
  WriteFile(IniPath(), "[SETTINGS]\nServer=ftp.example.org\nKeepTimes=0\n");
  SaveHiddenFilesShown(Ini(), false);
  EXPECT_FALSE(ReadHiddenFilesShown(Ini()));
  SaveHiddenFilesShown(Ini(), true);
  EXPECT_TRUE(ReadHiddenFilesShown(Ini()));
  EXPECT_EQ(Ini().ReadSetting("SETTINGS", "Server"), "ftp.example.org");
  EXPECT_FALSE(ReadKeepTimes(Ini()));
}

}  // namespace
