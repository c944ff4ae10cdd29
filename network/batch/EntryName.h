#pragma once
// Whether a name from a listing (or a local folder) may become a name on the other side. A server's
// listing is hostile input: a name holding "/" or made of dots only would lead outside the folder it
// belongs in, a NUL would cut it short, a line break would put a second command on the wire.

#include <string>
#include <string_view>

enum class TEntryNameUse {
  Usable,
  PassOver,  // "." and "..": the directory itself and its parent, which many servers list
  Refused,
};

struct TEntryNameCheck {
  TEntryNameUse Use = TEntryNameUse::Usable;
  std::string Reason;  // why it is refused; empty otherwise
};

TEntryNameCheck CheckEntryName(std::string_view name);
