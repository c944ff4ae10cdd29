#pragma once
// One SFTP packet as it goes out: the length, the type, then the fields in the protocol's big-endian
// form.

#include <cstdint>
#include <string>
#include <string_view>

class TIdSFTPPacketWriter {
 public:
  explicit TIdSFTPPacketWriter(uint8_t type);

  TIdSFTPPacketWriter& Byte(uint8_t value);
  TIdSFTPPacketWriter& UInt32(uint32_t value);
  TIdSFTPPacketWriter& UInt64(uint64_t value);
  // The length, then the bytes.
  TIdSFTPPacketWriter& String(std::string_view bytes);
  // Attributes with no field set: the server's defaults for a new file or directory.
  TIdSFTPPacketWriter& NoAttributes() { return UInt32(0); }

  // The whole packet with its length in front.
  std::string Finish();

 private:
  std::string bytes_;
};
