// Reading one listing line as a directory entry: any bytes.

#include <cstdint>
#include <string_view>

#include "FuzzInput.h"
#include "ListingLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const TListingEntry entry = ParseListingLine(line);

  // The name is always the line's own tail: cut from its bytes, never made up.
  Require(entry.Name.size() <= line.size(), "the name is no longer than the line");
  Require(line.substr(line.size() - entry.Name.size()) == entry.Name, "the name is the line's tail");
  // A line that starts with "d" is a directory, whatever follows.
  if (!line.empty() && line[0] == 'd') {
    Require(entry.IsDirectory, "a line starting with d is a directory");
  }
  return 0;
}
