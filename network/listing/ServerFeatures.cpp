/*
 * Reads a FEAT reply into flags and a list of MLST facts. Parse picks the lines that carry
 * features, TakeFeature sets the fields for the names it knows and passes over the rest, and
 * FactNames breaks up what follows MLST. A feature that is not named keeps its default.
 */
#include "ServerFeatures.h"

#include <algorithm>

#include "IdText.h"

namespace {

std::string LowerCased(std::string_view text) {
  std::string lower(text);
  // Only A to Z change, whatever the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// "type*;size*;modify*;UNIX.mode;": the server's "*" only says which facts it gives without being asked.
std::vector<std::string> FactNames(std::string_view list) {
  std::vector<std::string> facts;
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    std::string_view fact = list.substr(0, end);
    while (fact.ends_with('*')) {
      fact.remove_suffix(1);
    }
    if (!fact.empty()) {
      facts.push_back(LowerCased(fact));
    }
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return facts;
}

// "MLST type*;size*;" sets Mlst and gives the facts "type" and "size"; "MLST" alone sets the flag
// and leaves the list empty.
void TakeFeature(std::string_view line, TServerFeatures& features) {
  const std::string text = TrimmedText(line);
  const size_t space = text.find(' ');
  const std::string_view name = std::string_view(text).substr(0, space);
  if (EqualsIgnoringCase(name, "UTF8")) {
    features.Utf8 = true;
  } else if (EqualsIgnoringCase(name, "MLST")) {
    features.Mlst = true;
    features.MlstFacts =
        FactNames(space == std::string::npos ? std::string() : TrimmedText(text.substr(space)));
  } else if (EqualsIgnoringCase(name, "MFMT")) {
    features.Mfmt = true;
  } else if (EqualsIgnoringCase(name, "MDTM")) {
    features.Mdtm = true;
  } else if (EqualsIgnoringCase(name, "SIZE")) {
    features.Size = true;
  }
}

}  // namespace

TServerFeatures TServerFeatures::Parse(const TStrings& replyText) {
  TServerFeatures features;
  // Written as i + 1 because size() - 1 would wrap round on an empty reply. Two lines or fewer
  // give no features.
  for (size_t i = 1; i + 1 < replyText.size(); ++i) {
    if (replyText[i].starts_with(' ')) {
      TakeFeature(replyText[i], features);
    }
  }
  return features;
}
