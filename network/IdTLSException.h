#pragma once
// Failures of the TLS layer: a handshake or record the peer got wrong, and a server certificate that
// the checks refused. A refusal carries its reason and the certificate's fingerprint apart from the
// message, so that a caller can show them and connect again with that certificate pinned.

#include <string>

#include "IdException.h"

class EIdTLSError : public EIdException {
 public:
  using EIdException::EIdException;
};

class EIdTLSCertificateRefused : public EIdTLSError {
 public:
  // fingerprint: the certificate's SHA-256 fingerprint as AA:BB:..., empty when the server sent none.
  EIdTLSCertificateRefused(const std::string& reason, const std::string& fingerprint)
      : EIdTLSError("The server's certificate was refused: " + reason + "." +
                    (fingerprint.empty() ? std::string() : " SHA-256 fingerprint: " + fingerprint)),
        reason_(reason),
        fingerprint_(fingerprint) {}

  const std::string& Reason() const noexcept { return reason_; }
  const std::string& Fingerprint() const noexcept { return fingerprint_; }

 private:
  std::string reason_;
  std::string fingerprint_;
};
