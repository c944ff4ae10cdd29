/*
 * Gives the English text for a status code.
 */
#include "IdSFTPProtocol.h"

std::string SFTPStatusText(uint32_t code) {
  // The position is the code, so the order must follow the protocol's numbers: 3 gives "Permission
  // denied", 9 gives "Error 9".
  static const char* const kTexts[] = {"Success",           "End of file",     "No such file",
                                       "Permission denied", "Failure",         "Bad message",
                                       "No connection",     "Connection lost", "Operation unsupported"};
  if (code < sizeof kTexts / sizeof kTexts[0]) {
    return kTexts[code];
  }
  return "Error " + std::to_string(code);
}
