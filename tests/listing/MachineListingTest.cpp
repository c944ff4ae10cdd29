// Reading MLSD lines: real lines of the servers that offer them, the facts each server words its own
// way, and lines that name nothing readable.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "MachineListing.h"

namespace {

// 2026-12-17 03:00:00 UTC.
constexpr int64_t kDecember17 = 1797476400;

// One line with the entry it must give. Fields the line says nothing about are part of the
// expectation too, as the test compares them as well.
struct MachineLineCase {
  const char* name;
  std::string line;
  TListingEntry expected;
};

// Builds an expected entry from the facts of a line. A size of -1 and an empty time or mode stand
// for facts that are missing or were dropped. IsLink and LinkTarget are left at their defaults;
// Link sets them.
TListingEntry Entry(std::string name, bool isDirectory, int64_t size, std::optional<int64_t> time,
                    std::optional<uint32_t> mode, std::string permissions = "", std::string unique = "") {
  TListingEntry entry;
  entry.Name = std::move(name);
  entry.IsDirectory = isDirectory;
  entry.Size = size;
  entry.ModifiedTime = time;
  entry.Mode = mode;
  entry.Permissions = std::move(permissions);
  entry.Unique = std::move(unique);
  return entry;
}

// For lines whose only fact is the type, so size, time and mode are all absent. An empty target
// means the server named none.
TListingEntry Link(std::string name, std::string target) {
  TListingEntry entry = Entry(std::move(name), false, -1, std::nullopt, std::nullopt);
  entry.IsLink = true;
  entry.LinkTarget = std::move(target);
  return entry;
}

class MachineLine : public ::testing::TestWithParam<MachineLineCase> {};

TEST_P(MachineLine, GivesTheEntryWithItsFacts) {
  const TMachineListingLine read = ReadMachineListingLine(GetParam().line);
  // Must be ASSERT, not EXPECT: the entry is dereferenced below, and going on with an empty one
  // would be undefined. The message shows the reason the reader gave.
  ASSERT_TRUE(read.Entry) << read.Unreadable;
  // An entry and a reason exclude each other; SkippedMachineLine checks the opposite side.
  EXPECT_EQ(read.Unreadable, "");
  const TListingEntry& entry = *read.Entry;
  const TListingEntry& expected = GetParam().expected;
  EXPECT_EQ(entry.Name, expected.Name);
  EXPECT_EQ(entry.IsDirectory, expected.IsDirectory);
  EXPECT_EQ(entry.IsLink, expected.IsLink);
  EXPECT_EQ(entry.LinkTarget, expected.LinkTarget);
  EXPECT_EQ(entry.Size, expected.Size);
  EXPECT_EQ(entry.ModifiedTime, expected.ModifiedTime);
  EXPECT_EQ(entry.Mode, expected.Mode);
  EXPECT_EQ(entry.Permissions, expected.Permissions);
  EXPECT_EQ(entry.Unique, expected.Unique);
  // The modify fact is already converted into ModifiedTime, so no date text is left over for
  // ListingDateTime to read.
  EXPECT_EQ(entry.DateText, "");
}

// A type value may itself hold "=", as in OS.unix=slink, so a fact's name ends at its first "=".
// Mode 0104755 loses its file type bits and keeps 04755, set-user-ID bit included. Second 60 runs
// over: 2024-02-29 23:59:60 gives 1709251200, which is midnight of March 1st. Strings with a NUL
// carry an explicit length, since the constructor would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Servers, MachineLine,
    ::testing::Values(
        MachineLineCase{"Proftpd",
                        "modify=20261217030000;perm=adfr;size=12;type=file;unique=fd01U2;UNIX.group=0;"
                        "UNIX.mode=0644;UNIX.owner=0; a.txt",
                        Entry("a.txt", false, 12, kDecember17, 0644, "adfr", "fd01U2")},
        MachineLineCase{"ProftpdLink",
                        "modify=20261217030000;perm=adfr;size=3;type=OS.unix=symlink;unique=fd01U3;"
                        "UNIX.mode=0777; tosub",
                        [] {
                          // Link would expect no size, time or mode, but this line has them all,
                          // so the entry is built with Entry and then marked. The word symlink
                          // brings no target, so LinkTarget stays empty.
                          TListingEntry entry = Entry("tosub", false, 3, kDecember17, 0777, "adfr", "fd01U3");
                          entry.IsLink = true;
                          return entry;
                        }()},
        MachineLineCase{"PureFtpd",
                        "type=file;size=12;modify=20261217030000;UNIX.mode=0644;UNIX.uid=1000;UNIX.gid=1000;"
                        "unique=803g1a2b; a.txt",
                        Entry("a.txt", false, 12, kDecember17, 0644, "", "803g1a2b")},
        MachineLineCase{"Pyftpdlib",
                        "type=file;size=12;perm=r;modify=20261217030000;unix.mode=0644;unique=8012; a.txt",
                        Entry("a.txt", false, 12, kDecember17, 0644, "r", "8012")},
        MachineLineCase{"PyftpdlibDirectory",
                        "type=dir;size=4096;perm=el;modify=20261217030000;unix.mode=0755;unique=801e33; sub",
                        Entry("sub", true, 4096, kDecember17, 0755, "el", "801e33")},
        MachineLineCase{"FactsInAnyCase", "TYPE=DIR;Size=0;MODIFY=20261217030000.123; Pub",
                        Entry("Pub", true, 0, kDecember17, std::nullopt)},
        MachineLineCase{"SlinkWithTarget", "type=OS.unix=slink:/srv/data; data", Link("data", "/srv/data")},
        MachineLineCase{"SlinkWithoutTarget", "Type=os.UNIX=SLINK; data", Link("data", "")},
        // The name is every byte after the first blank: blanks, a "/" and a NUL stay for CheckEntryName.
        MachineLineCase{"NameKeepsItsBlanks", "type=file;size=1;  two  blanks ",
                        Entry(" two  blanks ", false, 1, std::nullopt, std::nullopt)},
        MachineLineCase{"NameWithSlashKeptRaw", "type=file; ../escape",
                        Entry("../escape", false, -1, std::nullopt, std::nullopt)},
        MachineLineCase{"NameWithNulKeptRaw", std::string("type=file; nul\0byte", 19),
                        Entry(std::string("nul\0byte", 8), false, -1, std::nullopt, std::nullopt)},
        MachineLineCase{"EmptyNameKept", "type=file; ", Entry("", false, -1, std::nullopt, std::nullopt)},
        // Facts that do not read are dropped, the entry stays: sizd, negative or huge sizes, times that are
        // no dates, modes that are not octal, facts without "=".
        MachineLineCase{"BadFactsDropped",
                        "type=file;sizd=4096;size=-1;modify=20261331030000;UNIX.mode=0999;odd;=x;perm; f",
                        Entry("f", false, -1, std::nullopt, std::nullopt)},
        MachineLineCase{"SizeBeyond64Bits", "type=file;size=99999999999999999999; f",
                        Entry("f", false, -1, std::nullopt, std::nullopt)},
        MachineLineCase{"ModeBeyond32Bits", "type=file;UNIX.mode=7777777777777777; f",
                        Entry("f", false, -1, std::nullopt, std::nullopt)},
        MachineLineCase{"LargestSize", "type=file;size=9223372036854775807; f",
                        Entry("f", false, INT64_MAX, std::nullopt, std::nullopt)},
        MachineLineCase{"ModeKeepsOnlyPermissionBits", "type=file;UNIX.mode=0104755; f",
                        Entry("f", false, -1, std::nullopt, 04755)},
        MachineLineCase{"LeapSecondAndLeapDay", "type=file;modify=20240229235960; f",
                        Entry("f", false, -1, 1709251200, std::nullopt)}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// One line that must give no entry. The reason is compared in full, so a change to the wording of
// a report has to be made here too.
struct SkippedCase {
  const char* name;
  std::string line;
  std::string reason;  // empty: passed over silently
};

class SkippedMachineLine : public ::testing::TestWithParam<SkippedCase> {};

// An empty reason is a real expectation: the line for the listed directory or its parent is normal
// and must not be reported as unreadable.
TEST_P(SkippedMachineLine, GivesNoEntryAndSaysWhy) {
  const TMachineListingLine read = ReadMachineListingLine(GetParam().line);
  EXPECT_FALSE(read.Entry);
  EXPECT_EQ(read.Unreadable, GetParam().reason);
}

// A line that starts with a blank has empty facts, so it lacks a type, not a blank. Without any
// blank there is no name to show, and the report quotes the line itself. In the last case the
// escape byte and the NUL each become "?" while the printable "[2J" stays, so a report cannot
// carry control codes to a terminal.
INSTANTIATE_TEST_SUITE_P(
    Lines, SkippedMachineLine,
    ::testing::Values(
        SkippedCase{"CurrentDirectory", "type=cdir;perm=el;modify=20261217030000; /pub", ""},
        SkippedCase{"ParentDirectory", "Type=PDir; ..", ""},
        SkippedCase{"NoTypeFact", "size=12;modify=20261217030000; a.txt", "no type fact: a.txt"},
        SkippedCase{"NoFactsAtAll", " a.txt", "no type fact: a.txt"},
        SkippedCase{"NoBlank", "type=file;size=12;a.txt",
                    "no blank before the name: type=file;size=12;a.txt"},
        SkippedCase{"DeviceIsNoFileDirectoryOrLink", "type=OS.unix=chr-13/29; tty0",
                    "not a file, directory or link: tty0"},
        SkippedCase{"ControlBytesShownAsQuestionMarks", std::string("type=OS.unix=fifo; p\x1b[2J\0", 25),
                    "not a file, directory or link: p?[2J?"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(MachineListing, ReadsEveryLineWhateverEndsItAndReportsTheUnreadableOnes) {
  // Lines end here in CR LF, in LF alone, in CR alone, and the last one in nothing. The blank line
  // and the two cdir and pdir lines must leave neither an entry nor a report.
  const std::string text =
      "type=cdir;modify=20261217030000; .\r\n"
      "type=pdir;modify=20261217030000; ..\r\n"
      "type=file;size=1; one\n"
      "\r\n"
      "size=2; typeless\r"
      "type=dir; two\r\n"
      "type=file;size=3; three";
  const TDirectoryEntries read = EntriesOfMachineListing(text);
  // The size is asserted first because the indexing below would otherwise run past the end.
  ASSERT_EQ(read.Entries.size(), 3u);
  EXPECT_EQ(read.Entries[0].Name, "one");
  EXPECT_EQ(read.Entries[1].Name, "two");
  EXPECT_TRUE(read.Entries[1].IsDirectory);
  EXPECT_EQ(read.Entries[2].Name, "three");
  EXPECT_EQ(read.Entries[2].Size, 3);
  // Entries and reports are kept apart: the typeless line sits between "one" and "two" but leaves
  // no gap among the entries.
  EXPECT_EQ(read.Unreadable, (std::vector<std::string>{"no type fact: typeless"}));
}

TEST(MachineListing, ANulDoesNotHideTheEntriesAfterIt) {
  // The length of 30 counts both lines with their ends, 16 and 14 bytes. Without it the text would
  // end at the NUL and the second line would never reach the reader.
  const std::string text("type=file; a\0b\r\ntype=file; c\r\n", 30);
  const TDirectoryEntries read = EntriesOfMachineListing(text);
  ASSERT_EQ(read.Entries.size(), 2u);
  // The NUL stays inside the name, so the comparison needs a string of three bytes; a plain
  // literal would compare as "a".
  EXPECT_EQ(read.Entries[0].Name, std::string("a\0b", 3));
  EXPECT_EQ(read.Entries[1].Name, "c");
}

// Facts 100 KiB long, with a type among them or not, or with a name that is no line at all, are passed
// over with a short report, and the lines around them are read.
TEST(MachineListing, HugeFactsAreReportedShortly) {
  const std::string facts(100 * 1024, 'x');
  // Three oversized lines stand between two good ones: facts without a type, a line with no blank
  // at all, and facts that start with a valid type.
  const std::string text = "type=file; before\r\n" + facts + "=1; huge\r\n" + facts + "\r\n" + "type=file;" +
                           facts + "=2; long facts\r\ntype=file; after\r\n";
  const TDirectoryEntries read = EntriesOfMachineListing(text);
  ASSERT_EQ(read.Entries.size(), 2u);
  EXPECT_EQ(read.Entries[0].Name, "before");
  EXPECT_EQ(read.Entries[1].Name, "after");
  ASSERT_EQ(read.Unreadable.size(), 3u);
  // The count covers the facts up to the blank, the last ";" included: 102400 bytes of x and the
  // three of "=1;".
  EXPECT_EQ(read.Unreadable[0], "facts of 102403 bytes: huge");
  // With no blank the quoted text is the line, cut to 120 bytes and marked with "...", so the
  // report stays short however long the line is.
  EXPECT_EQ(read.Unreadable[1], "no blank before the name: " + std::string(120, 'x') + "...");
  // The ten bytes of "type=file;" raise the count to 102413. The valid type does not save the
  // line: it is reported and gives no entry.
  EXPECT_EQ(read.Unreadable[2], "facts of 102413 bytes: long facts");
}

// The value has to be fourteen digits, with an optional fraction that is dropped, and also a date
// and time that exist.
TEST(MachineListing, TimeValuesAreCheckedDates) {
  EXPECT_EQ(SecondsOfTimeValue("20261217030000"), kDecember17);
  EXPECT_EQ(SecondsOfTimeValue("20261217030000.5"), kDecember17);
  for (const char* bad : {"", "2026121703000", "202612170300000", "2026121703000x", "20260431030000",
                          "20261217240000", "+0261217030000", "09991217030000"}) {
    // Right length is not enough: April 31st, hour 24, a leading plus sign and the year 999 are
    // refused too.
    EXPECT_EQ(SecondsOfTimeValue(bad), std::nullopt) << bad;
  }
}

}  // namespace
