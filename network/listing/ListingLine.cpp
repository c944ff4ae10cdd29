#include "ListingLine.h"

#include <charconv>
#include <optional>

#include "ListingDate.h"

namespace {

constexpr int MaximumPasses = 8;
constexpr int DosTestPass = 2;
constexpr std::string_view kLinkArrow = " -> ";

std::string_view DropLeadingSpaces(std::string_view text) {
  const size_t nonSpace = text.find_first_not_of(' ');
  text.remove_prefix(nonSpace == std::string_view::npos ? text.size() : nonSpace);
  return text;
}

// Everything up to and including the first space goes, then the spaces at the start of what is left.
std::string_view DropField(std::string_view rest) {
  const size_t space = rest.find(' ');
  if (space != std::string_view::npos) {
    rest.remove_prefix(space + 1);
  }
  return DropLeadingSpaces(rest);
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// NetWare lists its attributes in brackets after the type: "d [RWCEAFMS]" or "- [R----F--]".
bool StartsWithNetWareAttributes(std::string_view line) {
  return line.starts_with("d [") || line.starts_with("- [");
}

// The reading by field count, for lines whose date is in no known form: eight fields go from a Unix
// line, three from a DOS line, which is also where a DOS directory is recognised.
std::string_view NameAfterCountedFields(std::string_view line, bool unixLine, bool& isDirectory) {
  std::string_view rest = line;
  for (int pass = 0; pass < MaximumPasses; ++pass) {
    bool dosLine = false;
    // A line with a Unix mode is read by the Unix rule whatever its owner looks like: servers that list
    // owners as numbers would otherwise have their files read as DOS lines and named after the owner.
    if (pass == DosTestPass && !isDirectory && !unixLine) {
      const size_t space = rest.find(' ');
      const std::string_view firstField =
          space == std::string_view::npos ? std::string_view() : rest.substr(0, space);
      if (firstField == "<DIR>") {
        isDirectory = true;
        dosLine = true;
      } else {
        dosLine = !rest.empty() && IsDecimalDigit(rest[0]);
      }
    }
    rest = DropField(rest);
    if (dosLine) {
      break;
    }
  }
  return rest;
}

// "name -> target": the server refuses the whole text as a name, so only the part before the arrow is
// the link's.
void SplitLink(std::string_view text, TListingEntry& entry) {
  const size_t arrow = text.find(kLinkArrow);
  entry.Name = std::string(text.substr(0, arrow));
  if (arrow != std::string_view::npos) {
    entry.LinkTarget = std::string(text.substr(arrow + kLinkArrow.size()));
  }
}

// The size is the digits that end the field before the date; a size run together with the group
// ("group123456") still ends there.
int64_t SizeBefore(std::string_view beforeDate) {
  const size_t fieldEnd = beforeDate.find_last_not_of(' ');
  if (fieldEnd == std::string_view::npos) {
    return -1;
  }
  size_t digitsStart = fieldEnd + 1;
  while (digitsStart > 0 && IsDecimalDigit(beforeDate[digitsStart - 1])) {
    --digitsStart;
  }
  int64_t size = -1;
  const char* end = beforeDate.data() + fieldEnd + 1;
  const auto [stop, error] = std::from_chars(beforeDate.data() + digitsStart, end, size);
  return error == std::errc() && stop == end ? size : -1;
}

}  // namespace

bool StartsWithUnixMode(std::string_view line) {
  constexpr std::string_view types = "-dlbcps";
  constexpr std::string_view permissions = "rwxsStT-";
  if (line.size() < 10 || types.find(line[0]) == std::string_view::npos) {
    return false;
  }
  return line.substr(1, 9).find_first_not_of(permissions) == std::string_view::npos;
}

TListingEntry ParseListingLine(std::string_view line) {
  TListingEntry entry;
  entry.IsDirectory = !line.empty() && line[0] == 'd';
  const bool unixLine = StartsWithUnixMode(line);
  const std::optional<TListingDateSpan> date =
      unixLine || StartsWithNetWareAttributes(line) ? FindListingDate(line) : std::nullopt;
  const std::string_view name = date ? DropLeadingSpaces(line.substr(date->End))
                                     : NameAfterCountedFields(line, unixLine, entry.IsDirectory);
  if (date) {
    entry.Size = SizeBefore(line.substr(0, date->Start));
    entry.DateText = std::string(line.substr(date->Start, date->End - date->Start));
  }
  entry.IsLink = unixLine && line[0] == 'l';
  if (entry.IsLink) {
    SplitLink(name, entry);
  } else {
    entry.Name = std::string(name);
  }
  return entry;
}
