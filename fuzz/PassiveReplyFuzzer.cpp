// The 227 answer to PASV, read off the connection as a server sends it. Whatever it holds, the
// result is a port that exists or one of the failures meant for a bad answer.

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
  TIdPassiveEndpoint endpoint;
  try {
    endpoint = client.RequestPassiveEndpoint();
  } catch (const EIdProtocolReplyError& error) {
    Require(static_cast<int16_t>(error.ReplyCode()) != 227, "a 227 reply was refused as a reply");
    return 0;
  } catch (const EIdException&) {
    // Port pieces that are not numbers, a port outside 1..65535, or the connection's own failures.
    return 0;
  }
  Require(client.LastReply().NumericCode() == 227, "an endpoint from a reply other than 227");
  Require(endpoint.Port >= 1 && endpoint.Port <= 65535, "a port that does not exist");
  return 0;
}
