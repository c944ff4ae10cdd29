/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, in the clear,
 * stalled or inside TLS as the options say. The constructor loads the certificate and listens
 * before it starts Run. Run reserves a slot in connections_ for each accepted socket and starts
 * Serve with the slot's index. Serve fills a local record, then stores it and raises ended_ under
 * lock_, which is what Connections polls for. The destructor sets stopping_ and joins Run, which
 * first joins its sessions.
 */
#include "TlsStubServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

// Held by context_, which is built before the constructor's body runs, so the SSL_CTX is freed
// even when that body throws. SSL_CTX_free accepts null.
struct TlsStubServer::TContext {
  SSL_CTX* Context = nullptr;
  ~TContext() { SSL_CTX_free(Context); }
};

namespace {

constexpr int kWaitMs = 10000;

// Bounds each single receive or send, including those OpenSSL makes on this socket, to 10 s.
// Without it a silent client could hold up the joins at shutdown.
void LimitWaits(int socket) {
  const timeval limit{kWaitMs / 1000, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One line up to LF, or what came before the peer closed or the wait ran out.
std::string ReadClearLine(int socket) {
  std::string line;
  char c = 0;
  // Read byte by byte so that nothing after the LF is taken: the ClientHello that may follow has
  // to stay in the socket for SSL_accept.
  while (line.size() < 4096 && recv(socket, &c, 1, 0) == 1) {
    line += c;
    if (c == '\n') {
      break;
    }
  }
  return line;
}

void SendClear(int socket, const std::string& text) {
  send(socket, text.data(), text.size(), MSG_NOSIGNAL);
}

// Records what arrives until the peer closes, the server stops, or half a minute has passed.
void RecordUntilClose(int socket, const std::atomic<bool>& stopping, std::string& received) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stopping && std::chrono::steady_clock::now() < end) {
    pollfd waiting{socket, POLLIN, 0};
    // The short wait lets the loop notice stopping within about 50 ms.
    if (poll(&waiting, 1, 50) != 1) {
      continue;
    }
    char block[4096];
    const ssize_t n = recv(socket, block, sizeof block, 0);
    if (n <= 0) {
      return;
    }
    received.append(block, static_cast<size_t>(n));
  }
}

}  // namespace

TlsStubServer::TlsStubServer(TOptions options) : options_(std::move(options)), context_(new TContext) {
  // The library writes to the socket with plain writes: a client that hung up must not end the tests.
  signal(SIGPIPE, SIG_IGN);
  context_->Context = SSL_CTX_new(TLS_server_method());
  if (context_->Context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context_->Context, options_.CertificateFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_->Context, options_.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the stub server cannot load its certificate " + options_.CertificateFile);
  }
  // Sessions can be resumed only under the same id context. All connections share this SSL_CTX, so
  // a later one can resume an earlier one's session. The size less 1 leaves out the closing zero.
  static const unsigned char kSessionContext[] = "stub";
  SSL_CTX_set_session_id_context(context_->Context, kSessionContext, sizeof kSessionContext - 1);
  listenSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, and getsockname reads it back for Port().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenSocket_ < 0 || bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenSocket_, 8) != 0 ||
      getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the stub server cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, as Run uses the listening socket and the context.
  thread_ = std::thread([this] { Run(); });
}

TlsStubServer::~TlsStubServer() {
  stopping_ = true;
  thread_.join();
  close(listenSocket_);
}

void TlsStubServer::Run() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!stopping_ && std::chrono::steady_clock::now() < end) {
    pollfd waiting{listenSocket_, POLLIN, 0};
    if (poll(&waiting, 1, 50) != 1) {
      continue;
    }
    const int accepted = accept4(listenSocket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
      // Side by side, as a control connection stays open while its data connections come and go.
      LimitWaits(accepted);
      size_t index = 0;
      {
        // Connections and finishing sessions use the vector at the same time. The session gets an
        // index, not a reference, because a later emplace_back may move the elements.
        const std::lock_guard<std::mutex> guard(lock_);
        index = connections_.size();
        connections_.emplace_back();
      }
      sessions_.emplace_back([this, accepted, index] {
        Serve(accepted, index);
        close(accepted);
      });
    }
  }
  for (std::thread& session : sessions_) {
    session.join();
  }
}

void TlsStubServer::Serve(int socket, size_t index) {
  TConnection connection;
  // Each way out of Serve must call this once. Until then the slot holds a default record and the
  // connection does not count as ended.
  const auto finish = [&] {
    const std::lock_guard<std::mutex> guard(lock_);
    connections_[index] = connection;
    ++ended_;
  };
  if (options_.FtpPrelude) {
    SendClear(socket, "220 TLS stub ready\r\n");
    const std::string line = ReadClearLine(socket);
    connection.Received += line;
    if (line != "AUTH TLS\r\n") {
      SendClear(socket, "500 Say AUTH TLS first.\r\n");
      // Whatever the client sends next is recorded: it must not be the log-in.
      RecordUntilClose(socket, stopping_, connection.Received);
      finish();
      return;
    }
    // One send for both, so the extra text can reach the client together with the 234.
    SendClear(socket, "234 Go ahead.\r\n" + options_.ClearAfterAcceptance);
  }
  if (options_.StallHandshake) {
    RecordUntilClose(socket, stopping_, connection.Received);
    finish();
    return;
  }
  SSL* ssl = SSL_new(context_->Context);
  SSL_set_fd(ssl, socket);
  if (SSL_accept(ssl) == 1) {
    connection.Handshaken = true;
    connection.SessionReused = SSL_session_reused(ssl) == 1;
    if (!options_.SendThenCut.empty()) {
      SSL_write(ssl, options_.SendThenCut.data(), static_cast<int>(options_.SendThenCut.size()));
      // SSL_free sends no close_notify and leaves the socket open; the session's thread closes it
      // once Serve returns.
      SSL_free(ssl);
      finish();
      return;
    }
    char block[16384];
    while (true) {
      const int n = SSL_read(ssl, block, sizeof block);
      if (n <= 0) {
        // Tells a proper TLS close from a dropped connection or a timed-out read, which give other
        // errors.
        connection.CloseNotifyReceived = SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
        break;
      }
      connection.Received.append(block, static_cast<size_t>(n));
      if (SSL_write(ssl, block, n) != n) {
        break;
      }
    }
    if (connection.CloseNotifyReceived) {
      SSL_shutdown(ssl);
    }
  }
  // A failed handshake also ends up here and is recorded with Handshaken false.
  ERR_clear_error();
  SSL_free(ssl);
  finish();
}

std::vector<TlsStubServer::TConnection> TlsStubServer::Connections(size_t count, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      if (ended_ >= count) {
        return connections_;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Time ran out: connections still open appear with default records, so a caller has to check
  // what it gets.
  const std::lock_guard<std::mutex> guard(lock_);
  return connections_;
}
