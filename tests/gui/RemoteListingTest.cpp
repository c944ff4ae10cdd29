// Which lines of a listing the window's list shows: "." and ".." never, the entries whose names begin
// with "." only while hidden files are shown, whatever the listing's style; the text read once serves
// both views.

#include "RemoteListing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TLineCase {
  std::string line;
  bool shownWithHidden;
  bool shownWithoutHidden;
};

const std::vector<TLineCase> kCases = {
    {"drwxr-xr-x    2 0        0            4096 Dec 17 03:00 .", false, false},
    {"drwxr-xr-x    3 0        0            4096 Dec 17 03:00 ..", false, false},
    {"-rw-r--r--    1 1001     1001           14 Dec 17 03:00 .htaccess", true, false},
    {"drwx------    2 1001     1001         4096 Jan  5  2023 .ssh", true, false},
    {"lrwxrwxrwx    1 1001     1001            9 Dec 17 03:00 .profile -> .bashrc", true, false},
    {"-rw-r--r--    1 1001     1001            3 Dec 17 03:00 ...", true, false},
    {"12-17-26  03:00AM       <DIR>          .git", true, false},
    {"12-17-26  03:00AM       <DIR>          ..", false, false},
    {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 index.html", true, true},
    // A dot inside a name, or after a blank inside it, hides nothing.
    {"-rw-r--r--    1 1001     1001            5 Dec 17 03:00 my .notes", true, true},
    {"lrwxrwxrwx    1 1001     1001            9 Dec 17 03:00 link -> .hidden", true, true},
    {"drwxr-xr-x    2 1001     1001         4096 Dec 17 03:00 .. and more", true, false},
    {"", true, true},
};

std::vector<std::string> Shown(const TRemoteListing& listing, bool hiddenFilesShown) {
  const std::vector<std::string_view> lines = listing.ShownLines(hiddenFilesShown);
  return {lines.begin(), lines.end()};
}

TEST(RemoteListing, ShowsNoSelfOrParentAndHiddenEntriesOnlyWhenAsked) {
  auto text = std::make_unique<TListingText>();
  std::vector<std::string> withHidden;
  std::vector<std::string> withoutHidden;
  for (const TLineCase& lineCase : kCases) {
    const std::string line = lineCase.line + "\r\n";
    text->Write(line.data(), static_cast<int64_t>(line.size()));
    if (lineCase.shownWithHidden) {
      withHidden.push_back(lineCase.line);
    }
    if (lineCase.shownWithoutHidden) {
      withoutHidden.push_back(lineCase.line);
    }
  }
  TRemoteListing listing;
  listing.Assign(std::move(text));
  EXPECT_EQ(listing.Lines().size(), kCases.size());
  EXPECT_EQ(Shown(listing, true), withHidden);
  EXPECT_EQ(Shown(listing, false), withoutHidden);
  // Both views are places in the one text.
  const std::string_view all = listing.Text()->View();
  for (const std::string_view line : listing.ShownLines(false)) {
    EXPECT_TRUE(line.data() >= all.data() && line.data() + line.size() <= all.data() + all.size());
  }

  listing.Clear();
  EXPECT_EQ(listing.Text(), nullptr);
  EXPECT_TRUE(listing.ShownLines(true).empty());
}

}  // namespace
