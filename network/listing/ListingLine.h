#pragma once
// network/listing: what a server says about its files, read as hostile input: a listing's text cut into
// lines, LIST and MLSD lines read as entries, their dates and times, the code page of the names, and
// the features the server offers in its answer to FEAT.
//
// One line of a LIST answer read as a directory entry: whether it is a directory, and its name, cut
// from the line's own bytes. In a Unix-style line ("drwxr-xr-x 2 owner group 4096 Dec 17 03:00 name",
// or NetWare's "d [RWCEAFMS] owner 512 Jan 16 18:53 name") the name is what follows the date, whatever
// the fields before it; a line whose date is in no known form loses eight fields. A DOS line
// ("12-17-26 03:00AM <DIR> name") loses three. Inner spaces of a name are kept. It lives in the engine,
// so that whatever walks a server's folders reads their listings as the window does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TListingEntry {
  bool IsDirectory = false;
  // A symbolic link ("lrwxrwxrwx ... name -> target"): the name is the link's own, the target is only
  // shown.
  bool IsLink = false;
  std::string Name;
  std::string LinkTarget;
  // The size in bytes where a Unix-style line gives it before its date; -1 otherwise.
  int64_t Size = -1;
  // The date as the line writes it ("Dec 17 03:00"), for ListingDateTime; empty where the line has none
  // in a known form.
  std::string DateText;
  // The time of the last change in seconds since 1970 (UTC), to the second, where the server tells it
  // exactly (MLSD, the SFTP attributes); a LIST line leaves it unset and has only DateText.
  std::optional<int64_t> ModifiedTime;
  // The permission bits (07777) where the server gives them as a number (UNIX.mode, the SFTP
  // attributes).
  std::optional<uint32_t> Mode;
  // What the server says may be done with the entry, as MLSD's "perm" fact writes it ("adfrw"); empty
  // where it says nothing.
  std::string Permissions;
  // MLSD's "unique" fact: the same for two names of one directory or file on the server (a link and its
  // target, where the server follows links); empty where it says nothing.
  std::string Unique;
};

TListingEntry ParseListingLine(std::string_view line);

// The line starts with a Unix mode: a type character from "-dlbcps", then nine characters from
// "rwxsStT-".
bool StartsWithUnixMode(std::string_view line);
