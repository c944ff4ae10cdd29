// The moment a listing line's date and an MDTM reply stand for: the forms servers write, a year left
// out, and text that only looks like a date.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "IdFTP.h"
#include "ListingLine.h"
#include "ListingTime.h"
#include "UtcTime.h"

namespace {

int64_t At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // UtcSeconds gives a value that may be absent, and it is dereferenced unchecked, so At takes
  // only dates that exist. Expected failures in the tables are written as std::nullopt instead.
  return *UtcSeconds({year, month, day, hour, minute, second});
}

// 2026-12-18 01:00 UTC, the "now" of the table.
const int64_t kNow = At(2026, 12, 18, 1, 0);

// One row of the table. The name becomes the suffix of the test's name, so googletest needs it
// unique and made of letters, digits or underscores. An empty time means the line must give no
// date.
struct DateCase {
  const char* name;
  std::string line;
  std::optional<int64_t> time;
};

class ListingTime : public ::testing::TestWithParam<DateCase> {};

// Two steps are tested together: ParseListingLine cuts the date text out of the line, then
// ListingDateTime turns it into seconds. The message prints the cut text, which tells a wrong cut
// from a wrong conversion. Passing kNow keeps the results independent of the clock.
TEST_P(ListingTime, ReadsTheDateOfTheLine) {
  const TListingEntry entry = ParseListingLine(GetParam().line);
  EXPECT_EQ(ListingDateTime(entry.DateText, kNow), GetParam().time) << "date text: " << entry.DateText;
}

// Where the year is left out, the expected one puts the date nearest to kNow: Jan 2 10:00 is 15
// days ahead in 2027 but almost a year back in 2026. A date without a time stands for midnight,
// and the two-digit year 99 for 1999.
INSTANTIATE_TEST_SUITE_P(
    Forms, ListingTime,
    ::testing::Values(
        DateCase{"ThisYear", "-rw-r--r--    1 1001     1001      1048576 Dec 17 03:00 a.bin",
                 At(2026, 12, 17, 3, 0)},
        // ls shows a time instead of the year for the half year around now.
        DateCase{"HalfAYearAgo", "-rw-r--r--    1 1001     1001            5 Jun 30 23:59 b.bin",
                 At(2026, 6, 30, 23, 59)},
        DateCase{"DaysAheadAcrossNewYear", "-rw-r--r--    1 1001     1001            5 Jan  2 10:00 c.bin",
                 At(2027, 1, 2, 10, 0)},
        DateCase{"WithYear", "-rw-r--r--   1 ftp ftp  10 Jan  1  2019 old.tar.gz", At(2019, 1, 1)},
        DateCase{"CommaAfterTheDay", "-rw-r--r--   1 owner group 100 Oct 08, 2002 09:47 x.txt",
                 At(2002, 10, 8, 9, 47)},
        DateCase{"RussianDayFirst", "-rw-r--r--   1 owner group 100 17 \xd0\xb4\xd0\xb5\xd0\xba  2025 r.txt",
                 At(2025, 12, 17)},
        DateCase{"GermanDayFirst", "-rw-r--r--   1 owner group 100 26. Juli, 20:10 g.txt",
                 At(2026, 7, 26, 20, 10)},
        DateCase{"Iso", "-rw-r--r--   1 owner group 100 2005-06-07 21:22 i.txt", At(2005, 6, 7, 21, 22)},
        DateCase{"DayMonthYear", "-rw-r--r--   1 owner group 100 24-04-2003 d.txt", At(2003, 4, 24)},
        DateCase{"MonthName", "-rw-r--r--   1 owner group 100 01-jun-99 m.txt", At(1999, 6, 1)},
        DateCase{"MonthDayWithTime", "-rw-r--r--   1 owner group 100 09-26 13:45 n.txt",
                 At(2026, 9, 26, 13, 45)},
        // Checked, never trusted: a 31st of April or a 25th hour is no date.
        DateCase{"NoSuchDay", "-rw-r--r--   1 owner group 100 Apr 31 03:00 bad.txt", std::nullopt},
        DateCase{"NoSuchHour", "-rw-r--r--   1 owner group 100 Dec 17 25:00 bad.txt", std::nullopt},
        DateCase{"NoDate", "-rw-r--r--   1 owner group 100 bad.txt", std::nullopt},
        DateCase{"DosLine", "12-17-26  03:00AM       <DIR>          dir", std::nullopt}),
    [](const ::testing::TestParamInfo<DateCase>& caseInfo) { return std::string(caseInfo.param.name); });

// Neither 2029 nor 2030 has this day, so trying only the years next to now on one side is not
// enough. The expected date lies 316 days back, well outside the usual half year.
TEST(ListingTimeEdges, AFebruaryTwentyNinthFindsItsLeapYear) {
  // In 2029 the nearest 29th of February is that of 2028.
  EXPECT_EQ(ListingDateTime("Feb 29 12:00", At(2029, 1, 10)), At(2028, 2, 29, 12, 0));
}

TEST(ModificationTimeReply, ReadsItsDigitsAndRefusesTheRest) {
  EXPECT_EQ(TIdFTP::ParseModificationTime({"20261217030000"}), At(2026, 12, 17, 3, 0));
  // A fraction after the seconds is accepted and dropped, not rounded.
  EXPECT_EQ(TIdFTP::ParseModificationTime({"20261217030059.123"}), At(2026, 12, 17, 3, 0, 59));
  for (const char* bad :
       {"", "2026121703000", "202612170300000", "20261317030000", "2026121703000x", "-0261217030000"}) {
    // The bad values are an empty one, 13 and 15 digits, a month 13, and two of the right length
    // with a character that is no digit. The leading minus matters because a plain number parser
    // would take it as a sign.
    EXPECT_EQ(TIdFTP::ParseModificationTime({bad}), std::nullopt) << bad;
  }
  EXPECT_EQ(TIdFTP::ParseModificationTime({}), std::nullopt);
}

TEST(UtcTime, GoesBothWaysAcrossTheCalendar) {
  EXPECT_EQ(At(1970, 1, 1), 0);
  // This is day 11017 after the epoch, counting the 29th of February 2000. A calendar that made
  // 2000 a common year would be 86400 seconds short.
  EXPECT_EQ(At(2000, 3, 1), 951868800);
  // 951868799 is the last second of that leap day, one before the value above, so the way back
  // must not slip into March.
  for (const int64_t seconds : {int64_t{0}, int64_t{951868799}, At(2028, 2, 29, 23, 59, 59), kNow}) {
    const TUtcDateTime time = UtcDateTimeOf(seconds);
    EXPECT_EQ(UtcSeconds(time), seconds);
  }
}

}  // namespace
