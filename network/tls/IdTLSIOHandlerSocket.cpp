/*
 * Carries a socket handler's traffic over TLS once StartTLS has run; until then the receive and
 * send methods pass straight to the plain base class. OpenSSL reaches the socket through a custom
 * BIO whose callbacks use the handler's own binding, and input is awaited outside OpenSSL, in
 * WaitForInput. The handshake runs in Handshake or, failing that, on the first wait, receive or
 * send, and CheckPeer judges the certificate before data flows. How the incoming stream ended is
 * kept in readEnd_, so one method can discover the end and another deliver it. FinishTLS or
 * CloseHandler ends the exchange with close_notify.
 */
#include "IdTLSIOHandlerSocket.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdStack.h"
#include "IdTLSException.h"
#include "ScopeExit.h"

// A fixed end point rather than a duration, so that several waits in a row share one limit instead
// of each starting it afresh.
class TIdTLSIOHandlerSocket::TDeadline {
 public:
  // ms < 0: no limit.
  explicit TDeadline(int ms) : unlimited_(ms < 0), end_(Clock::now() + std::chrono::milliseconds(ms)) {}

  // Milliseconds left, -2 without a limit, 0 once passed.
  int Remaining() const {
    if (unlimited_) {
      return -2;
    }
    // The cast drops fractions: with 0.9 ms left this gives 0, which counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool unlimited_;
  Clock::time_point end_;
};

TIdTLSIOHandlerSocket::TIdTLSIOHandlerSocket() = default;

// Sends nothing: a close_notify goes out only through FinishTLS or CloseHandler.
TIdTLSIOHandlerSocket::~TIdTLSIOHandlerSocket() {
  FreeTLS();
}

// Returns the handler to its plain state for reuse. SSL_free accepts null and also frees the BIO
// that SSL_set_bio handed over. The SSL object goes before context_, because its session callback
// points into that context.
void TIdTLSIOHandlerSocket::FreeTLS() {
  SSL_free(ssl_);
  ssl_ = nullptr;
  context_.reset();
  handshakeDone_ = false;
  failed_ = false;
  refused_ = false;
  closeNotifySent_ = false;
  readEnd_.reset();
}

// The static's initializer runs once, even with several threads. A null from a failed creation is
// kept as well, and StartTLS reports it.
BIO_METHOD* TIdTLSIOHandlerSocket::SocketMethod() {
  // Made once for the process and never freed: every TLS connection of the run uses it.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket handler");
    if (made != nullptr) {
      BIO_meth_set_write(made, &TIdTLSIOHandlerSocket::BioWrite);
      BIO_meth_set_read(made, &TIdTLSIOHandlerSocket::BioRead);
      BIO_meth_set_ctrl(made, &TIdTLSIOHandlerSocket::BioControl);
    }
    return made;
  }();
  return method;
}

// Only sets up the objects; no byte is sent until a handshake runs. Any earlier TLS state is
// dropped first.
void TIdTLSIOHandlerSocket::StartTLS(std::shared_ptr<TIdTLSContext> context, TIdTLSRole role,
                                     const std::string& host) {
  FreeTLS();
  BIO* bio = SocketMethod() == nullptr ? nullptr : BIO_new(SocketMethod());
  if (bio == nullptr) {
    throw EIdTLSError(TIdTLSContext::TakeErrorText("Cannot set up TLS."));
  }
  try {
    ssl_ = context->NewConnection(role, host);
  } catch (...) {
    // The SSL object does not own the BIO yet, so it has to be freed here.
    BIO_free(bio);
    throw;
  }
  // The callbacks find the handler through this pointer, so the handler must outlive the SSL
  // object and stay at its address.
  BIO_set_data(bio, this);
  // OpenSSL refuses to read or write through a BIO that is not marked as initialized.
  BIO_set_init(bio, 1);
  // With the same BIO for both directions SSL_set_bio takes over a single reference, so no extra
  // one is needed.
  SSL_set_bio(ssl_, bio, bio);
  context_ = std::move(context);
  role_ = role;
}

// A negative timeout means no limit. With 0 the first messages still go out, but the first need to
// wait ends in EIdReadTimeout. A timeout does not set failed_, so a later call carries on with the
// same handshake.
void TIdTLSIOHandlerSocket::Handshake(int timeout) {
  if (ssl_ == nullptr) {
    throw EIdTLSError("TLS has not been started on this connection.");
  }
  switch (RunHandshake(TDeadline(timeout))) {
    case THandshake::Done:
      return;
    case THandshake::TimedOut:
      throw EIdReadTimeout();
    case THandshake::Closed:
      throw EIdNotConnected();
  }
}

TIdTLSIOHandlerSocket::THandshake TIdTLSIOHandlerSocket::RunHandshake(const TDeadline& deadline) {
  // Lets HandlerSend notice that it was called from inside a handshake's wait; cleared on leaving,
  // also by an exception.
  handshaking_ = true;
  const ScopeExit done([this] { handshaking_ = false; });
  while (true) {
    // A window handler run by a wait may have closed the connection.
    if (!HandlerConnected()) {
      return THandshake::Closed;
    }
    // SSL_get_error looks at this thread's error queue, so an old entry would distort its answer.
    // The callbacks set socketErrno_ only on failure, so it too must start at 0.
    ERR_clear_error();
    socketErrno_ = 0;
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      break;
    }
    const int error = SSL_get_error(ssl_, result);
    // The one answer that means try again: BioWrite never asks for a retry, so a wish to write
    // does not occur.
    if (error == SSL_ERROR_WANT_READ) {
      if (!WaitForInput(deadline)) {
        return THandshake::TimedOut;
      }
      continue;
    }
    // After a fatal error OpenSSL allows no SSL_shutdown; failed_ keeps FinishTLS and CloseHandler
    // from calling it.
    failed_ = true;
    if (error == SSL_ERROR_SYSCALL && socketErrno_ != 0) {
      TIdStack::RaiseSocketFailure(TIdStack::TranslateErrno(socketErrno_));
    }
    // An end of stream without close_notify can show up as a system error with no socket error, or
    // as a protocol error with this reason.
    if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      ERR_clear_error();
      throw EIdTLSError("The server closed the connection during the TLS handshake.");
    }
    throw EIdTLSError(TIdTLSContext::TakeErrorText("The TLS handshake failed"));
  }
  handshakeDone_ = true;
  try {
    context_->CheckPeer(ssl_, role_);
  } catch (...) {
    // handshakeDone_ stays true after a refusal, so refused_ is what blocks later receives and
    // sends, and failed_ suppresses the close_notify.
    failed_ = true;
    refused_ = true;
    throw;
  }
  return THandshake::Done;
}

// False only when the time is up. A wait may run handlers that close the connection, so callers
// must check HandlerConnected before using the socket again.
bool TIdTLSIOHandlerSocket::WaitForInput(const TDeadline& deadline) {
  const int ms = deadline.Remaining();
  if (ms == 0) {
    return false;
  }
  if (TIdAntiFreeze::ActiveInstance() != nullptr) {
    return Binding()->WaitReadable(ms);
  }
  pollfd socket{Binding()->SocketId(), POLLIN, 0};
  int ready = 0;
  do {
    ready = poll(&socket, 1, ms < 0 ? -1 : ms);
  } while (ready < 0 && errno == EINTR);
  // A failed poll lets the next read meet the failure.
  return ready != 0;
}

// Turns a final read error into a lasting result. An untouched TReadEnd stands for an orderly
// close; anything else also sets failed_.
TIdTLSIOHandlerSocket::TReadEnd TIdTLSIOHandlerSocket::ReadEnd(int sslError, const char* what) {
  TReadEnd end;
  if (sslError == SSL_ERROR_ZERO_RETURN) {
    return end;  // the peer's close_notify: an orderly close
  }
  failed_ = true;
  // Kept in the form of a plain receive, -1 with an errno, because errno itself may have changed
  // by the time the end is delivered.
  if (sslError == SSL_ERROR_SYSCALL && socketErrno_ != 0) {
    end.Result = -1;
    end.Error = socketErrno_;
    return end;
  }
  if (sslError == SSL_ERROR_SYSCALL ||
      ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
    ERR_clear_error();
    // A connection closed without close_notify may have been cut by anyone on the path. Replies are
    // whole lines, so on the control connection nothing is lost unseen; a file would end early.
    if (role_ == trData) {
      end.Failure = "The data connection ended without TLS close_notify: the data may be cut short.";
    }
    return end;
  }
  end.Failure = TIdTLSContext::TakeErrorText(what);
  return end;
}

// Needs readEnd_ to be set and leaves it set, so repeated receives meet the same end. After a
// reset connection, for example, Error is ECONNRESET: errno takes that value and -1 is returned.
int TIdTLSIOHandlerSocket::DeliverReadEnd() {
  if (!readEnd_->Failure.empty()) {
    throw EIdTLSError(readEnd_->Failure);
  }
  errno = readEnd_->Error;
  return readEnd_->Result;
}

void TIdTLSIOHandlerSocket::CheckNotRefused() const {
  if (refused_) {
    throw EIdTLSError("The connection's certificate was refused: nothing can be exchanged with it.");
  }
}

// True for plaintext, for an end and for a closed connection, so that the next receive meets
// whichever it is; false only on timeout. One deadline covers the handshake and the wait for data.
bool TIdTLSIOHandlerSocket::HandlerReadable(int ms) {
  if (ssl_ == nullptr || !HandlerConnected()) {
    return TIdIOHandlerSocket::HandlerReadable(ms);
  }
  CheckNotRefused();
  const TDeadline deadline(ms);
  if (!handshakeDone_) {
    const THandshake outcome = RunHandshake(deadline);
    if (outcome != THandshake::Done) {
      return outcome == THandshake::Closed;
    }
  }
  // Readable means plaintext is there (or the end is): records that carry none, such as session
  // tickets, are taken in passing.
  while (!readEnd_ && SSL_pending(ssl_) == 0) {
    char probe = 0;
    ERR_clear_error();
    socketErrno_ = 0;
    // Peeking comes before waiting because read-ahead may have moved records from the socket into
    // OpenSSL, where a poll cannot see them. The byte stays for the next receive.
    const int result = SSL_peek(ssl_, &probe, 1);
    if (result > 0) {
      break;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ) {
      // Stored, not thrown: the following receive delivers it.
      readEnd_ = ReadEnd(error, "TLS failure while receiving");
      break;
    }
    if (!WaitForInput(deadline)) {
      return false;
    }
    if (!HandlerConnected()) {
      break;
    }
  }
  return true;
}

// False means the connection was closed meanwhile; a timeout and a refused certificate raise
// instead.
bool TIdTLSIOHandlerSocket::HandshakeDoneBeforeUse() {
  if (handshakeDone_) {
    return true;
  }
  const THandshake outcome = RunHandshake(TDeadline(HandshakeTimeout));
  if (outcome == THandshake::TimedOut) {
    throw EIdReadTimeout();
  }
  return outcome == THandshake::Done;
}

// Returns the bytes read, or 0 in two cases the caller tells apart by readEnd_: empty means more
// input is needed, set means the stream has ended.
int TIdTLSIOHandlerSocket::ReadPlaintext(void* block, int size) {
  ERR_clear_error();
  socketErrno_ = 0;
  const int result = SSL_read(ssl_, block, size);
  if (result > 0) {
    return result;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error != SSL_ERROR_WANT_READ) {
    readEnd_ = ReadEnd(error, "TLS failure while receiving");
  }
  return 0;
}

int TIdTLSIOHandlerSocket::HandlerReceive(void* block, int size) {
  if (ssl_ == nullptr) {
    return TIdIOHandlerSocket::HandlerReceive(block, size);
  }
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  CheckNotRefused();
  if (!HandshakeDoneBeforeUse()) {
    return 0;
  }
  const TDeadline unlimited(-2);
  // An end already found by HandlerReadable skips the read and is delivered at once.
  while (!readEnd_) {
    const int received = ReadPlaintext(block, size);
    if (received > 0) {
      return received;
    }
    if (readEnd_) {
      break;
    }
    WaitForInput(unlimited);
    if (!HandlerConnected()) {
      return 0;
    }
  }
  return DeliverReadEnd();
}

// With TLS the descriptor carries encrypted records, so it is not offered for direct use.
int TIdTLSIOHandlerSocket::PlainDataSocket() {
  return ssl_ == nullptr ? TIdIOHandlerSocket::PlainDataSocket() : -1;
}

// Never waits: an unfinished handshake counts as nothing waiting and is not advanced here, and
// BioRead does not block.
int TIdTLSIOHandlerSocket::HandlerReceiveWaiting(void* block, int size) {
  if (ssl_ == nullptr) {
    return TIdIOHandlerSocket::HandlerReceiveWaiting(block, size);
  }
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  CheckNotRefused();
  if (!handshakeDone_) {
    return kNothingWaiting;
  }
  if (!readEnd_) {
    const int received = ReadPlaintext(block, size);
    if (received > 0) {
      return received;
    }
    if (!readEnd_) {
      return kNothingWaiting;
    }
  }
  return DeliverReadEnd();
}

int TIdTLSIOHandlerSocket::HandlerSend(const void* block, int size) {
  if (ssl_ == nullptr) {
    return TIdIOHandlerSocket::HandlerSend(block, size);
  }
  if (!HandlerConnected()) {
    throw EIdClosedSocket();
  }
  if (handshaking_) {
    // A window handler run while the handshake waits wants to send (QUIT from Disconnect, say).
    // Nothing can go out before the handshake ends without breaking it or going out in the clear, so
    // the connection ends instead: this send meets a closed connection, and so does the handshake.
    CloseHandler();
    return 0;
  }
  CheckNotRefused();
  if (!HandshakeDoneBeforeUse()) {
    return 0;
  }
  const TDeadline unlimited(-2);
  while (true) {
    ERR_clear_error();
    socketErrno_ = 0;
    // A retry must pass the same block and size, as OpenSSL requires after an unfinished write;
    // the loop does so.
    const int result = SSL_write(ssl_, block, size);
    if (result > 0) {
      return result;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) {
      // The peer started a new handshake; its messages must be read before more data can go.
      WaitForInput(unlimited);
      if (!HandlerConnected()) {
        return 0;
      }
      continue;
    }
    failed_ = true;
    // Reported as a plain send would: -1 with errno set.
    if (error == SSL_ERROR_SYSCALL && socketErrno_ != 0) {
      errno = socketErrno_;
      return -1;
    }
    throw EIdTLSError(TIdTLSContext::TakeErrorText("TLS failure while sending"));
  }
}

// Ends our side and then reads until the server ends its own or the wait times out. Reading also
// lets late session tickets reach the context, where later data connections can use them.
void TIdTLSIOHandlerSocket::FinishTLS(int timeout) {
  if (ssl_ == nullptr || !handshakeDone_ || failed_ || !HandlerConnected()) {
    return;
  }
  if (!closeNotifySent_) {
    closeNotifySent_ = true;
    ERR_clear_error();
    // 0 is no failure: our close_notify is out and the peer's has not come yet.
    if (SSL_shutdown(ssl_) < 0) {
      ERR_clear_error();
      return;
    }
  }
  // Closes only the sending direction, so the loop below can still receive.
  shutdown(Binding()->SocketId(), SHUT_WR);
  const TDeadline deadline(timeout);
  char drop[16384];
  while (!readEnd_) {
    ERR_clear_error();
    socketErrno_ = 0;
    const int result = SSL_read(ssl_, drop, sizeof drop);
    if (result > 0) {
      continue;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ) {
      // Recorded but not raised, so a failure at this stage does not interrupt closing.
      readEnd_ = ReadEnd(error, "TLS failure while closing");
      ERR_clear_error();
      break;
    }
    if (!WaitForInput(deadline) || !HandlerConnected()) {
      break;
    }
  }
}

void TIdTLSIOHandlerSocket::CloseHandler() {
  // Skipped when FinishTLS has already sent it, and after a failure or before the handshake is
  // done, when SSL_shutdown must not be called.
  if (ssl_ != nullptr && handshakeDone_ && !failed_ && !closeNotifySent_ && HandlerConnected()) {
    // Our close_notify tells the server that the data ended here and was not cut off; some servers
    // send their final reply only after it. It must not wait for a peer that takes nothing.
    closeNotifySent_ = true;
    sendWithoutWaiting_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
    sendWithoutWaiting_ = false;
  }
  // The SSL object is left allocated, since a handler may close the connection from within a wait
  // whose caller still uses it. It is freed by the next PrepareHandler or StartTLS, or by the
  // destructor.
  TIdIOHandlerSocket::CloseHandler();
}

// A handler prepared anew starts without TLS until StartTLS is called again.
void TIdTLSIOHandlerSocket::PrepareHandler() {
  FreeTLS();
  TIdIOHandlerSocket::PrepareHandler();
}

std::string TIdTLSIOHandlerSocket::ProtocolVersion() const {
  return ssl_ == nullptr ? std::string() : SSL_get_version(ssl_);
}

// Empty without TLS; before a cipher is agreed OpenSSL answers "(NONE)".
std::string TIdTLSIOHandlerSocket::CipherName() const {
  return ssl_ == nullptr ? std::string() : SSL_get_cipher_name(ssl_);
}

// Never blocks: with no data it sets the retry flag, which surfaces as SSL_ERROR_WANT_READ and
// sends the caller to WaitForInput.
int TIdTLSIOHandlerSocket::BioRead(BIO* bio, char* data, int size) {
  auto* self = static_cast<TIdTLSIOHandlerSocket*>(BIO_get_data(bio));
  // A retry flag left from an earlier call would make a real failure look like a need to wait.
  BIO_clear_retry_flags(bio);
  if (!self->HandlerConnected()) {
    self->socketErrno_ = EBADF;
    return -1;
  }
  ssize_t received = 0;
  do {
    received = recv(self->Binding()->SocketId(), data, static_cast<size_t>(size), MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      BIO_set_retry_read(bio);
    } else {
      self->socketErrno_ = errno;
    }
    return -1;
  }
  // 0 is the end of the stream; socketErrno_ stays 0, which sets it apart from a socket failure.
  return static_cast<int>(received);
}

// May send less than size, and OpenSSL then passes the rest again. It sets no retry flag, so a
// full send buffer during CloseHandler counts as a failure, which CloseHandler ignores.
int TIdTLSIOHandlerSocket::BioWrite(BIO* bio, const char* data, int size) {
  auto* self = static_cast<TIdTLSIOHandlerSocket*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  if (!self->HandlerConnected()) {
    self->socketErrno_ = EPIPE;
    return -1;
  }
  int sent = 0;
  if (self->sendWithoutWaiting_) {
    ssize_t result = 0;
    do {
      result =
          send(self->Binding()->SocketId(), data, static_cast<size_t>(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (result < 0 && errno == EINTR);
    sent = static_cast<int>(result);
  } else {
    // Blocking like every plain send, under the socket's send limit.
    sent = self->Binding()->SendBytes(data, size);
  }
  if (sent < 0) {
    self->socketErrno_ = errno;
  }
  return sent;
}

// OpenSSL flushes after its handshake messages and takes anything but success as an error. Nothing
// is buffered here, so 1 is enough; 0 marks other commands as unsupported.
long TIdTLSIOHandlerSocket::BioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}
