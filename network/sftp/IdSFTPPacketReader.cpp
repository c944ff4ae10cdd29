/*
 * Reads the big-endian fields of a packet by cutting them off the front of a view. Every field
 * goes through Take, which checks the remaining length first, so fields must be read in the order
 * they were sent. PacketLength stands apart and works on raw bytes before a packet is complete.
 */
#include "IdSFTPPacketReader.h"

#include "IdSSHException.h"

namespace {

uint32_t BigEndian32(std::string_view bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    // The cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the higher
    // bytes. Callers make sure that four bytes exist.
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace

std::string_view TIdSFTPPacketReader::Take(size_t count) {
  if (count > rest_.size()) {
    throw EIdSFTPProtocolError("a packet ends before its fields");
  }
  const std::string_view taken = rest_.substr(0, count);
  rest_.remove_prefix(count);
  return taken;
}

uint8_t TIdSFTPPacketReader::Byte() {
  return static_cast<uint8_t>(Take(1)[0]);
}

uint32_t TIdSFTPPacketReader::UInt32() {
  return BigEndian32(Take(4));
}

uint64_t TIdSFTPPacketReader::UInt64() {
  // Read in a statement of its own because the operands of | have no fixed order of evaluation.
  const uint64_t high = UInt32();
  return high << 32 | UInt32();
}

std::string TIdSFTPPacketReader::String() {
  const uint32_t length = UInt32();
  return std::string(Take(length));
}

TIdSFTPAttributes TIdSFTPPacketReader::Attributes() {
  TIdSFTPAttributes attributes;
  attributes.Flags = UInt32();
  if (attributes.Has(TIdSFTPAttributes::kSize)) {
    attributes.Size = UInt64();
  }
  if (attributes.Has(TIdSFTPAttributes::kOwner)) {
    attributes.Uid = UInt32();
    attributes.Gid = UInt32();
  }
  if (attributes.Has(TIdSFTPAttributes::kPermissions)) {
    attributes.Permissions = UInt32();
  }
  if (attributes.Has(TIdSFTPAttributes::kTimes)) {
    attributes.AccessTime = UInt32();
    attributes.ModifyTime = UInt32();
  }
  if (attributes.Has(TIdSFTPAttributes::kExtended)) {
    // Each pair costs at least eight bytes, so a huge count runs out of packet, not of time.
    for (uint32_t count = UInt32(); count > 0; --count) {
      String();
      String();
    }
  }
  return attributes;
}

uint32_t TIdSFTPPacketReader::PacketLength(std::string_view bytes, uint32_t limit) {
  if (bytes.size() < 4) {
    return 0;
  }
  const uint32_t length = BigEndian32(bytes);
  // Zero has to be refused here, since returning it would mean that the length has not arrived
  // yet.
  if (length == 0 || length > limit) {
    throw EIdSFTPProtocolError("a packet of " + std::to_string(length) + " bytes");
  }
  return length;
}
