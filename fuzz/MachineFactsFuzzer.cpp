// The answer to MLST, read off the connection as a server sends it: the reply read line by line as the
// lines came, and its fact line read into an entry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "IdFTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TIdFTP client;
  ConfigureLineReading(client, input);
  const auto handler = std::make_shared<FuzzedSocketHandler>(input);
  client.SetIOHandler(handler);
  std::optional<TListingEntry> facts;
  try {
    facts = client.MachineFacts("a file.txt");
  } catch (const EIdProtocolReplyError&) {
    Require(false, "MLST raised for a reply code");
  } catch (const EIdException&) {
    // The connection's own failures (close, time-out, over-long line or reply) pass through.
    return 0;
  }
  if (facts) {
    Require(client.LastReply().NumericCode() == 250, "facts from a reply other than 250");
    Require(handler->Delivered().find(facts->Name) != std::string::npos, "a name the server never sent");
    Require(!(facts->IsDirectory && facts->IsLink), "a directory that is a link");
  }
  return 0;
}
