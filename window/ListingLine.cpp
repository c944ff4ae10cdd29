#include "ListingLine.h"

namespace {

constexpr int MaximumPasses = 8;
constexpr int DosTestPass = 2;

// Everything up to and including the first space goes, then the spaces at the start of what is left.
std::string_view DropField(std::string_view rest) {
  const size_t space = rest.find(' ');
  if (space != std::string_view::npos) {
    rest.remove_prefix(space + 1);
  }
  const size_t nonSpace = rest.find_first_not_of(' ');
  rest.remove_prefix(nonSpace == std::string_view::npos ? rest.size() : nonSpace);
  return rest;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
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
  // A line with a Unix mode is read by the Unix rule whatever its owner looks like: servers that list
  // owners as numbers would otherwise have their files read as DOS lines and named after the owner.
  const bool unixLine = StartsWithUnixMode(line);
  std::string_view rest = line;
  for (int pass = 0; pass < MaximumPasses; ++pass) {
    bool dosLine = false;
    if (pass == DosTestPass && !entry.IsDirectory && !unixLine) {
      const size_t space = rest.find(' ');
      const std::string_view firstField =
          space == std::string_view::npos ? std::string_view() : rest.substr(0, space);
      if (firstField == "<DIR>") {
        entry.IsDirectory = true;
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
  entry.Name = std::string(rest);
  return entry;
}
