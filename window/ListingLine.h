#pragma once
// One line of a LIST answer read as a directory entry: whether it is a directory, and its name, cut
// from the line's own bytes. Unix lines ("drwxr-xr-x 2 owner group 4096 Dec 17 03:00 name") lose eight
// fields, DOS lines ("12-17-26 03:00AM <DIR> name") three; everything after them, inner spaces
// included, is the name. No Qt here: the fuzzer runs it alone.

#include <string>
#include <string_view>

struct TListingEntry {
  bool IsDirectory = false;
  std::string Name;
};

TListingEntry ParseListingLine(std::string_view line);

// The line starts with a Unix mode: a type character from "-dlbcps", then nine characters from
// "rwxsStT-".
bool StartsWithUnixMode(std::string_view line);
