#pragma once
// The exception family of the engine. Every failure the engine reports is one of these; the messages
// are fixed English texts that reach the user's error box unchanged.

#include <exception>
#include <string>

class EIdException : public std::exception {
 public:
  explicit EIdException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }

 private:
  std::string message_;
};

// A failure that ends an operation quietly from the peer's side (the peer closed).
class EIdSilentException : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdConnClosedGracefully : public EIdSilentException {
 public:
  EIdConnClosedGracefully() : EIdSilentException("Connection Closed Gracefully.") {}
};

class EIdTCPConnectionError : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdNotConnected : public EIdTCPConnectionError {
 public:
  EIdNotConnected() : EIdTCPConnectionError("Not Connected") {}
};

class EIdReadTimeout : public EIdTCPConnectionError {
 public:
  EIdReadTimeout() : EIdTCPConnectionError("Read Timeout") {}
};

class EIdReadLnMaxLineLengthExceeded : public EIdTCPConnectionError {
 public:
  EIdReadLnMaxLineLengthExceeded() : EIdTCPConnectionError("Max line length exceeded.") {}
};

class EIdNotEnoughDataInBuffer : public EIdTCPConnectionError {
 public:
  EIdNotEnoughDataInBuffer() : EIdTCPConnectionError("Not enough data in buffer.") {}
};

class EIdClosedSocket : public EIdException {
 public:
  EIdClosedSocket() : EIdException("Disconnected.") {}
};

class EIdAlreadyConnected : public EIdException {
 public:
  EIdAlreadyConnected() : EIdException("Already connected.") {}
};

class EIdConnectTimeout : public EIdException {
 public:
  EIdConnectTimeout() : EIdException("Connect timed out.") {}
};

// Carries the message of the failure the connect thread met, and its socket code when it was the
// socket layer's (0 otherwise).
class EIdConnectException : public EIdException {
 public:
  explicit EIdConnectException(const std::string& message, int socketCode = 0)
      : EIdException(message), socketCode_(socketCode) {}
  int SocketErrorCode() const noexcept { return socketCode_; }

 private:
  int socketCode_;
};

class EIdNoDataToRead : public EIdException {
 public:
  EIdNoDataToRead() : EIdException("No data to read.") {}
};

// The socket layer's failure: "Socket Error # <code>" CR LF and the code's text.
class EIdSocketError : public EIdException {
 public:
  explicit EIdSocketError(int code);
  int SocketErrorCode() const noexcept { return code_; }

 private:
  int code_;
};

class EIdInvalidSocket : public EIdException {
 public:
  EIdInvalidSocket() : EIdException("Cannot allocate socket.") {}
};

class EIdCouldNotBindSocket : public EIdException {
 public:
  EIdCouldNotBindSocket() : EIdException("Could not bind socket. Address and port are already in use.") {}
};

class EIdInvalidPortRange : public EIdException {
 public:
  EIdInvalidPortRange(int min, int max);
};

class EIdCanNotBindPortInRange : public EIdException {
 public:
  EIdCanNotBindPortInRange(int min, int max);
};

// A text that should have been a decimal integer: "'%s' is not a valid integer value".
class EConvertError : public EIdException {
 public:
  explicit EConvertError(const std::string& text);
};

// File errors of the streams: "Cannot create file "%s". %s" and "Cannot open file "%s". %s".
class EFCreateError : public EIdException {
 public:
  EFCreateError(const std::string& path, const std::string& systemText);
};

class EFOpenError : public EIdException {
 public:
  EFOpenError(const std::string& path, const std::string& systemText);
};

class EWriteError : public EIdException {
 public:
  explicit EWriteError(const std::string& systemText);
};

class EReadError : public EIdException {
 public:
  explicit EReadError(const std::string& systemText);
};
