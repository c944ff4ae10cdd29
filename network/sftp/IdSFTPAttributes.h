#pragma once
// The attributes the SFTP server gives for a file (version 3 of the protocol), and the "ls -l" line the
// window and the command line show for an entry: the same form an FTP server's LIST gives, so that
// one set of listing rules serves both.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

struct TIdSFTPAttributes {
  static constexpr uint32_t kSize = 0x00000001;
  static constexpr uint32_t kOwner = 0x00000002;
  static constexpr uint32_t kPermissions = 0x00000004;
  static constexpr uint32_t kTimes = 0x00000008;
  static constexpr uint32_t kExtended = 0x80000000;

  uint32_t Flags = 0;
  uint64_t Size = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint32_t Permissions = 0;  // the POSIX st_mode: type and permission bits
  uint32_t AccessTime = 0;
  uint32_t ModifyTime = 0;

  bool Has(uint32_t flag) const { return (Flags & flag) != 0; }
  bool IsDirectory() const;
  bool IsRegularFile() const;
};

// "drwxr-xr-x    1 1000     1000         4096 Dec 17 03:00 name": the mode, a link count of 1, the
// owner's and group's numbers, the size, the time of the last change in UTC (with the year instead of
// the time when it is more than half a year from now), and the name's bytes as they came.
std::string SFTPListingLine(const TIdSFTPAttributes& attributes, std::string_view name, std::time_t now);
