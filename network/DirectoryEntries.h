#pragma once
// A directory's entries as the server lists them, read into TListingEntry, with the lines that could
// not be read: what a walk over a tree works from, whatever listing the server was asked for.

#include <string>
#include <string_view>
#include <vector>

#include "ListingLine.h"

struct TDirectoryEntries {
  // In the server's order. "." and ".." may be among them: CheckEntryName passes them over.
  std::vector<TListingEntry> Entries;
  // One line for each line of the listing that names no readable entry, saying why ("no type fact:
  // ..."); a caller reports them. Lines that name no entry by design ("total 12", an empty line) are
  // not among them.
  std::vector<std::string> Unreadable;
};

// The lines of a LIST answer, split at CR LF, a lone CR and a lone LF, each read by ParseListingLine.
// Unlike a listing for the window, a NUL does not end the text: it stays in its line, where it marks that
// name as unusable instead of hiding the entries after it.
TDirectoryEntries EntriesOfListing(std::string_view text);
