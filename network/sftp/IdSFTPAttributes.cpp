/*
 * Turns the attributes of one file into an "ls -l" line and tells whether they describe a
 * directory or a regular file. SFTPListingLine joins the mode text, the numbers, the time and the
 * name in that order. A field whose flag is unset counts as zero, so the columns stay in place
 * even when the server sent little.
 */
#include "IdSFTPAttributes.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace {

char TypeCharacter(uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return 'd';
    case S_IFLNK:
      return 'l';
    case S_IFBLK:
      return 'b';
    case S_IFCHR:
      return 'c';
    case S_IFIFO:
      return 'p';
    case S_IFSOCK:
      return 's';
    default:
      return '-';
  }
}

// One triple of "rwx", with the set-id or sticky bit shown on its execute place as ls shows it.
void AppendTriple(std::string& text, uint32_t mode, int shift, uint32_t specialBit, char specialSet,
                  char specialUnset) {
  text += (mode >> shift & 4) != 0 ? 'r' : '-';
  text += (mode >> shift & 2) != 0 ? 'w' : '-';
  const bool execute = (mode >> shift & 1) != 0;
  if ((mode & specialBit) != 0) {
    text += execute ? specialSet : specialUnset;
  } else {
    text += execute ? 'x' : '-';
  }
}

std::string ModeText(const TIdSFTPAttributes& attributes) {
  const uint32_t mode = attributes.Has(TIdSFTPAttributes::kPermissions) ? attributes.Permissions : 0;
  std::string text(1, TypeCharacter(mode));
  // Mode 0104755 gives "-rwsr-xr-x": the set-id bit replaces the owner's x. With 0104644 the owner
  // cannot execute, and the same place shows a capital S.
  AppendTriple(text, mode, 6, S_ISUID, 's', 'S');
  AppendTriple(text, mode, 3, S_ISGID, 's', 'S');
  AppendTriple(text, mode, 0, S_ISVTX, 't', 'T');
  return text;
}

std::string TimeText(const TIdSFTPAttributes& attributes, std::time_t now) {
  const std::time_t modified = attributes.Has(TIdSFTPAttributes::kTimes) ? attributes.ModifyTime : 0;
  std::tm parts{};
  gmtime_r(&modified, &parts);
  constexpr std::time_t kHalfYear = 183 * 24 * 60 * 60;
  // The window reaches 183 days both ways, so a file dated far in the future shows its year too.
  // Two blanks before the year make up for the shorter text: "03:00" and " 2023" are both five
  // wide.
  const bool recent = modified <= now + kHalfYear && modified >= now - kHalfYear;
  char text[32];
  std::strftime(text, sizeof text, recent ? "%b %d %H:%M" : "%b %d  %Y", &parts);
  return text;
}

}  // namespace

bool TIdSFTPAttributes::IsDirectory() const {
  return Has(kPermissions) && (Permissions & S_IFMT) == S_IFDIR;
}

bool TIdSFTPAttributes::IsRegularFile() const {
  return Has(kPermissions) && (Permissions & S_IFMT) == S_IFREG;
}

std::string SFTPListingLine(const TIdSFTPAttributes& attributes, std::string_view name, std::time_t now) {
  const bool owner = attributes.Has(TIdSFTPAttributes::kOwner);
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %4d %-8" PRIu32 " %-8" PRIu32 " %12" PRIu64 " ", 1,
                owner ? attributes.Uid : 0, owner ? attributes.Gid : 0,
                attributes.Has(TIdSFTPAttributes::kSize) ? attributes.Size : 0);
  std::string line = ModeText(attributes) + numbers + TimeText(attributes, now) + " ";
  line.append(name);
  return line;
}
