// The path in a PWD answer: any line, quoted or not.

#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "IdFTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string path = TIdFTP::ExtractQuotedPath(line);
  Require(path.find('"') == std::string::npos, "a quote inside the extracted path");
  const size_t open = line.find('"');
  // A lone quote ending the line is safe here: the search then starts at the line's size and finds
  // nothing.
  if (open == std::string::npos || line.find('"', open + 1) == std::string::npos) {
    Require(path.empty(), "a path from a line without a pair of quotes");
  } else {
    // The 2 counts both quotes: in 257 "/a" ok, four characters from index 4 must match. Since
    // path holds no quote, it has to stop at the second one.
    Require(line.compare(open, path.size() + 2, '"' + path + '"') == 0,
            "the path is not what the first pair of quotes encloses");
  }
  return 0;
}
