/*
 * Converts between calendar fields and seconds since 1970 by arithmetic alone. UtcSeconds checks
 * the fields and adds the time of day to the count from DaysFromCivil; UtcDateTimeOf runs the same
 * steps backwards. Both count years from March, so that the leap day is the last of its year.
 */
#include "UtcTime.h"

namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date in the proleptic Gregorian calendar, counted in eras of 400 years,
// which all have the same number of days.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  // The days before each month, counted from March, come out as 0, 31, 61, 92 and so on.
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 1970-01-01 falls in the March year 1969, on day 135080 of era 4: 4 * 146097 + 135080 - 719468
  // is 0.
  return era * 146097 + dayOfEra - 719468;
}

constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

std::optional<int64_t> UtcSeconds(const TUtcDateTime& time) {
  // Years beyond these are no file's: a hostile value would only overflow.
  constexpr int kFirstYear = 1000;
  constexpr int kLastYear = 9999;
  // The month is tested before DaysInMonth indexes its table with it. Second 60 admits a leap
  // second: 23:59:60 gives the same number as 00:00:00 of the next day.
  if (time.Year < kFirstYear || time.Year > kLastYear || time.Month < 1 || time.Month > 12 || time.Day < 1 ||
      time.Day > DaysInMonth(time.Year, time.Month) || time.Hour < 0 || time.Hour > 23 || time.Minute < 0 ||
      time.Minute > 59 || time.Second < 0 || time.Second > 60) {
    return std::nullopt;
  }
  return DaysFromCivil(time.Year, time.Month, time.Day) * kSecondsPerDay + time.Hour * 3600 +
         time.Minute * 60 + time.Second;
}

TUtcDateTime UtcDateTimeOf(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  // Division rounds towards zero: -1 gives day 0 and rest -1, turned here into day -1 and rest
  // 86399.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // The inverse of DaysFromCivil.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Leap days come out before the division: the era's last day, 146096, gives 145999 / 365 = 399,
  // where 146096 / 365 would give 400.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  TUtcDateTime time;
  time.Day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  time.Month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  time.Year = static_cast<int>(yearOfEra + era * 400 + (time.Month <= 2 ? 1 : 0));
  time.Hour = static_cast<int>(rest / 3600);
  time.Minute = static_cast<int>(rest % 3600 / 60);
  time.Second = static_cast<int>(rest % 60);
  return time;
}
