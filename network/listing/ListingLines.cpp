#include "ListingLines.h"

#include <cstring>

TStrings SplitListing(std::string_view text) {
  const std::vector<std::string_view> lines = ListingLines(text);
  return TStrings(lines.begin(), lines.end());
}

std::vector<std::string_view> ListingLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string_view> lines;
  if (text.empty()) {
    return lines;
  }
  const char* const data = text.data();
  const size_t size = text.size();
  const auto nextLineFeed = [&](size_t from) {
    const void* found = std::memchr(data + from, '\n', size - from);
    return found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
  };
  // The next LF is found once and kept until a line passes it, so that lines ended by a lone CR do not
  // search the rest of the text again each; a line then ends at the first CR before that LF.
  size_t lineFeed = nextLineFeed(0);
  size_t start = 0;
  while (start < size) {
    if (lineFeed < start) {
      lineFeed = nextLineFeed(start);
    }
    const void* carriageReturn = std::memchr(data + start, '\r', lineFeed - start);
    const size_t end = carriageReturn != nullptr
                           ? static_cast<size_t>(static_cast<const char*>(carriageReturn) - data)
                           : lineFeed;
    lines.emplace_back(data + start, end - start);
    if (end == size) {
      break;
    }
    start = end + 1;
    if (data[end] == '\r' && start < size && data[start] == '\n') {
      ++start;
    }
  }
  return lines;
}
