/*
 * Builds the message texts that need values put in; the whole text is made in the constructor and
 * handed to EIdException, so what() has nothing left to compute or to fail on.
 */
#include "IdException.h"

#include "IdStack.h"

namespace {
// With 1024 and 2048 the first port exception reads "Invalid Port Range (1024 - 2048)".
std::string RangeText(const char* prefix, int min, int max) {
  return std::string(prefix) + " (" + std::to_string(min) + " - " + std::to_string(max) + ")";
}
}  // namespace

// The base is built before code_, so the text must come from the parameter.
EIdSocketError::EIdSocketError(int code)
    : EIdException("Socket Error # " + std::to_string(code) + "\r\n" + TIdStack::SocketErrorText(code)),
      code_(code) {}

EIdInvalidPortRange::EIdInvalidPortRange(int min, int max)
    : EIdException(RangeText("Invalid Port Range", min, max)) {}

EIdCanNotBindPortInRange::EIdCanNotBindPortInRange(int min, int max)
    : EIdException(RangeText("Can not bind in port range", min, max)) {}

EConvertError::EConvertError(const std::string& text)
    : EIdException("'" + text + "' is not a valid integer value") {}

EFCreateError::EFCreateError(const std::string& path, const std::string& systemText)
    : EIdException("Cannot create file \"" + path + "\". " + systemText) {}

EFOpenError::EFOpenError(const std::string& path, const std::string& systemText)
    : EIdException("Cannot open file \"" + path + "\". " + systemText) {}

EWriteError::EWriteError(const std::string& systemText) : EIdException("Stream write error. " + systemText) {}

EReadError::EReadError(const std::string& systemText) : EIdException("Stream read error. " + systemText) {}
