#include "ListingDate.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "ListingMonth.h"

namespace {

using TFields = std::span<const std::string_view>;

// The first field a date can start at: the mode and at least the size come before it.
constexpr size_t kFirstDateField = 2;

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = line.find_first_not_of(' ');
  while (start != std::string_view::npos) {
    const size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = line.find_first_not_of(' ', end);
  }
  return fields;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsNumber(std::string_view text, size_t shortest, size_t longest) {
  return text.size() >= shortest && text.size() <= longest && std::all_of(text.begin(), text.end(), IsDigit);
}

std::string_view WithoutMark(std::string_view word, std::string_view marks) {
  if (!word.empty() && marks.find(word.back()) != std::string_view::npos) {
    word.remove_suffix(1);
  }
  return word;
}

bool EndsWith(std::string_view word, char mark) {
  return !word.empty() && word.back() == mark;
}

// "17", "7.", "08,".
bool IsDay(std::string_view word) {
  return IsNumber(WithoutMark(word, ".,"), 1, 2);
}

bool IsYear(std::string_view word) {
  return IsNumber(WithoutMark(word, ","), 4, 4);
}

// "3:00", "03:00", "03:00:59".
bool IsTime(std::string_view word) {
  const size_t colon = word.find(':');
  if (colon == std::string_view::npos || !IsNumber(word.substr(0, colon), 1, 2)) {
    return false;
  }
  const std::string_view minutes = word.substr(colon + 1);
  return IsNumber(minutes, 2, 2) ||
         (minutes.size() == 5 && minutes[2] == ':' && IsNumber(minutes.substr(0, 2), 2, 2) &&
          IsNumber(minutes.substr(3), 2, 2));
}

bool IsTimeOrYear(std::string_view word) {
  return IsTime(word) || IsYear(word);
}

// How many parts a numeric date has ("2005-06-07", "09-26", "1999/10/12", "2004.07.15", "01-jun-99"):
// two or three joined by one separator, each a number or a month name; 0 when the word is none.
size_t NumericDateParts(std::string_view word) {
  const size_t first = word.find_first_of("-/.");
  if (first == std::string_view::npos) {
    return 0;
  }
  const char separator = word[first];
  size_t parts = 0;
  bool numberSeen = false;
  while (parts < 3) {
    const size_t end = std::min(word.find(separator), word.size());
    const std::string_view part = word.substr(0, end);
    const bool number = IsNumber(part, 1, 4);
    if (!number && !IsMonthName(part)) {
      return 0;
    }
    numberSeen = numberSeen || number;
    ++parts;
    if (end == word.size()) {
      return parts >= 2 && numberSeen ? parts : 0;
    }
    word.remove_prefix(end + 1);
  }
  return 0;
}

// Each finder gives the number of fields its date takes at the start of the fields, 0 for no date.

// "Dec 17 03:00", "Jan  1  2019", and "Oct 08, 2002 09:47" where a comma follows the day.
size_t MonthFirstDate(TFields fields) {
  if (fields.size() < 3 || !IsMonthName(fields[0]) || !IsDay(fields[1])) {
    return 0;
  }
  if (EndsWith(fields[1], ',')) {
    if (!IsYear(fields[2])) {
      return 0;
    }
    return fields.size() > 3 && IsTime(fields[3]) ? 4 : 3;
  }
  return IsTimeOrYear(fields[2]) ? 3 : 0;
}

// "17 дек 2025", "26. Juli, 20:10", "2. Okt. 2003".
size_t DayFirstDate(TFields fields) {
  if (fields.size() < 3 || EndsWith(fields[0], ',') || !IsDay(fields[0]) || !IsMonthName(fields[1])) {
    return 0;
  }
  return IsTimeOrYear(fields[2]) ? 3 : 0;
}

// A numeric date, then a time where the server gives one. A date without its year ("09-26") counts only
// with a time or with its year after it ("09-26 2000"), so that a size such as "1.5" never reads as a
// date; a date with its year never takes a year after it, which is the name's.
size_t NumericDate(TFields fields) {
  const size_t parts = NumericDateParts(fields[0]);
  if (parts == 0) {
    return 0;
  }
  if (fields.size() > 1 && IsTime(fields[1])) {
    return 2;
  }
  if (parts == 3) {
    return 1;
  }
  return fields.size() > 1 && IsYear(fields[1]) ? 2 : 0;
}

}  // namespace

std::optional<TListingDateSpan> FindListingDate(std::string_view line) {
  const std::vector<std::string_view> fields = SplitFields(line);
  constexpr std::array finders = {MonthFirstDate, DayFirstDate, NumericDate};
  for (size_t first = kFirstDateField; first < fields.size(); ++first) {
    if (!IsDigit(fields[first - 1].back())) {
      continue;
    }
    const TFields rest = TFields(fields).subspan(first);
    for (const auto finder : finders) {
      const size_t count = finder(rest);
      if (count > 0) {
        const std::string_view last = rest[count - 1];
        return TListingDateSpan{static_cast<size_t>(rest[0].data() - line.data()),
                                static_cast<size_t>(last.data() + last.size() - line.data())};
      }
    }
  }
  return std::nullopt;
}
