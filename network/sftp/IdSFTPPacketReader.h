#pragma once
// The fields of one SFTP packet from the server, read in order. The bytes are hostile: every read is
// checked against what is left, and a packet that ends early raises EIdSFTPProtocolError.

#include <cstdint>
#include <string>
#include <string_view>

#include "IdSFTPAttributes.h"

class TIdSFTPPacketReader {
 public:
  // The packet without its length field: the type first.
  explicit TIdSFTPPacketReader(std::string_view packet) : rest_(packet) {}

  uint8_t Byte();
  uint32_t UInt32();
  uint64_t UInt64();
  std::string String();
  TIdSFTPAttributes Attributes();
  bool AtEnd() const { return rest_.empty(); }

  // How long the packet at the start of the bytes is, once its length field has arrived; raises
  // when it is empty or beyond limit. 0 while fewer than four bytes are there.
  static uint32_t PacketLength(std::string_view bytes, uint32_t limit);

 private:
  std::string_view Take(size_t count);

  std::string_view rest_;
};
