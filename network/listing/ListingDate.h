#pragma once
// The date of a Unix-style listing line, found by its forms rather than by counting the fields before it,
// since servers differ there (no group, an owner with a space, a size run together with the group):
//   month first  "Dec 17 03:00", "Jan  1  2019", "Oct 08, 2002 09:47", "дек 17 10:00"
//   day first    "17 дек  2025", "26. Juli, 20:10", "2.   Okt.  2003"
//   numeric      "2005-06-07 21:22", "09-26 13:45", "09-26 2000", "1999/10/12", "24-04-2003", "2004.07.15",
//                "01-jun-99"
// A date counts only after a field that ends in a digit, the size, so that owners and groups that look
// like a month are passed over.

#include <optional>
#include <string_view>

// Where the date lies in the line: the offset of its first field and the offset just after its last.
// The field before it ends in the size.
struct TListingDateSpan {
  size_t Start = 0;
  size_t End = 0;
};

// Nothing when the line holds no date in a known form.
std::optional<TListingDateSpan> FindListingDate(std::string_view line);
