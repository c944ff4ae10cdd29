// Reading the lines of an answer to FEAT into features: any lines, cut from any bytes at LF.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "ServerFeatures.h"

namespace {

// Only A to Z change, whatever the locale; bytes above 127 stay as they are.
std::string LowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

bool SameFeatures(const TServerFeatures& a, const TServerFeatures& b) {
  return a.Utf8 == b.Utf8 && a.Mlst == b.Mlst && a.MlstFacts == b.MlstFacts && a.Mfmt == b.Mfmt &&
         a.Mdtm == b.Mdtm && a.Size == b.Size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TStrings lines;
  size_t start = 0;
  // The test is <= so that an empty text still gives one empty line and "a\n" gives "a" and "".
  // The lines are thus never empty, and the last step sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  const TServerFeatures features = TServerFeatures::Parse(lines);

  Require(features.Mlst || features.MlstFacts.empty(), "facts without MLST");
  const std::string lowerText = LowerCased(text);
  for (const std::string& fact : features.MlstFacts) {
    Require(!fact.empty(), "an empty fact");
    Require(fact.find(';') == std::string::npos && !fact.ends_with('*'), "a fact keeps its punctuation");
    Require(fact == LowerCased(fact), "a fact not lower-cased");
    // Facts come out lower-cased, so they are sought in the lower-cased text: a fact the parser
    // made up or joined across lines fails here.
    Require(lowerText.find(fact) != std::string::npos, "a fact that is not in the text");
  }

  // Lines that do not start with a blank say nothing: without them the features are the same.
  if (lines.size() >= 2) {
    // The first and last lines stay whatever they start with; only those between are filtered. Of
    // "211-F", " UTF8", "x", "211 End" just "x" goes.
    TStrings featureLines = {lines.front()};
    std::copy_if(lines.begin() + 1, lines.end() - 1, std::back_inserter(featureLines),
                 [](const std::string& line) { return line.starts_with(' '); });
    featureLines.push_back(lines.back());
    Require(SameFeatures(TServerFeatures::Parse(featureLines), features), "a line without a blank counted");
  }
  return 0;
}
