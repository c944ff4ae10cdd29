#pragma once
// The listing of the remote directory on view, whole as the server sent it, and the lines of it that
// the list shows: never "." and "..", which name nothing to open or fetch, and the entries whose names
// begin with "." (hidden files) only while the user wants them. The text is kept, so that hiding or
// showing those again asks nothing of the server.

#include <memory>
#include <string_view>
#include <vector>

#include "ListingText.h"

class TRemoteListing {
 public:
  // Takes the listing's text and cuts it into lines.
  void Assign(std::unique_ptr<TListingText> text);
  void Clear();

  // Null when there is no listing.
  const std::shared_ptr<const TListingText>& Text() const { return text_; }
  // Every line, in the order the server sent them.
  const std::vector<std::string_view>& Lines() const { return lines_; }
  // The lines the list shows, in the server's order.
  std::vector<std::string_view> ShownLines(bool hiddenFilesShown) const;

  // The longest of the lines, standing for the widest: measuring each would cost more than the listing.
  static std::string_view LongestLine(const std::vector<std::string_view>& lines);

 private:
  std::shared_ptr<const TListingText> text_;
  std::vector<std::string_view> lines_;
};
