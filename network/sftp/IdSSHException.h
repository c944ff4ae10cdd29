#pragma once
// Failures of an SFTP session: the SSH layer's own, a host key that the checks refused, a log-in that
// no method achieved, and a request the SFTP server answered with an error status.

#include <cstdint>
#include <string>

#include "IdException.h"
#include "IdRFCReply.h"

class EIdSSHError : public EIdException {
 public:
  using EIdException::EIdException;
};

// A wait given up on the caller's request (an abort): the connection itself is still in order.
class EIdSSHInterrupted : public EIdSSHError {
 public:
  EIdSSHInterrupted() : EIdSSHError("The wait for the server was given up.") {}
};

enum class TIdHostKeyProblem {
  Unknown,  // no file knows the host
  Changed,  // a file knows the host with another key: it may be an impostor
  Pinned    // a key was pinned and the server showed another
};

// Raised right after the key exchange, before anything of the log-in has been sent.
class EIdSSHHostKeyRefused : public EIdSSHError {
 public:
  EIdSSHHostKeyRefused(TIdHostKeyProblem problem, const std::string& keyType, const std::string& fingerprint);

  TIdHostKeyProblem Problem() const noexcept { return problem_; }
  // As the server names it: "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa".
  const std::string& KeyType() const noexcept { return keyType_; }
  // "SHA256:" and the key's hash in base64 without padding.
  const std::string& Fingerprint() const noexcept { return fingerprint_; }

 private:
  TIdHostKeyProblem problem_;
  std::string keyType_;
  std::string fingerprint_;
};

// Every method offered was tried and the server accepted none.
class EIdSSHAuthenticationFailed : public EIdSSHError {
 public:
  explicit EIdSSHAuthenticationFailed(const std::string& user)
      : EIdSSHError("The server accepted no log-in for " + user + ".") {}
};

// The SFTP server's status for a request: its code and its own message.
class EIdSFTPStatusError : public EIdProtocolReplyError {
 public:
  EIdSFTPStatusError(uint32_t code, const std::string& message)
      : EIdProtocolReplyError(static_cast<int>(code), message) {}
};

// Bytes from the server that are no SFTP at all, or an answer to a question not asked.
class EIdSFTPProtocolError : public EIdSSHError {
 public:
  explicit EIdSFTPProtocolError(const std::string& what)
      : EIdSSHError("Invalid SFTP answer from the server: " + what + ".") {}
};
