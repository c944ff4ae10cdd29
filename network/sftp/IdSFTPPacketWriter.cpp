/*
 * Builds an outgoing packet by appending fields to a buffer whose first four bytes are held free
 * for the length. Finish fills them in once the size is known.
 */
#include "IdSFTPPacketWriter.h"

#include <stdexcept>

TIdSFTPPacketWriter::TIdSFTPPacketWriter(uint8_t type) : bytes_(4, '\0') {
  Byte(type);
}

TIdSFTPPacketWriter& TIdSFTPPacketWriter::Byte(uint8_t value) {
  bytes_ += static_cast<char>(value);
  return *this;
}

TIdSFTPPacketWriter& TIdSFTPPacketWriter::UInt32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes_ += static_cast<char>(value >> shift & 0xFF);
  }
  return *this;
}

TIdSFTPPacketWriter& TIdSFTPPacketWriter::UInt64(uint64_t value) {
  UInt32(static_cast<uint32_t>(value >> 32));
  return UInt32(static_cast<uint32_t>(value));
}

TIdSFTPPacketWriter& TIdSFTPPacketWriter::String(std::string_view bytes) {
  UInt32(static_cast<uint32_t>(bytes.size()));
  bytes_.append(bytes);
  return *this;
}

std::string TIdSFTPPacketWriter::Finish() {
  // The length does not count its own four bytes: a type and one UInt32 make nine bytes in all,
  // and the field says 5.
  const uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) {
    bytes_[static_cast<size_t>(i)] = static_cast<char>(length >> (24 - 8 * i) & 0xFF);
  }
  // Moves the buffer out, so the writer is spent afterwards.
  return std::move(bytes_);
}
