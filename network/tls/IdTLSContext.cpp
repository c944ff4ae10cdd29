#include "IdTLSContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cctype>

#include "IdStack.h"
#include "IdTLSException.h"

TIdTLSContext::TIdTLSContext(const std::string& caFile, const std::string& pinnedFingerprint)
    : pinnedFingerprint_(pinnedFingerprint) {
  context_ = SSL_CTX_new(TLS_client_method());
  if (context_ == nullptr) {
    throw EIdTLSError(TakeErrorText("Cannot set up TLS."));
  }
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // The handshake always completes; CheckPeer decides afterwards, so that a refusal can name the
  // reason and the certificate's fingerprint.
  SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
  // Fewer reads for bulk data: a receive takes whatever records are waiting.
  SSL_CTX_set_read_ahead(context_, 1);
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context_, &TIdTLSContext::SessionArrived);
  SSL_CTX_set_ex_data(context_, 0, this);
  const int loaded = caFile.empty() ? SSL_CTX_set_default_verify_paths(context_)
                                    : SSL_CTX_load_verify_locations(context_, caFile.c_str(), nullptr);
  if (loaded != 1) {
    SSL_CTX_free(context_);
    throw EIdTLSError(TakeErrorText("Cannot load the trusted certificates") +
                      (caFile.empty() ? std::string(".") : " from " + caFile + "."));
  }
}

namespace {

// Enough for the tickets of a few connections; older ones are the likeliest to have expired.
constexpr size_t kFreshSessionLimit = 8;

}  // namespace

TIdTLSContext::~TIdTLSContext() {
  for (SSL_SESSION* session : freshSessions_) {
    SSL_SESSION_free(session);
  }
  SSL_SESSION_free(offeredSession_);
  SSL_CTX_free(context_);
}

// Under TLS 1.3 the server sends its tickets after the handshake, with the first records read.
int TIdTLSContext::SessionArrived(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TIdTLSContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), 0));
  if (self->freshSessions_.size() == kFreshSessionLimit) {
    SSL_SESSION_free(self->freshSessions_.front());
    self->freshSessions_.erase(self->freshSessions_.begin());
  }
  self->freshSessions_.push_back(session);
  return 1;
}

SSL* TIdTLSContext::NewConnection(TIdTLSRole role, const std::string& host) {
  SSL* ssl = SSL_new(context_);
  if (ssl == nullptr) {
    throw EIdTLSError(TakeErrorText("Cannot set up TLS."));
  }
  bool ready = true;
  if (TIdStack::IsAddressLiteral(host)) {
    // An address is checked against the certificate's address entries; it is never sent as a name.
    // An IPv6 address's zone names our interface, not the server.
    const std::string bare = TIdStack::WithoutBrackets(host);
    ready = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), bare.substr(0, bare.find('%')).c_str()) == 1;
  } else {
    // As browsers do: a name is looked for among the certificate's names only, never in its subject.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    ready = SSL_set1_host(ssl, host.c_str()) == 1 &&
            SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str())) == 1;
  }
  if (role == trData && !freshSessions_.empty()) {
    // A TLS 1.2 server hands out no new session when one is resumed: the one offered last stays usable.
    SSL_SESSION_free(offeredSession_);
    offeredSession_ = freshSessions_.back();
    freshSessions_.pop_back();
  }
  if (ready && role == trData && offeredSession_ != nullptr) {
    ready = SSL_set_session(ssl, offeredSession_) == 1;
  }
  if (!ready) {
    SSL_free(ssl);
    throw EIdTLSError(TakeErrorText("Cannot set up TLS for " + host + "."));
  }
  SSL_set_connect_state(ssl);
  return ssl;
}

namespace {

TIdCertificateProblem ProblemOf(long verdict) {
  switch (verdict) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return TIdCertificateProblem::SelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return TIdCertificateProblem::UnknownIssuer;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TIdCertificateProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TIdCertificateProblem::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TIdCertificateProblem::WrongName;
    default:
      return TIdCertificateProblem::Other;
  }
}

}  // namespace

void TIdTLSContext::CheckPeer(SSL* ssl, TIdTLSRole role) {
  X509* certificate = SSL_get1_peer_certificate(ssl);
  if (certificate == nullptr) {
    throw EIdTLSCertificateRefused("the server sent no certificate", std::string(),
                                   TIdCertificateProblem::NoCertificate);
  }
  const std::string fingerprint = CertificateFingerprint(certificate);
  X509_free(certificate);
  if (role == trData) {
    if (fingerprint != acceptedFingerprint_) {
      throw EIdTLSCertificateRefused(
          "the data connection presented another certificate than the control connection", fingerprint,
          TIdCertificateProblem::NotTheControls);
    }
    return;
  }
  if (!pinnedFingerprint_.empty()) {
    if (fingerprint != pinnedFingerprint_) {
      throw EIdTLSCertificateRefused("it is not the pinned certificate", fingerprint,
                                     TIdCertificateProblem::NotPinned);
    }
  } else if (const long verdict = SSL_get_verify_result(ssl); verdict != X509_V_OK) {
    // The verdict covers the chain and the name or address the connection was opened to.
    throw EIdTLSCertificateRefused(X509_verify_cert_error_string(verdict), fingerprint, ProblemOf(verdict));
  }
  acceptedFingerprint_ = fingerprint;
}

std::optional<std::string> TIdTLSContext::NormalizeFingerprint(std::string_view text) {
  // Either 64 digits, or 32 pairs with one colon between each two.
  const bool withColons = text.size() == 95;
  if (!withColons && text.size() != 64) {
    return std::nullopt;
  }
  std::string normalized;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool colonPlace = withColons && i % 3 == 2;
    if (colonPlace ? c != ':' : std::isxdigit(c) == 0) {
      return std::nullopt;
    }
    if (!withColons && i > 0 && i % 2 == 0) {
      normalized += ':';
    }
    normalized += static_cast<char>(std::toupper(c));
  }
  return normalized;
}

std::string TIdTLSContext::CertificateFingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
    return std::string();
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) {
      text += ':';
    }
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

std::string TIdTLSContext::TakeErrorText(const std::string& fallback) {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  const char* reason = error == 0 ? nullptr : ERR_reason_error_string(error);
  return reason == nullptr ? fallback : fallback + " (" + reason + ")";
}
