#pragma once
// A loopback TLS server for the engine's own tests, on its own thread. Each connection it accepts may
// start as FTP in the clear (a 220 greeting, then AUTH TLS answered 234, anything else 500), then
// handshakes with the given certificate (or stalls instead), and then sends back whatever arrives inside
// TLS until the client closes (or sends a text of its own and cuts the connection). It records every byte it
// received, in the clear and inside TLS, so that a test can prove what the client never sent. Every wait is
// bounded.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TlsStubServer {
 public:
  struct TOptions {
    std::string CertificateFile;
    std::string KeyFile;
    bool FtpPrelude = false;
    // Sent in the clear right after the 234, as someone on the path might slip it in.
    std::string ClearAfterAcceptance;
    // Reads and records the ClientHello, and never answers it.
    bool StallHandshake = false;
    // After the handshake, sends this and closes the socket without close_notify, as someone cutting
    // the connection would.
    std::string SendThenCut;
  };

  explicit TlsStubServer(TOptions options);
  ~TlsStubServer();
  TlsStubServer(const TlsStubServer&) = delete;
  TlsStubServer& operator=(const TlsStubServer&) = delete;

  int Port() const { return port_; }

  struct TConnection {
    std::string Received;  // the clear prelude, then the plaintext that arrived inside TLS
    bool Handshaken = false;
    bool SessionReused = false;
    bool CloseNotifyReceived = false;
  };
  // Waits (bounded) until count connections have ended, then gives them all in the order they came.
  std::vector<TConnection> Connections(size_t count, int timeoutMs = 10000) const;

 private:
  void Run();
  void Serve(int socket, size_t index);

  TOptions options_;
  int listenSocket_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex lock_;
  std::vector<TConnection> connections_;  // in the order they were accepted
  size_t ended_ = 0;
  struct TContext;
  std::unique_ptr<TContext> context_;
  std::vector<std::thread> sessions_;
  std::thread thread_;
};
