/*
 * Turns a listing's text into entries: the text is cut into views that point into the caller's
 * buffer, lines that name nothing are dropped, and the rest are parsed in order.
 */
#include "DirectoryEntries.h"

#include <algorithm>

namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    // CR LF counts as one break. At the end of the text, start becomes size + 1 and the loop
    // stops.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// "total 12" heads many Unix listings; it names no entry.
bool IsTotalLine(std::string_view line) {
  // "total " without digits, or "total 12k", is parsed as an entry.
  constexpr std::string_view kTotal = "total ";
  return line.starts_with(kTotal) && line.size() > kTotal.size() &&
         line.find_first_not_of("0123456789", kTotal.size()) == std::string_view::npos;
}

}  // namespace

TDirectoryEntries EntriesOfListing(std::string_view text) {
  TDirectoryEntries read;
  for (const std::string_view line : SplitLines(text)) {
    if (line.empty() || IsTotalLine(line)) {
      continue;
    }
    read.Entries.push_back(ParseListingLine(line));
  }
  return read;
}
