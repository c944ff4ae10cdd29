// FTP over TLS (explicit, RFC 4217): AUTH TLS after the greeting, the control connection's handshake and
// certificate check before the log-in, PBSZ and PROT after it, and TLS on every data connection.

#include "IdFTP.h"
#include "IdTLSIOHandlerSocket.h"

EIdFTPTLSRefused::EIdFTPTLSRefused(int replyCode, const std::string& replyText)
    : EIdException("The server refused AUTH TLS: " + std::to_string(replyCode) + " " + replyText +
                   (replyText.empty() || replyText.back() == '.' ? "" : ".") +
                   " It does not offer FTP over TLS."),
      replyCode_(replyCode),
      replyText_(replyText) {}

// Before the open: a connection that is to ask for TLS gets a handler that can run it; one that is not
// gets a plain socket handler again, as it always had.
void TIdFTP::PrepareControlHandler() {
  tlsContext_.reset();
  tlsHost_.clear();
  if (IOHandler() != nullptr && IOHandler()->HandlerConnected()) {
    return;  // the open refuses an open connection, which keeps its handler
  }
  const bool tlsHandler = dynamic_cast<TIdTLSIOHandlerSocket*>(IOHandler()) != nullptr;
  if (AsksForTLS()) {
    if (!TLSPinnedFingerprint.empty() && !TIdTLSContext::NormalizeFingerprint(TLSPinnedFingerprint)) {
      throw EIdTLSInvalidFingerprint(TLSPinnedFingerprint);
    }
    if (!tlsHandler && (IOHandler() == nullptr || OwnsSocketHandler())) {
      auto handler = std::make_shared<TIdTLSIOHandlerSocket>();
      handler->OnStatus = OnStatus;
      SetOwnedIOHandler(std::move(handler));
    }
  } else if (tlsHandler && OwnsSocketHandler()) {
    FreeIOHandler();
  }
}

bool TIdFTP::AsksForTLS() const {
  return TLSMode == tlsRequired || (TLSMode == tlsOpportunistic && proxySettings_.ProxyType == fpcmNone);
}

std::string TIdFTP::TLSProtocolVersion() const {
  const auto* handler = dynamic_cast<const TIdTLSIOHandlerSocket*>(IOHandler());
  return TLSActive() && handler != nullptr ? handler->ProtocolVersion() : std::string();
}

void TIdFTP::StartControlTLS(const std::string& host) {
  // Held for the call: the handshake's waits run window handlers that may close this connection.
  const std::shared_ptr<TIdIOHandler> held = SharedIOHandler();
  auto* handler = dynamic_cast<TIdTLSIOHandlerSocket*>(held.get());
  if (handler == nullptr) {
    throw EIdTLSError("This connection's socket handler cannot run TLS.");
  }
  const std::string pin = TLSPinnedFingerprint.empty()
                              ? std::string()
                              : *TIdTLSContext::NormalizeFingerprint(TLSPinnedFingerprint);
  auto context = std::make_shared<TIdTLSContext>(TLSCAFile, pin);
  if (const int code = ExecuteCommand("AUTH TLS", int16_t{-1}); code != 234) {
    GoOnAfterTLSRefusal(code);
    return;
  }
  // Whatever arrived after the 234 came in the clear, where anyone on the path could have put it: it
  // must never be read as if it had come through TLS.
  if (PendingInput().Size() != 0) {
    throw EIdTLSError(
        "The server sent more after accepting AUTH TLS; refused, as it may have been injected.");
  }
  handler->StartTLS(context, trControl, host);
  handler->Handshake(ReadTimeout == 0 ? -2 : ReadTimeout);
  tlsContext_ = std::move(context);
  tlsHost_ = host;
  ReportStatus(hsStatusText,
               {"TLS connection: " + handler->ProtocolVersion() + ", " + handler->CipherName()});
}

// The server does not offer TLS. Where TLS is required the attempt ends here; where it is only wanted,
// a refusal in the protocol's words (4xx or 5xx) goes to OnTLSRefused, which may end it too. A 421
// says the server is closing the connection, and any other reply is no answer to AUTH TLS at all.
void TIdFTP::GoOnAfterTLSRefusal(int code) {
  if (TLSMode == tlsRequired) {
    throw EIdFTPTLSRefused(code, LastReply().Text().empty() ? std::string() : LastReply().Text().front());
  }
  if (code < 400 || code > 599 || code == 421) {
    RaiseReplyError();
  }
  if (OnTLSRefused) {
    OnTLSRefused(this, LastReply());
  }
}

// Data connections protected by TLS, with no buffer size of their own, as RFC 4217 wants for TLS.
void TIdFTP::ProtectDataConnections() {
  ExecuteCommand("PBSZ 0", {200});
  ExecuteCommand("PROT P", {200});
}

std::shared_ptr<TIdTLSIOHandlerSocket> TIdFTP::NewDataTLSHandler() const {
  auto handler = std::make_shared<TIdTLSIOHandlerSocket>();
  // A data connection handshakes at its first read or write, once the server has answered the transfer
  // command: some servers drop a data connection whose handshake arrives before that.
  handler->HandshakeTimeout = DataTimeout > 0 ? DataTimeout : -2;
  return handler;
}

// The orderly end of a data phase that succeeded. An upload of nothing sent no byte, so its handshake
// has not happened; the server still waits for one, and for our close_notify, before it calls the file
// complete.
void TIdFTP::FinishDataTLS() {
  auto* handler = dynamic_cast<TIdTLSIOHandlerSocket*>(dataChannel_->IOHandler());
  if (handler == nullptr || !handler->TLSStarted() || !handler->HandlerConnected()) {
    return;
  }
  if (!handler->HandshakeDone()) {
    handler->Handshake(handler->HandshakeTimeout);
  }
  // However long the server takes to close after our close_notify, the transfer is not held longer.
  constexpr int kCloseWaitMs = 10000;
  handler->FinishTLS(DataTimeout > 0 ? DataTimeout : kCloseWaitMs);
}
