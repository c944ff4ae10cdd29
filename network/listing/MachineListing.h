#pragma once
// The listings made to be read by programs: a line of MLSD, or the fact line of an MLST reply, is
// "fact=value;fact=value; name". Servers agree on the form but not on the facts' case, their order or
// which they give, and the name is every byte after the first blank, blanks and all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "DirectoryEntries.h"
#include "ListingLine.h"

struct TMachineListingLine {
  // None where the line names no entry to take: the directory itself and its parent ("cdir", "pdir"),
  // passed over by design, and the lines that say why in Unreadable.
  std::optional<TListingEntry> Entry;
  // Why a line was not taken, in one line that shows its name or the start of it ("no type fact: ...").
  std::string Unreadable;
};

TMachineListingLine ReadMachineListingLine(std::string_view line);

// The lines of an MLSD answer, split at CR LF, a lone CR and a lone LF. A NUL does not end the text: it
// stays in its name, which CheckEntryName then refuses, as it does a name holding "/".
TDirectoryEntries EntriesOfMachineListing(std::string_view text);

// "YYYYMMDDHHMMSS", perhaps followed by a fraction of a second, in UTC, as MDTM's reply and the modify
// fact write it: seconds since 1970; none where it is no such time.
std::optional<int64_t> SecondsOfTimeValue(std::string_view text);
