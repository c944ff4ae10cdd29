#pragma once
// What one TLS-protected FTP session shares between its control connection and its data connections:
// the client settings and trust (the system's authorities, a CA file, or one pinned certificate), the
// certificate accepted on the control connection, which every data connection must present again,
// and the sessions the server handed out, which data connections offer for resumption (servers refuse
// data connections that do not resume the control connection's session).

#include <openssl/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Declared by the library's main header, which this one need not pull in.
typedef struct ssl_session_st SSL_SESSION;

enum TIdTLSRole { trControl, trData };

class TIdTLSContext {
 public:
  // caFile: trusted authorities in PEM, empty for the system's. pinnedFingerprint: a SHA-256
  // fingerprint as NormalizeFingerprint gives it; when set, that certificate and no other is accepted,
  // whoever signed it. Raises EIdTLSError when the CA file cannot be loaded.
  TIdTLSContext(const std::string& caFile, const std::string& pinnedFingerprint);
  ~TIdTLSContext();
  TIdTLSContext(const TIdTLSContext&) = delete;
  TIdTLSContext& operator=(const TIdTLSContext&) = delete;

  // A new client connection object, owned by the caller. host is the name or address the control
  // connection was opened to: the certificate must name it. A data connection offers the newest session
  // not offered before; when none is left, the one offered last.
  SSL* NewConnection(TIdTLSRole role, const std::string& host);
  // After the handshake: the control connection's certificate must pass the checks, a data
  // connection's must be the one the control connection was accepted with. Raises
  // EIdTLSCertificateRefused.
  void CheckPeer(SSL* ssl, TIdTLSRole role);

  // "AA:BB:..." in capitals from 64 hexadecimal digits, with or without colons between the pairs, in
  // either case; none for anything else.
  static std::optional<std::string> NormalizeFingerprint(std::string_view text);
  static std::string CertificateFingerprint(X509* certificate);
  // The reason of the oldest failure in this thread's TLS error queue, which is emptied; fallback when
  // the queue holds none.
  static std::string TakeErrorText(const std::string& fallback);

 private:
  static int SessionArrived(SSL* ssl, SSL_SESSION* session);

  SSL_CTX* context_ = nullptr;
  std::string pinnedFingerprint_;
  std::string acceptedFingerprint_;
  // Under TLS 1.3 a server may accept each session ticket once, and hands out new ones on every
  // connection it resumes: fresh ones wait here, newest last.
  std::vector<SSL_SESSION*> freshSessions_;
  SSL_SESSION* offeredSession_ = nullptr;
};
