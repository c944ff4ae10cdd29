// Splitting a received listing into lines: any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "ListingLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TStrings lines = SplitListing(text);

  // Joined with LF, the lines give back the text up to its first NUL with every CR LF and lone CR
  // read as LF, less one line break at the very end.
  std::string expected;
  const std::string_view kept = text.substr(0, text.find('\0'));
  for (size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] == '\r') {
      expected += '\n';
      if (i + 1 < kept.size() && kept[i + 1] == '\n') {
        ++i;
      }
    } else {
      expected += kept[i];
    }
  }
  if (!expected.empty() && expected.back() == '\n') {
    expected.pop_back();
  }
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    Require(lines[i].find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
            "a line holds a line break or a NUL");
    joined += (i == 0 ? "" : "\n") + lines[i];
  }
  Require(joined == expected, "the lines are not the text");
  Require(!kept.empty() || lines.empty(), "lines from an empty text");
  return 0;
}
