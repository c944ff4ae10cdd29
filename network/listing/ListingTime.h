#pragma once
// The moment a listing line's date stands for, read from the date's own text (as FindListingDate cuts it
// from the line) in seconds since 1970. A listing's clock is taken as UTC, as MDTM and SFTP give theirs,
// so that one file shows one time whichever way it was asked about. A date without a year is one of the
// last or the next half year, as "ls -l" prints a time instead of the year for those: of the years
// around now, the one that puts it nearest to now.

#include <cstdint>
#include <optional>
#include <string_view>

// None for a date in no form read here, or with a field out of range; day and month in a numeric date
// whose order cannot be told ("03/04/2005") are read day first unless that cannot be a date.
std::optional<int64_t> ListingDateTime(std::string_view dateText, int64_t now);
