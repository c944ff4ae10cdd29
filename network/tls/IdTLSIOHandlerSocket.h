#pragma once
// network/tls: TLS beneath a connection, whichever protocol runs over it: the socket handler that runs
// it, the context that one session's connections share (trust, the certificate accepted, sessions to
// resume), and its errors. The FTP client's own commands for TLS (AUTH TLS, PBSZ, PROT) stay with it.
//
// A socket handler that can run its connection over TLS as a client. It is a plain socket handler
// until StartTLS, so that a control connection can ask for TLS in the clear first. From StartTLS on,
// every byte goes through TLS: the connection above sees only the plaintext, so its trace shows the
// commands and replies as they are inside TLS.
//
// The TLS layer never blocks inside the library: it reads the socket without waiting, and every wait
// for input is this handler's own, with the wait hook running and the caller's limit applied, so that a
// stalled handshake ends by the read limit or by a window handler that closes the connection.

#include <openssl/types.h>

#include <memory>
#include <optional>
#include <string>

#include "IdIOHandlerSocket.h"
#include "IdTLSContext.h"

// Declared by the library's I/O header, which this one need not pull in.
typedef struct bio_method_st BIO_METHOD;

class TIdTLSIOHandlerSocket : public TIdIOHandlerSocket {
 public:
  TIdTLSIOHandlerSocket();
  ~TIdTLSIOHandlerSocket() override;

  // Starts TLS as a client over the connected socket; nothing is sent yet. host: what the server's
  // certificate must name. A control connection then runs Handshake; a data connection handshakes at
  // its first read or write.
  void StartTLS(std::shared_ptr<TIdTLSContext> context, TIdTLSRole role, const std::string& host);
  // Runs the handshake to its end and checks the certificate: within timeout ms (-2: no limit), else
  // EIdReadTimeout; EIdNotConnected when a window handler closed the connection meanwhile;
  // EIdTLSError or EIdTLSCertificateRefused.
  void Handshake(int timeout);
  // The limit of a handshake started by a read or write (-2: none).
  int HandshakeTimeout = -2;

  // The orderly end of a connection whose data has all gone: our close_notify, our half of the
  // connection closed, and then whatever the server still sends read and dropped until it closes too,
  // for at most timeout ms (-2: no limit). A socket closed with unread input resets the connection,
  // and a server that meets the reset may drop the end of an upload. Records read here still count:
  // the session tickets a server sends on a data connection are what the next one offers.
  void FinishTLS(int timeout);

  bool TLSStarted() const { return ssl_ != nullptr; }
  bool HandshakeDone() const { return handshakeDone_; }
  // After the handshake: "TLSv1.3" and the cipher suite's name.
  std::string ProtocolVersion() const;
  std::string CipherName() const;

  bool HandlerReadable(int ms) override;
  int HandlerReceive(void* block, int size) override;
  int HandlerReceiveWaiting(void* block, int size) override;
  int PlainDataSocket() override;
  int HandlerSend(const void* block, int size) override;
  void CloseHandler() override;
  void PrepareHandler() override;

 private:
  class TDeadline;
  // How the reading side ended: the receive result to give from now on, or a TLS failure to raise.
  struct TReadEnd {
    int Result = 0;
    int Error = 0;
    std::string Failure;
  };
  enum class THandshake { Done, TimedOut, Closed };

  static BIO_METHOD* SocketMethod();
  static int BioWrite(BIO* bio, const char* data, int size);
  static int BioRead(BIO* bio, char* data, int size);
  static long BioControl(BIO* bio, int command, long number, void* pointer);

  THandshake RunHandshake(const TDeadline& deadline);
  // Runs a handshake not yet done, within HandshakeTimeout (EIdReadTimeout beyond it); false when the
  // connection closed during it, so that the receive or send that needed it meets the close.
  bool HandshakeDoneBeforeUse();
  bool WaitForInput(const TDeadline& deadline);
  TReadEnd ReadEnd(int sslError, const char* what);
  int DeliverReadEnd();
  // One SSL_read: the plaintext it gives; 0 when it needs more from the socket, or with readEnd_ set
  // when the stream ended or failed.
  int ReadPlaintext(void* block, int size);
  void CheckNotRefused() const;
  void FreeTLS();

  std::shared_ptr<TIdTLSContext> context_;
  TIdTLSRole role_ = trControl;
  SSL* ssl_ = nullptr;
  bool handshakeDone_ = false;
  bool handshaking_ = false;
  // A fatal failure or refusal: the session must not be used again, not even for close_notify.
  bool failed_ = false;
  // The certificate was refused: nothing may pass in either direction.
  bool refused_ = false;
  std::optional<TReadEnd> readEnd_;
  // errno of the last failed socket call made for the TLS layer.
  int socketErrno_ = 0;
  // Sends that must not wait: the close_notify sent while closing.
  bool sendWithoutWaiting_ = false;
  bool closeNotifySent_ = false;
};
