// Reading listing lines: real lines of the servers the window meets, and the edge cases of the rule.

#include <gtest/gtest.h>

#include <string>

#include "ListingLine.h"

namespace {

struct LineCase {
  const char* name;
  std::string line;
  bool isDirectory;
  std::string entryName;
};

class ListingLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, GivesTheFlagAndTheName) {
  const TListingEntry entry = ParseListingLine(GetParam().line);
  EXPECT_EQ(entry.IsDirectory, GetParam().isDirectory);
  EXPECT_EQ(entry.Name, GetParam().entryName);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ListingLine,
    ::testing::Values(
        // vsftpd lists owners and groups as numbers.
        LineCase{"VsftpdFile", "-rw-r--r--    1 1001     1001      1048576 Dec 17 03:00 rand1m.bin", false,
                 "rand1m.bin"},
        LineCase{"VsftpdDirectory", "drwxr-xr-x    2 1001     1001         4096 Dec 17 03:00 pub", true,
                 "pub"},
        LineCase{"PyftpdlibFile", "-rw-r--r--   1 root     root            5 Dec 17 03:00 hello.txt", false,
                 "hello.txt"},
        LineCase{"PyftpdlibDirectory", "drwxr-xr-x   3 root     root         4096 Dec 17 03:00 pub", true,
                 "pub"},
        LineCase{"YearInsteadOfTime", "-rw-r--r--   1 ftp ftp  10 Jan  1  2019 old.tar.gz", false,
                 "old.tar.gz"},
        LineCase{"InnerSpacesKept", "drwxr-xr-x 2 user group 4096 Dec 17 03:00 my  dir name", true,
                 "my  dir name"},
        LineCase{"LeadingSpacesOfNameDropped", "-rw-r--r-- 1 user group 5 Dec 17 03:00    spaced", false,
                 "spaced"},
        LineCase{"SymbolicLinkKeepsArrowAndTarget", "lrwxrwxrwx 1 user group 7 Dec 17 03:00 link -> target",
                 false, "link -> target"},
        LineCase{"StickyAndSetuidModes", "drwxrwxrwt 2 root root 4096 Dec 17 03:00 tmp", true, "tmp"},
        LineCase{"DosDirectory", "12-17-26  03:00AM       <DIR>          Документы", true, "Документы"},
        LineCase{"DosFile", "12-17-26  03:00AM                 1234 report 2026.txt", false,
                 "report 2026.txt"},
        LineCase{"LowerCaseDirMarkerIsNoDirectory", "12-17-26  03:00AM       <dir>          stuff", false,
                 "stuff"},
        // Lines without a Unix mode keep the old reading: an owner that starts with a digit makes a DOS line.
        LineCase{"NumericOwnerWithoutMode", "x 1 1001 1001 5 Dec 17 03:00 f", false, "1001 5 Dec 17 03:00 f"},
        LineCase{"TotalLineNamesTheCount", "total 12", false, "12"}, LineCase{"EmptyLine", "", false, ""},
        // A line without spaces keeps all of itself.
        LineCase{"ShortLine", "drwx", true, "drwx"},
        LineCase{"TrailingSpaces", "-rw-r--r-- 1 u g 5 Dec 17 03:00 ", false, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ListingLineMode, RecognisesOnlyAFullUnixMode) {
  EXPECT_TRUE(StartsWithUnixMode("-rw-r--r-- 1"));
  EXPECT_TRUE(StartsWithUnixMode("srwsr-sr-T"));
  EXPECT_FALSE(StartsWithUnixMode("-rw-r--r-"));
  EXPECT_FALSE(StartsWithUnixMode("total 12345"));
  EXPECT_FALSE(StartsWithUnixMode("12-17-26  03:00AM"));
}

}  // namespace
