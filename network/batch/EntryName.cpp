/*
 * Runs a chain of early returns in which the first match decides, and a name that passes them all
 * gets the default Usable.
 */
#include "EntryName.h"

TEntryNameCheck CheckEntryName(std::string_view name) {
  if (name == "." || name == "..") {
    return {TEntryNameUse::PassOver, {}};
  }
  if (name.empty()) {
    return {TEntryNameUse::Refused, "the name is empty"};
  }
  if (name.find('/') != std::string_view::npos) {
    return {TEntryNameUse::Refused, "the name holds \"/\""};
  }
  if (name.find('\0') != std::string_view::npos) {
    return {TEntryNameUse::Refused, "the name holds a NUL byte"};
  }
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return {TEntryNameUse::Refused, "the name holds a line break"};
  }
  // An empty name would match here too; "..." is refused, ".a" is not.
  if (name.find_first_not_of('.') == std::string_view::npos) {
    return {TEntryNameUse::Refused, "the name is made of dots only"};
  }
  return {};
}
