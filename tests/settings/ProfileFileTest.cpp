/*
 * Checks TTamselIniFile against real files: a test writes bytes with WriteFile, works through the
 * class, and then compares either the values read or the whole file. Whole-file comparison is what
 * shows that comments, foreign sections, line ends and the order of lines survive a change. The
 * later tests cover how the settings file's name and folder follow from the program's path.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <limits>

#include "SettingsFiles.h"
#include "TamselIniFile.h"

namespace {

class SettingsFileTest : public testing::Test {
 protected:
  QString IniPath() const { return folder_.filePath("quorvel.INI"); }
  // Takes the program's path without an extension; the settings file that comes of it is the one
  // IniPath names, so tests can reach the same bytes directly.
  TTamselIniFile Ini() const { return TTamselIniFile(folder_.filePath("quorvel")); }

  QTemporaryDir folder_;
};

// A file written by hand, with a key outside any section, comments, blanks around names and values,
// sections and keys in other letter cases, a repeated key and a foreign section.
const QByteArray kHandWritten =
    "Server=outside any section\n"
    "; written by hand\n"
    "[Settings]\n"
    "  server  =  ftp.example.org  \n"
    "USER ID=anna\n"
    "user id=second spelling\n"
    "Directory=/pub/файлы\n"
    "\n"
    "[ Other ]\n"
    "Server=other.example.org\n";

TEST_F(SettingsFileTest, ReadsSectionsAndKeysWithoutRegardToLetterCase) {
  WriteFile(IniPath(), kHandWritten);
  // Of the two "user id" lines the first wins, giving anna. The Server line above the first header
  // belongs to no section, and "[ Other ]" is found as "other" because the blanks inside the
  // brackets do not count.
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"SETTINGS", "Server", "ftp.example.org"},
      {"settings", "User ID", "anna"},
      {"SETTINGS", "Directory", "/pub/файлы"},
      {"other", "SERVER", "other.example.org"},
      {"SETTINGS", "Port", ""},
      {"FORM", "Server", ""},
  };
  const TTamselIniFile ini = Ini();
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadSetting(c.section, c.key), QString::fromUtf8(c.expected)) << c.section << "/" << c.key;
  }
}

TEST_F(SettingsFileTest, ReadsIntegersInDecimalAndHexadecimalAndAnythingElseAsZero) {
  const struct {
    const char* value;
    // A number outside int gives 0 instead of wrapping: 2147483648 is one above the largest int. A
    // sign goes with decimal only, so -0x10 is 0, and digits of other scripts are not digits here.
    int expected;
  } cases[] = {
      {"120", 120},
      {" -35 ", -35},
      {"+7", 7},
      {"0x1F", 31},
      {"0X7fffffff", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"2147483648", 0},
      {"0x100000000", 0},
      {"12abc", 0},
      {"abc", 0},
      {"0x", 0},
      {"0x1G", 0},
      {"-0x10", 0},
      {"", 0},
      {"1 2", 0},
      {"٣", 0},
  };
  // One object reads every rewritten file, so a value remembered from an earlier pass would fail
  // the next case.
  const TTamselIniFile ini = Ini();
  for (const auto& c : cases) {
    WriteFile(IniPath(), QByteArray("[FORM]\r\nTop=") + c.value + "\r\n");
    EXPECT_EQ(ini.ReadSettingInt("FORM", "Top"), c.expected) << '"' << c.value << '"';
  }
  EXPECT_EQ(ini.ReadSettingInt("FORM", "Left"), 0);
}

TEST_F(SettingsFileTest, AbsentFileGivesDefaultsAndReadingDoesNotCreateIt) {
  const TTamselIniFile ini = Ini();
  EXPECT_EQ(ini.ReadSetting("SETTINGS", "Server"), QString());
  EXPECT_EQ(ini.ReadSettingInt("FORM", "Top"), 0);
  EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(SettingsFileTest, WritingChangesOnlyTheKeyAndKeepsEveryOtherLine) {
  WriteFile(IniPath(),
            "; keep this comment\r\n"
            "[form]\r\n"
            "top=5\r\n"
            "stray line without equals\r\n"
            "\r\n"
            "[Foreign]\r\n"
            "Key = kept   as is\r\n");
  const TTamselIniFile ini = Ini();
  // "top=5" is replaced where it stands and takes the caller's spelling, while the header stays
  // "[form]". Left is new, so it goes after the section's last line that is not blank, with 0x1F
  // written as 31. SETTINGS does not exist and is added at the end. New lines end in CRLF like the
  // rest of the file.
  ASSERT_TRUE(ini.WriteSettingInt("FORM", "Top", -20));
  ASSERT_TRUE(ini.WriteSettingInt("FORM", "Left", 0x1F));
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "User ID", "анна"));
  EXPECT_EQ(ReadFile(IniPath()),
            "; keep this comment\r\n"
            "[form]\r\n"
            "Top=-20\r\n"
            "stray line without equals\r\n"
            "Left=31\r\n"
            "\r\n"
            "[Foreign]\r\n"
            "Key = kept   as is\r\n"
            "[SETTINGS]\r\n"
            "User ID=анна\r\n");
  EXPECT_EQ(ini.ReadSetting("settings", "user id"), QString::fromUtf8("анна"));
}

TEST_F(SettingsFileTest, DeletingAKeyRemovesEveryLineOfItInItsSectionAndNothingElse) {
  WriteFile(IniPath(), kHandWritten);
  const TTamselIniFile ini = Ini();
  // Both spellings have to go: with only "USER ID=anna" removed, the next read would bring up
  // "second spelling".
  ASSERT_TRUE(ini.DeleteSetting("SETTINGS", "user id"));
  EXPECT_EQ(ReadFile(IniPath()),
            "Server=outside any section\n"
            "; written by hand\n"
            "[Settings]\n"
            "  server  =  ftp.example.org  \n"
            "Directory=/pub/файлы\n"
            "\n"
            "[ Other ]\n"
            "Server=other.example.org\n");
  EXPECT_EQ(ini.ReadSetting("SETTINGS", "User ID"), QString());

  // A key that is not there leaves the file as it is; a file that is not there is not created.
  const QByteArray before = ReadFile(IniPath());
  ASSERT_TRUE(ini.DeleteSetting("SETTINGS", "Password"));
  ASSERT_TRUE(ini.DeleteSetting("Absent", "Server"));
  EXPECT_EQ(ReadFile(IniPath()), before);
  // Deleting from an absent file counts as success, since the key is not there afterwards either.
  ASSERT_TRUE(QFile::remove(IniPath()));
  ASSERT_TRUE(ini.DeleteSetting("SETTINGS", "Server"));
  EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(SettingsFileTest, NewFileAndAFileWithoutFinalLineEnd) {
  const TTamselIniFile ini = Ini();
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "Server", "a"));
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "Port", "21"));
  // A new file gets plain LF line ends; CRLF is used only where the file already has it.
  EXPECT_EQ(ReadFile(IniPath()), "[SETTINGS]\nServer=a\nPort=21\n");

  // The last line must be ended before a key is added, or the result would be "Server=aPort=21".
  WriteFile(IniPath(), "[SETTINGS]\nServer=a");
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "Port", "21"));
  EXPECT_EQ(ReadFile(IniPath()), "[SETTINGS]\nServer=a\nPort=21\n");
}

TEST_F(SettingsFileTest, ValueIsReadBackAtMost2047CharactersLong) {
  const TTamselIniFile ini = Ini();
  // The limit counts characters, not bytes: ж takes two bytes in UTF-8, so a limit of 2047 bytes
  // would return only about half as many letters.
  const QString longValue = QString(3000, u'ж');
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "Directory", longValue));
  EXPECT_EQ(ini.ReadSetting("SETTINGS", "Directory"), longValue.left(2047));
  const QString exact = QString(2047, u'x');
  ASSERT_TRUE(ini.WriteSetting("SETTINGS", "Directory", exact));
  EXPECT_EQ(ini.ReadSetting("SETTINGS", "Directory"), exact);
}

TEST_F(SettingsFileTest, FileNameReplacesOnlyTheFileNamesOwnExtension) {
  const struct {
    const char* program;
    const char* settings;
  } cases[] = {
      {"quorvel", "quorvel.INI"},
      {"quorvel.exe", "quorvel.INI"},
      {"v4.0/quorvel", "v4.0/quorvel.INI"},
      {"v4.0/quorvel.bin", "v4.0/quorvel.INI"},
  };
  // The folder has to exist, or the settings would go to the user's configuration folder, as in
  // the next test. Its dot is the point of the case: cutting "v4.0/quorvel" at the last dot of the
  // whole path would give "v4.INI".
  ASSERT_TRUE(QDir(folder_.path()).mkdir("v4.0"));
  for (const auto& c : cases) {
    EXPECT_EQ(TTamselIniFile(folder_.filePath(c.program)).SettingsFileName(), folder_.filePath(c.settings));
  }
}

TEST_F(SettingsFileTest, ProgramInAFolderItCannotWriteKeepsItsSettingsInTheUsersConfigurationFolder) {
  const QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", folder_.filePath("config").toLocal8Bit());
  // A folder that does not exist cannot be written to by any user, root included.
  const TTamselIniFile ini(folder_.filePath("absent/quorvel"));
  const QString fileName = ini.SettingsFileName();
  EXPECT_EQ(fileName, folder_.filePath("config/Quorvel/quorvel.INI"));
  EXPECT_TRUE(ini.WriteSetting("SETTINGS", "Server", "s"));
  EXPECT_EQ(ReadFile(fileName), "[SETTINGS]\nServer=s\n");
  EXPECT_EQ(ini.ReadSetting("SETTINGS", "Server"), "s");
  // Null means the variable was not set, which is different from set but empty. The environment is
  // shared by the whole process, so later tests would see the change.
  if (savedConfigHome.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", savedConfigHome);
  }
}

}  // namespace
