#pragma once
// A listing's text cut into its lines, whichever protocol brought it: servers end lines with CR LF, a
// lone LF or a lone CR, and a NUL in the text ends it.

#include <string_view>
#include <vector>

#include "IdRFCReply.h"

TStrings SplitListing(std::string_view text);
// The same lines as views into the text, for a listing too big to copy line by line.
std::vector<std::string_view> ListingLines(std::string_view text);
