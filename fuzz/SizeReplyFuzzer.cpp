// The answer to SIZE, read off the connection as a server sends it: the whole reply path from the
// command to the number.

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzInput.h"
#include "IdFTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TIdFTP client;
  ConfigureLineReading(client, input);
  client.SetIOHandler(std::make_shared<FuzzedSocketHandler>(input));
  int64_t remoteSize = -1;
  try {
    remoteSize = client.RemoteFileSize("file.bin");
  } catch (const EIdProtocolReplyError&) {
    Require(false, "SIZE raised for a reply code");
  } catch (const EIdException&) {
    // The connection's own failures (close, time-out, over-long line) pass through.
    return 0;
  }
  Require(remoteSize >= -1, "a negative size other than -1");
  if (remoteSize >= 0) {
    Require(client.LastReply().NumericCode() == 213, "a size from a reply other than 213");
  }
  return 0;
}
