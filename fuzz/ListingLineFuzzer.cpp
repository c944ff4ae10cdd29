// Reading one listing line as a directory entry: any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "ListingLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const TListingEntry entry = ParseListingLine(line);

  // The name, with a link's arrow and target, is always the line's own tail: cut from its bytes, never
  // made up.
  const bool linkTail = entry.IsLink && line.ends_with(entry.Name + " -> " + entry.LinkTarget);
  Require(line.ends_with(entry.Name) || linkTail, "the name is the line's tail");
  Require(entry.LinkTarget.empty() || entry.IsLink, "only a link has a target");
  // A line that starts with "d" is a directory, whatever follows.
  if (!line.empty() && line[0] == 'd') {
    Require(entry.IsDirectory, "a line starting with d is a directory");
  }
  return 0;
}
