// The text of a 229 answer to EPSV. Whatever it holds, the result is a port that exists or one of the
// failures meant for a bad answer.

#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "IdFTP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int port = 0;
  try {
    port = TIdFTP::ParseExtendedPassiveReply(text);
  } catch (const EIdInvalidExtendedPassiveReply&) {
    return 0;
  } catch (const EIdInvalidPassivePort&) {
    return 0;
  }
  Require(port >= 1 && port <= 65535, "a port that does not exist");
  const size_t open = text.find('(');
  Require(open != std::string::npos && text.find(')', open) != std::string::npos,
          "a port from a reply without its parentheses");
  return 0;
}
