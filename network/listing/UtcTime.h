#pragma once
// A calendar date and time in UTC, as servers write them (MDTM, listing lines), turned into seconds
// since 1970 without the local time zone or the C library's notion of it.

#include <cstdint>
#include <optional>

struct TUtcDateTime {
  int Year = 1970;
  int Month = 1;  // 1 to 12
  int Day = 1;    // 1 to the month's length
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
};

// None when a field lies outside its range (a 31st of April, an hour 24): a server's text is checked,
// never trusted.
std::optional<int64_t> UtcSeconds(const TUtcDateTime& time);
// The date and time of a moment, for the year a listing leaves out.
TUtcDateTime UtcDateTimeOf(int64_t seconds);
