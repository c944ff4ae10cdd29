// An SFTP server's answer to a directory read (SSH_FXP_NAME), as the bytes of the channel bring it:
// the packet's length, its fields, each entry's attributes, and the listing line made of them, which
// must read back through the same listing rules as an FTP server's line.

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "IdSFTPPacketReader.h"
#include "IdSSHException.h"
#include "ListingLine.h"

namespace {

constexpr uint32_t kPacketLimit = 1024 * 1024;
// A fixed clock, so that a finding replays the same way.
constexpr std::time_t kNow = 1797500000;

bool PlainName(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (const char c : name) {
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      return false;
    }
  }
  return true;
}

void CheckEntry(const std::string& name, const TIdSFTPAttributes& attributes) {
  const std::string line = SFTPListingLine(attributes, name, kNow);
  Require(std::string_view(line).ends_with(name), "the listing line does not end with the name");
  if (!PlainName(name)) {
    return;
  }
  const TListingEntry entry = ParseListingLine(line);
  Require(entry.Name == name, "the listing rules read another name from the line");
  Require(entry.IsDirectory == attributes.IsDirectory(), "the listing rules read another kind from the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const uint32_t length = TIdSFTPPacketReader::PacketLength(bytes, kPacketLimit);
    Require(length <= kPacketLimit, "a packet beyond the limit");
    if (length == 0 || bytes.size() - 4 < length) {
      return 0;
    }
    TIdSFTPPacketReader packet(bytes.substr(4, length));
    packet.Byte();    // the type
    packet.UInt32();  // the request's id
    for (uint32_t count = packet.UInt32(); count > 0; --count) {
      const std::string name = packet.String();
      packet.String();  // the server's own long form, never shown
      CheckEntry(name, packet.Attributes());
    }
  } catch (const EIdSFTPProtocolError&) {
    // A packet that ends early or is too long is refused: that is the parser's answer.
  }
  return 0;
}
