/*
 * Splits the date text of a listing line at blanks and picks a reader by the number of words and
 * the place of the month's name. Each reader fills a TUtcDateTime and leaves the ranges to
 * UtcSeconds, so a number that cannot be read travels on as -1 and an unknown month as 0 until
 * they are refused there. Dates without a year go through NearestYear, which tries the years
 * around the caller's now.
 */
#include "ListingTime.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "ListingMonth.h"
#include "UtcTime.h"

namespace {

// Runs of separators count as one and give no empty parts: "Jan  1  2019" gives three words. The
// parts are views into text and must not outlive it.
std::vector<std::string_view> SplitAt(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = text.find_first_not_of(separators);
  while (start != std::string_view::npos) {
    const size_t end = std::min(text.find_first_of(separators, start), text.size());
    parts.push_back(text.substr(start, end - start));
    start = text.find_first_not_of(separators, end);
  }
  return parts;
}

std::string_view WithoutMarks(std::string_view word) {
  while (!word.empty() && (word.back() == '.' || word.back() == ',')) {
    word.remove_suffix(1);
  }
  return word;
}

// -1 when the word is not all digits (or too long to be a date's field).
int Number(std::string_view word) {
  int value = -1;
  // from_chars must stop exactly at the word's end, so "12a" gives -1, and so does an empty word.
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return word.size() <= 4 && error == std::errc() && end == word.data() + word.size() ? value : -1;
}

bool IsYearText(std::string_view word) {
  return word.size() == 4 && Number(word) >= 0;
}

// "03:00" or "03:00:59" into the time's fields; false when the word is no time.
bool ReadClock(std::string_view word, TUtcDateTime& time) {
  const std::vector<std::string_view> parts = SplitAt(word, ":");
  // SplitAt folds "03::00" into two good parts, hence the separate look for "::".
  if (parts.size() < 2 || parts.size() > 3 || word.find("::") != std::string_view::npos) {
    return false;
  }
  // Only digits are judged here: "25:00" passes and UtcSeconds refuses it. The fields are
  // overwritten even when the answer is false.
  time.Hour = Number(parts[0]);
  time.Minute = Number(parts[1]);
  time.Second = parts.size() == 3 ? Number(parts[2]) : 0;
  return time.Hour >= 0 && time.Minute >= 0 && time.Second >= 0;
}

// Two-digit years of the last century and this one, as "01-jun-99" writes them.
int FullYear(std::string_view word) {
  const int year = Number(word);
  if (word.size() == 2 && year >= 0) {
    constexpr int kPivot = 70;
    // "69" becomes 2069, "70" becomes 1970.
    return year < kPivot ? 2000 + year : 1900 + year;
  }
  return word.size() == 4 ? year : -1;
}

// A number is passed on unchecked, so "25" comes back as 25; Numeric needs that to notice a date
// with the month first.
int MonthOf(std::string_view word) {
  const int number = Number(word);
  return number >= 0 ? number : MonthNumber(word);
}

// The year that puts a date without one nearest to now.
std::optional<int64_t> NearestYear(TUtcDateTime time, int64_t now) {
  const int thisYear = UtcDateTimeOf(now).Year;
  std::optional<int64_t> nearest;
  // With now at 10 January 2025, "Dec 17" falls in 2024, some 24 days back, not in 2025, some 341
  // days ahead. A 29 February is no date in a common year, so that candidate drops out; a tie
  // keeps the earlier year.
  for (const int year : {thisYear - 1, thisYear, thisYear + 1}) {
    time.Year = year;
    const std::optional<int64_t> candidate = UtcSeconds(time);
    if (candidate && (!nearest || std::llabs(*candidate - now) < std::llabs(*nearest - now))) {
      nearest = candidate;
    }
  }
  return nearest;
}

// The last field: a year, or a time of a date without its year.
std::optional<int64_t> WithYearOrTime(TUtcDateTime time, std::string_view word, int64_t now) {
  if (IsYearText(WithoutMarks(word))) {
    time.Year = Number(WithoutMarks(word));
    return UtcSeconds(time);
  }
  return ReadClock(word, time) ? NearestYear(time, now) : std::nullopt;
}

// "Dec 17 03:00", "Jan  1  2019", "Oct 08, 2002 09:47".
std::optional<int64_t> MonthFirst(const std::vector<std::string_view>& fields, int64_t now) {
  TUtcDateTime time;
  time.Month = MonthNumber(fields[0]);
  time.Day = Number(WithoutMarks(fields[1]));
  if (fields.size() == 4) {
    time.Year = Number(WithoutMarks(fields[2]));
    return ReadClock(fields[3], time) ? UtcSeconds(time) : std::nullopt;
  }
  return WithYearOrTime(time, fields[2], now);
}

// "17 дек 2025", "26. Juli, 20:10".
std::optional<int64_t> DayFirst(const std::vector<std::string_view>& fields, int64_t now) {
  TUtcDateTime time;
  time.Day = Number(WithoutMarks(fields[0]));
  time.Month = MonthNumber(fields[1]);
  return WithYearOrTime(time, fields[2], now);
}

// "2005-06-07 21:22", "09-26 13:45", "09-26 2000", "1999/10/12", "24-04-2003", "2004.07.15", "01-jun-99".
std::optional<int64_t> Numeric(const std::vector<std::string_view>& fields, int64_t now) {
  const std::vector<std::string_view> parts = SplitAt(fields[0], "-/.");
  TUtcDateTime time;
  if (fields.size() > 1 && IsYearText(fields[1])) {
    time.Year = Number(fields[1]);
  } else if (fields.size() > 1 && !ReadClock(fields[1], time)) {
    return std::nullopt;
  }
  // Two parts are month and day: "09-26 2000" has its year in the second word, "09-26 13:45" gets
  // the nearest one.
  if (parts.size() == 2) {
    time.Month = MonthOf(parts[0]);
    time.Day = Number(parts[1]);
    return fields.size() > 1 && IsYearText(fields[1]) ? UtcSeconds(time) : NearestYear(time, now);
  }
  if (parts.size() != 3) {
    return std::nullopt;
  }
  if (parts[0].size() == 4) {
    time.Year = Number(parts[0]);
    time.Month = MonthOf(parts[1]);
    time.Day = Number(parts[2]);
    return UtcSeconds(time);
  }
  time.Year = FullYear(parts[2]);
  time.Day = Number(parts[0]);
  time.Month = MonthOf(parts[1]);
  // Month first where the day first cannot be a date: "12/25/2005".
  if (time.Month > 12 && Number(parts[0]) >= 1 && Number(parts[0]) <= 12) {
    // For "12/25/2005", day 12 and month 25 change places.
    time.Day = time.Month;
    time.Month = Number(parts[0]);
  }
  return UtcSeconds(time);
}

}  // namespace

// Four words are read only with the month's name first. One or two words go to Numeric, where a
// month's name can stand only inside the date, as in "01-jun-99".
std::optional<int64_t> ListingDateTime(std::string_view dateText, int64_t now) {
  const std::vector<std::string_view> fields = SplitAt(dateText, " ");
  if (fields.empty() || fields.size() > 4) {
    return std::nullopt;
  }
  if (fields.size() >= 3 && MonthNumber(fields[0]) != 0) {
    return MonthFirst(fields, now);
  }
  if (fields.size() == 3 && MonthNumber(fields[1]) != 0) {
    return DayFirst(fields, now);
  }
  return fields.size() <= 2 ? Numeric(fields, now) : std::nullopt;
}
