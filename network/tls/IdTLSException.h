#pragma once
// Failures of the TLS layer: a handshake or record the peer got wrong, and a server certificate that
// the checks refused. A refusal carries its reason, what kind of problem it is, and the certificate's
// fingerprint apart from the message, so that a caller can show them in its own words and connect again
// with that certificate pinned.

#include <string>

#include "IdException.h"

class EIdTLSError : public EIdException {
 public:
  using EIdException::EIdException;
};

enum class TIdCertificateProblem {
  NoCertificate,   // the server sent none
  NotPinned,       // a certificate was pinned and the server showed another
  NotTheControls,  // a data connection showed another certificate than the control connection
  SelfSigned,      // signed by itself, or its chain ends in a self-signed authority nobody trusts
  UnknownIssuer,   // no trusted authority signed it
  Expired,
  NotYetValid,
  WrongName,  // it names neither the host nor the address connected to
  Other       // anything else the checks found: the reason says what
};

class EIdTLSCertificateRefused : public EIdTLSError {
 public:
  // fingerprint: the certificate's SHA-256 fingerprint as AA:BB:..., empty when the server sent none.
  EIdTLSCertificateRefused(const std::string& reason, const std::string& fingerprint,
                           TIdCertificateProblem problem = TIdCertificateProblem::Other)
      : EIdTLSError("The server's certificate was refused: " + reason + "." +
                    (fingerprint.empty() ? std::string() : " SHA-256 fingerprint: " + fingerprint)),
        reason_(reason),
        fingerprint_(fingerprint),
        problem_(problem) {}

  const std::string& Reason() const noexcept { return reason_; }
  const std::string& Fingerprint() const noexcept { return fingerprint_; }
  TIdCertificateProblem Problem() const noexcept { return problem_; }

 private:
  std::string reason_;
  std::string fingerprint_;
  TIdCertificateProblem problem_;
};
