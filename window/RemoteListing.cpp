#include "RemoteListing.h"

#include "ListingLine.h"
#include "ListingLines.h"

namespace {

// A name starts its line or follows a space: a line without " ." names no entry beginning with ".", and
// a large listing is then shown without reading every line as an entry.
bool MayNameDotEntry(std::string_view line) {
  return line.starts_with('.') || line.find(" .") != std::string_view::npos;
}

enum class TDotEntry { None, Hidden, SelfOrParent };

TDotEntry DotEntryOf(std::string_view line) {
  if (!MayNameDotEntry(line)) {
    return TDotEntry::None;
  }
  const TListingEntry entry = ParseListingLine(line);
  if (entry.Name == "." || entry.Name == "..") {
    return TDotEntry::SelfOrParent;
  }
  return entry.Name.starts_with('.') ? TDotEntry::Hidden : TDotEntry::None;
}

}  // namespace

void TRemoteListing::Assign(std::unique_ptr<TListingText> text) {
  lines_ = ListingLines(text->View());
  text_ = std::move(text);
}

void TRemoteListing::Clear() {
  lines_ = std::vector<std::string_view>();
  text_.reset();
}

std::vector<std::string_view> TRemoteListing::ShownLines(bool hiddenFilesShown) const {
  std::vector<std::string_view> shown;
  shown.reserve(lines_.size());
  for (const std::string_view line : lines_) {
    const TDotEntry dotEntry = DotEntryOf(line);
    if (dotEntry == TDotEntry::None || (dotEntry == TDotEntry::Hidden && hiddenFilesShown)) {
      shown.push_back(line);
    }
  }
  return shown;
}

std::string_view TRemoteListing::LongestLine(const std::vector<std::string_view>& lines) {
  std::string_view longest;
  for (const std::string_view line : lines) {
    if (line.size() > longest.size()) {
      longest = line;
    }
  }
  return longest;
}
