// Reading listing lines: real lines of the servers the client meets, and the edge cases of the rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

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
    Servers, ListingLine,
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
        LineCase{"SymbolicLinkIsNamedBeforeTheArrow", "lrwxrwxrwx 1 user group 7 Dec 17 03:00 link -> target",
                 false, "link"},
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

// The forms real servers send where the fields before the name are not the usual eight: the name is what
// follows the date.
INSTANTIATE_TEST_SUITE_P(
    Forms, ListingLine,
    ::testing::Values(
        LineCase{"NoGroup", "dr-xr-xr-x   2 root                  512 Apr  8  1994 Old reports", true,
                 "Old reports"},
        LineCase{"OwnerWithASpace", "-rw-r--r--   1 group domain user 531 Jan 29 03:26 notes.txt", false,
                 "notes.txt"},
        LineCase{"IsoDateAndTime", "-rw-r--r--   1 user group 531 2005-06-07 21:22 backup 2005.tar", false,
                 "backup 2005.tar"},
        LineCase{"MonthDayAndTime", "-rw-r--r--   1 user group 531 09-26 13:45 a b.txt", false, "a b.txt"},
        LineCase{"MonthDayAndYear", "-rw-r--r--   1 root  other  531 09-26 2000 notes file", false,
                 "notes file"},
        // A date that has its year leaves a year-like first word to the name.
        LineCase{"FullDateBeforeAYearLikeName", "-rw-r--r--   1 user group 531 2005-06-07 2008 report", false,
                 "2008 report"},
        LineCase{"SlashedDate", "-rw-r--r--   1 user group 2235 1999/10/12 17:12 x y", false, "x y"},
        LineCase{"DayFirstNumericDate", "-rw-r--r--   1 user group 2235 24-04-2003 17:12 x y", false, "x y"},
        LineCase{"DottedDateWithoutTime", "drwxr-xr-x   2 user group 96 2004.07.15   x y", true, "x y"},
        LineCase{"MonthNameInNumericDate", "-rw-r--r--   1 user group 4512 01-jun-99 x y", false, "x y"},
        LineCase{"YearWithAComma", "-rw-r--r--   1 user group 9 Oct 08, 2002 09:47 file name", false,
                 "file name"},
        LineCase{"GermanDayFirstWithTime", "-rw-r--r--   1 user group 2235 26. Juli, 20:10 name", false,
                 "name"},
        LineCase{"GermanDayFirstWithYear", "-rw-r--r--   1 user group 2235 2.   Okt.  2003 name", false,
                 "name"},
        LineCase{"GermanUmlautInUtf8", "-rw-r--r--   1 user group 2235 3. März 2003 name", false, "name"},
        LineCase{"GermanUmlautInLatin1", "-rw-r--r--   1 user group 2235 3. M\xe4r 2003 name", false, "name"},
        LineCase{"RussianMonthFirst", "drwxr-xr-x   2 user group 4096 дек 17 10:00 name", true, "name"},
        LineCase{"RussianDayFirst", "drwxr-xr-x   2 user group 4096 17 дек  2025 name", true, "name"},
        LineCase{"RussianFullGenitive", "-rw-r--r--   1 user group 4096 17 декабря 2025 name", false, "name"},
        LineCase{"FullEnglishMonth", "-rw-r--r--   1 user group 4096 September 3 2001 name", false, "name"},
        LineCase{"TimeWithSeconds", "-rw-r--r--   1 user group 4096 Dec 17 10:00:59 name", false, "name"},
        LineCase{"SizeRunTogetherWithGroup", "-r-xr-xr-x longowner longgroup123456 Feb 12 17:20 name", false,
                 "name"},
        LineCase{"NoOwnerAndGroup", "-r--r--r-- 0125039 12 Nov 11 2005 name", false, "name"},
        LineCase{"NetWareDirectory", "d [R----F--] supervisor            512       Jan 16 18:53    name",
                 true, "name"},
        LineCase{"NetWareFile", "- [RWCEAFMS] rhesus             214059       Oct 20 15:27    a file.txt",
                 false, "a file.txt"},
        LineCase{"AclMarkAfterTheMode", "-rw-r--r--+  1 user group 5 Dec 17 03:00 acl file", false,
                 "acl file"},
        // Owners and groups that look like a date part do not end the search early; the first date after a
        // size wins, so a name that holds a date keeps it.
        LineCase{"OwnerNamedLikeAMonth", "-rw-r--r-- 1 jan dec 5 Dec 17 03:00 Nov 11 2005 x", false,
                 "Nov 11 2005 x"},
        LineCase{"SizeThatCouldBeADay", "-rw-r--r-- 1 1001 1001 17 Dec 17 2019 17 Dec 2019", false,
                 "17 Dec 2019"},
        // DOS lines as before: sizes with thousands separators and four-digit years.
        LineCase{"DosSizeWithSeparator", "04-27-2000  09:09PM                9,730 big file.txt", false,
                 "big file.txt"},
        LineCase{"DosFourDigitYear", "10-23-2001  03:25PM       <DIR>          Program Files", true,
                 "Program Files"},
        // No date in a known form: eight fields go, as always.
        LineCase{"UnknownDateFormFallsBackToCounting", "-rw-r--r-- 1 u g 5 Xyz 17 03:00 name", false, "name"},
        LineCase{"DateAtTheEndGivesAnEmptyName", "-rw-r--r-- 1 u g 5 Dec 17 03:00", false, ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ListingLineLink, NamesTheLinkAndKeepsItsTarget) {
  const TListingEntry entry =
      ParseListingLine("lrwxrwxrwx    1 0        0              11 Dec 17 03:00 my link -> ../some dir");
  EXPECT_TRUE(entry.IsLink);
  EXPECT_FALSE(entry.IsDirectory);
  EXPECT_EQ(entry.Name, "my link");
  EXPECT_EQ(entry.LinkTarget, "../some dir");

  // A server that shows no target: the whole name is the link's.
  EXPECT_EQ(ParseListingLine("lrwxrwxrwx 1 u g 11 Dec 17 03:00 bare").Name, "bare");
  // Only a Unix link has a target; an arrow elsewhere belongs to the name.
  const TListingEntry file = ParseListingLine("-rw-r--r-- 1 u g 5 Dec 17 03:00 a -> b");
  EXPECT_FALSE(file.IsLink);
  EXPECT_EQ(file.Name, "a -> b");
}

// The size a walk over a tree reports before the file arrives; -1 where the line gives none.
TEST(ListingLineSize, IsTheNumberBeforeTheDate) {
  const std::pair<std::string, int64_t> cases[] = {
      {"-rw-r--r--    1 1001     1001      1048576 Dec 17 03:00 rand1m.bin", 1048576},
      {"-rw-r--r-- 1 u g 0 Dec 17 03:00 empty", 0},
      {"-rw-r--r-- 1 u g 5000000000 2005-06-07 21:22 big", 5000000000},
      {"-r-xr-xr-x longowner longgroup123456 Feb 12 17:20 name", 123456},
      {"-rw-r--r-- 1 u g 99999999999999999999999 Dec 17 03:00 overflow", -1},
      {"12-17-26  03:00AM                 1234 dos.txt", -1},
      {"-rw-r--r-- 1 u g 5 Xyz 17 03:00 unknown date", -1},
  };
  for (const auto& [line, size] : cases) {
    EXPECT_EQ(ParseListingLine(line).Size, size) << line;
  }
}

struct MonthCase {
  const char* name;
  std::string month;
};

class RussianMonth : public ::testing::TestWithParam<MonthCase> {};

// Servers in a Russian locale write the month in UTF-8 or in a legacy code page; the name after it is
// handed back as the very bytes the server sent, in either order of day and month.
TEST_P(RussianMonth, IsFoundAndTheNameKeepsItsBytes) {
  const std::string cp1251Name = "\xce\xf2\xf7\xb8\xf2 \xe7\xe0 \xe3\xee\xe4.txt";  // "Отчёт за год.txt"
  const std::string monthFirst =
      "-rw-r--r--   1 user group 4096 " + GetParam().month + " 17 10:00 " + cp1251Name;
  EXPECT_EQ(ParseListingLine(monthFirst).Name, cp1251Name);
  const std::string dayFirst =
      "-rw-r--r--   1 user group 4096 17 " + GetParam().month + "  2025 Отчёт за год";
  EXPECT_EQ(ParseListingLine(dayFirst).Name, "Отчёт за год");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RussianMonth,
    ::testing::Values(MonthCase{"Utf8Jan", "янв"}, MonthCase{"Utf8Feb", "фев"}, MonthCase{"Utf8Mar", "мар"},
                      MonthCase{"Utf8Apr", "апр"}, MonthCase{"Utf8MayNominative", "май"},
                      MonthCase{"Utf8MayGenitive", "мая"}, MonthCase{"Utf8Jun", "июн"},
                      MonthCase{"Utf8Jul", "июл"}, MonthCase{"Utf8Aug", "авг"}, MonthCase{"Utf8Sep", "сен"},
                      MonthCase{"Utf8Oct", "окт"}, MonthCase{"Utf8Nov", "ноя"}, MonthCase{"Utf8Dec", "дек"},
                      MonthCase{"Utf8WithDot", "сент."}, MonthCase{"Utf8Capitals", "ДЕК"},
                      MonthCase{"Utf8FullName", "декабря"}, MonthCase{"Cp1251Dec", "\xe4\xe5\xea"},
                      MonthCase{"Cp1251Capitals", "\xc4\xc5\xca"}, MonthCase{"Cp1251May", "\xec\xe0\xff"},
                      MonthCase{"Cp1251WithDot", "\xf1\xe5\xed."},
                      MonthCase{"Cp1251FullName", "\xe4\xe5\xea\xe0\xe1\xf0\xff"},
                      MonthCase{"Koi8Dec", "\xc4\xc5\xcb"}, MonthCase{"Koi8Capitals", "\xe4\xe5\xeb"},
                      MonthCase{"Koi8Jul", "\xc9\xc0\xcc"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(ListingLineMode, RecognisesOnlyAFullUnixMode) {
  EXPECT_TRUE(StartsWithUnixMode("-rw-r--r-- 1"));
  EXPECT_TRUE(StartsWithUnixMode("srwsr-sr-T"));
  EXPECT_FALSE(StartsWithUnixMode("-rw-r--r-"));
  EXPECT_FALSE(StartsWithUnixMode("total 12345"));
  EXPECT_FALSE(StartsWithUnixMode("12-17-26  03:00AM"));
}

}  // namespace
