/*
 * Turns MLSD and MLST lines into listing entries. EntriesOfMachineListing cuts the text into lines
 * for ReadMachineListingLine, which splits facts from name at the first blank, gathers the facts
 * in a TFacts and lets the type decide what becomes of them. A line ends in one of three ways: an
 * entry, a reason in Unreadable, or neither for the directory itself and its parent.
 * SecondsOfTimeValue reads the modify fact and can also be called by itself.
 */
#include "MachineListing.h"

#include <algorithm>
#include <charconv>

#include "IdText.h"
#include "ReportText.h"
#include "UtcTime.h"

namespace {

// Facts may run to many kilobytes: a report shows the start of a line, enough to find it again.
constexpr size_t kShownBytes = 120;
// Every server's facts fit in a few hundred bytes; a line with more is no listing but an attack on the
// memory of whoever keeps its facts.
constexpr size_t kMostFactBytes = 4096;

// The cut counts raw bytes, before VisibleText sees them: 120 bytes show whole, 121 get the "...".
std::string Shown(std::string_view text) {
  return VisibleText(text.substr(0, kShownBytes)) + (text.size() > kShownBytes ? "..." : "");
}

bool AllOf(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The digit test keeps out a minus sign and trailing letters, which from_chars alone would let
// pass; a number too large for int64_t gives none.
std::optional<int64_t> SizeOf(std::string_view value) {
  int64_t size = 0;
  const char* end = value.data() + value.size();
  if (!AllOf(value, "0123456789") || std::from_chars(value.data(), end, size).ec != std::errc()) {
    return std::nullopt;
  }
  return size;
}

std::optional<uint32_t> ModeOf(std::string_view value) {
  uint32_t mode = 0;
  const char* end = value.data() + value.size();
  if (!AllOf(value, "01234567") || std::from_chars(value.data(), end, mode, 8).ec != std::errc()) {
    return std::nullopt;
  }
  constexpr uint32_t kPermissionBits = 07777;
  // Drops the file type bits that may come along with the permissions: octal 100644 becomes 0644.
  return mode & kPermissionBits;
}

enum class TEntryType { File, Directory, Link, ThisOrParent, Other };

// Links are "OS.unix=slink:target" (the target may be left out) on most servers, "OS.unix=symlink" on
// proftpd.
TEntryType TypeOf(std::string_view value, std::string& linkTarget) {
  if (EqualsIgnoringCase(value, "file")) {
    return TEntryType::File;
  }
  if (EqualsIgnoringCase(value, "dir")) {
    return TEntryType::Directory;
  }
  if (EqualsIgnoringCase(value, "cdir") || EqualsIgnoringCase(value, "pdir")) {
    return TEntryType::ThisOrParent;
  }
  const size_t colon = value.find(':');
  const std::string_view kind = value.substr(0, colon);
  if (EqualsIgnoringCase(kind, "OS.unix=slink") || EqualsIgnoringCase(kind, "OS.unix=symlink")) {
    if (colon != std::string_view::npos) {
      linkTarget = std::string(value.substr(colon + 1));
    }
    return TEntryType::Link;
  }
  return TEntryType::Other;
}

// Type is a view into the line being read, so a TFacts must not outlive that line. It is unset
// when no type fact came, which differs from "type=" with nothing after it.
struct TFacts {
  std::optional<std::string_view> Type;
  TListingEntry Entry;
};

// Splits at the first "=" only, so "type=OS.unix=slink:/a" has the value "OS.unix=slink:/a".
// Unknown facts are passed over, and a fact given twice keeps its last value.
void TakeFact(std::string_view fact, TFacts& facts) {
  const size_t equals = fact.find('=');
  if (equals == std::string_view::npos) {
    return;
  }
  const std::string_view name = fact.substr(0, equals);
  const std::string_view value = fact.substr(equals + 1);
  TListingEntry& entry = facts.Entry;
  if (EqualsIgnoringCase(name, "type")) {
    facts.Type = value;
  } else if (EqualsIgnoringCase(name, "size")) {
    // A size that cannot be read becomes -1 and does not cost the line its entry.
    entry.Size = SizeOf(value).value_or(-1);
  } else if (EqualsIgnoringCase(name, "modify")) {
    entry.ModifiedTime = SecondsOfTimeValue(value);
  } else if (EqualsIgnoringCase(name, "UNIX.mode")) {
    entry.Mode = ModeOf(value);
  } else if (EqualsIgnoringCase(name, "perm")) {
    entry.Permissions = std::string(value);
  } else if (EqualsIgnoringCase(name, "unique")) {
    entry.Unique = std::string(value);
  }
}

TFacts FactsOf(std::string_view list) {
  TFacts facts;
  while (!list.empty()) {
    const size_t end = std::min(list.find(';'), list.size());
    TakeFact(list.substr(0, end), facts);
    // The last fact may lack its ";", so no more is removed than is left.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return facts;
}

}  // namespace

TMachineListingLine ReadMachineListingLine(std::string_view line) {
  TMachineListingLine read;
  // A line that begins with a blank has no facts and ends as "no type fact", so an MLST fact line
  // must come here without its leading blank.
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) {
    read.Unreadable = "no blank before the name: " + Shown(line);
    return read;
  }
  const std::string_view name = line.substr(blank + 1);
  if (blank > kMostFactBytes) {
    read.Unreadable = "facts of " + std::to_string(blank) + " bytes: " + Shown(name);
    return read;
  }
  TFacts facts = FactsOf(line.substr(0, blank));
  if (!facts.Type) {
    read.Unreadable = "no type fact: " + Shown(name);
    return read;
  }
  TListingEntry& entry = facts.Entry;
  switch (TypeOf(*facts.Type, entry.LinkTarget)) {
    case TEntryType::File:
      break;
    case TEntryType::Directory:
      entry.IsDirectory = true;
      break;
    case TEntryType::Link:
      entry.IsLink = true;
      break;
    case TEntryType::ThisOrParent:
      // Entry and Unreadable both stay empty, which makes EntriesOfMachineListing pass over the
      // line without a report.
      return read;
    case TEntryType::Other:
      read.Unreadable = "not a file, directory or link: " + Shown(name);
      return read;
  }
  entry.Name = std::string(name);
  read.Entry = std::move(entry);
  return read;
}

TDirectoryEntries EntriesOfMachineListing(std::string_view text) {
  TDirectoryEntries read;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view line = text.substr(start, end - start);
    // CR LF is stepped over as one break. After a last line without a break, end is the text's
    // size, where compare is still allowed, and start moves past the end.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (line.empty()) {
      continue;
    }
    TMachineListingLine entry = ReadMachineListingLine(line);
    if (entry.Entry) {
      read.Entries.push_back(std::move(*entry.Entry));
    } else if (!entry.Unreadable.empty()) {
      read.Unreadable.push_back(std::move(entry.Unreadable));
    }
  }
  return read;
}

std::optional<int64_t> SecondsOfTimeValue(std::string_view text) {
  // The fraction says nothing a file's time needs.
  const std::string_view digits = text.substr(0, text.find('.'));
  constexpr size_t kDigits = 14;
  if (digits.size() != kDigits || !AllOf(digits, "0123456789")) {
    return std::nullopt;
  }
  const auto field = [digits](size_t at, size_t length) {
    int value = 0;
    std::from_chars(digits.data() + at, digits.data() + at + length, value);
    return value;
  };
  // The braces fill TUtcDateTime in the order of its members: "20050607212200" gives 2005, 6, 7,
  // 21, 22, 0. Ranges are left to UtcSeconds.
  return UtcSeconds({field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2)});
}
