// Reading an MLSD answer into entries: any bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "MachineListing.h"

namespace {

// A report names the line in one short line of visible characters, whatever the line held.
void CheckReport(const std::string& reason) {
  constexpr size_t kLongestReport = 200;
  Require(!reason.empty() && reason.size() <= kLongestReport, "a report that is empty or long");
  for (const char c : reason) {
    Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character in a report");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TDirectoryEntries read = EntriesOfMachineListing(text);

  size_t lineEnds = 0;
  for (const char c : text) {
    lineEnds += c == '\r' || c == '\n' ? 1 : 0;
  }
  Require(read.Entries.size() + read.Unreadable.size() <= lineEnds + 1, "more entries than lines");
  for (const TListingEntry& entry : read.Entries) {
    // A name is cut from the text's bytes after a blank and never holds a line break.
    Require(entry.Name.find_first_of("\r\n") == std::string::npos, "a line break in a name");
    Require(text.find(" " + entry.Name) != std::string_view::npos, "a name that is not in the text");
    Require(!(entry.IsDirectory && entry.IsLink), "a directory that is a link");
    Require(entry.LinkTarget.empty() || entry.IsLink, "a target for what is no link");
    Require(entry.Size >= -1, "a negative size");
    Require(!entry.Mode || *entry.Mode <= 07777, "mode bits beyond the permissions");
    Require(entry.DateText.empty(), "a date text from MLSD");
  }
  for (const std::string& reason : read.Unreadable) {
    CheckReport(reason);
  }

  // The whole input as one line reads as that line does in a listing of one.
  const TMachineListingLine line = ReadMachineListingLine(text);
  Require(!(line.Entry && !line.Unreadable.empty()), "an entry that is also unreadable");
  if (!line.Unreadable.empty()) {
    CheckReport(line.Unreadable);
  }
  if (line.Entry) {
    Require(text.ends_with(line.Entry->Name), "the name is not the line's tail");
  }
  return 0;
}
