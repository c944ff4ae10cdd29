// Uploads read the file and send many blocks at once: the work events must stay those of one send per
// SendBufferSize block, whether the peer takes everything at once or reads slowly into a small buffer,
// and an abort from a work handler must leave the peer with the source's own bytes from its start.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileStream.h"
#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdIOHandlerSocket.h"
#include "IdTCPClient.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::Pattern;

constexpr int kPeerTimeoutMs = 20000;

// A peer on loopback that reads until the sender closes. A slow one has a small receive buffer and
// takes odd-sized pieces, pausing now and then, so that the sender meets a full socket again and again.
class ReadingPeer {
 public:
  explicit ReadingPeer(bool slow) : slow_(slow) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (slow_) {
      const int small = 4096;
      setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 1) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~ReadingPeer() {
    if (thread_.joinable()) {
      thread_.join();
    }
    close(listener_);
  }
  ReadingPeer(const ReadingPeer&) = delete;
  ReadingPeer& operator=(const ReadingPeer&) = delete;

  int Port() const { return port_; }
  // Everything received, once the sender has closed.
  const std::string& Received() {
    thread_.join();
    return received_;
  }

 private:
  static bool Readable(int socket) {
    pollfd wait{socket, POLLIN, 0};
    return poll(&wait, 1, kPeerTimeoutMs) == 1;
  }

  void Run() {
    if (!Readable(listener_)) {
      return;
    }
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const std::vector<size_t> pieces = {1, 700, 333, 2049, 4093};
    char buffer[16384];
    for (size_t piece = 0; Readable(connection); ++piece) {
      const size_t wanted = slow_ ? pieces[piece % pieces.size()] : sizeof buffer;
      const ssize_t n = recv(connection, buffer, wanted, 0);
      if (n <= 0) {
        break;
      }
      received_.append(buffer, static_cast<size_t>(n));
      if (slow_ && piece < 256 && piece % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    close(connection);
  }

  bool slow_;
  int listener_ = -1;
  int port_ = 0;
  std::string received_;
  std::thread thread_;
};

// A file of the given bytes, removed at the end.
class SourceFile {
 public:
  explicit SourceFile(const std::string& data)
      : path_(::testing::TempDir() + "quorvel_gathered_send_" + std::to_string(getpid())) {
    TFileStream file(path_, TFileStream::TMode::Create);
    file.Write(data.data(), static_cast<int64_t>(data.size()));
    file.Flush();
  }
  ~SourceFile() { std::remove(path_.c_str()); }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A client of 1024-byte send blocks connected to the peer; against a slow peer its own send buffer is
// small too, so that sends queue only parts of what they are given.
void ConnectTo(TIdTCPClient& client, const ReadingPeer& peer, bool slow) {
  client.SendBufferSize = 1024;
  client.Host = "127.0.0.1";
  client.Port = peer.Port();
  client.OpenConnection();
  if (slow) {
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(client.IOHandler());
    ASSERT_NE(handler, nullptr);
    const int small = 4096;
    ASSERT_EQ(setsockopt(handler->Binding()->SocketId(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  }
}

TEST(GatheredSendTest, WorkEventsStayOnePerBlockWhateverThePeerTakes) {
  const transfer_test::Watchdog watchdog;
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{10 * 1024 * 1024 + 7}}) {
    for (const bool slow : {false, true}) {
      for (const bool withHook : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (slow ? ", slow peer" : ", fast peer") +
                     (withHook ? ", hook" : ", no hook"));
        const std::string data = Pattern(size);
        const SourceFile file(data);
        ReadingPeer peer(slow);
        std::optional<TIdAntiFreeze> hook;
        if (withHook) {
          hook.emplace();
          hook->OnlyWhenIdle = false;
          hook->Pump = [](bool) {};
        }
        TIdTCPClient client;
        std::vector<int64_t> counts;
        client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { counts.push_back(count); };
        ConnectTo(client, peer, slow);
        TFileStream source(file.Path(), TFileStream::TMode::OpenRead);
        client.WriteFromStream(source, true, false, 0);
        client.CloseConnection();

        std::vector<int64_t> expected;
        for (size_t sent = 1024; sent <= size; sent += 1024) {
          expected.push_back(static_cast<int64_t>(sent));
        }
        if (size % 1024 != 0) {
          expected.push_back(static_cast<int64_t>(size));
        }
        EXPECT_EQ(counts, expected);
        EXPECT_TRUE(peer.Received() == data);
      }
    }
  }
}

// The window's abort closes the data connection from a work handler: no later block is reported, and
// the peer holds a start of the source at least as long as the blocks reported.
TEST(GatheredSendTest, AnAbortLeavesThePeerWithTheSourcesStart) {
  const transfer_test::Watchdog watchdog;
  const std::string data = Pattern(1024 * 1024 + 5);
  const SourceFile file(data);
  for (const bool slow : {false, true}) {
    for (const int abortAt : {1, 3, 300}) {
      SCOPED_TRACE(std::to_string(abortAt) + (slow ? ", slow peer" : ", fast peer"));
      ReadingPeer peer(slow);
      TIdTCPClient client;
      std::vector<int64_t> counts;
      client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
        counts.push_back(count);
        if (count == abortAt * 1024) {
          client.DropSocket();
        }
      };
      ConnectTo(client, peer, slow);
      TFileStream source(file.Path(), TFileStream::TMode::OpenRead);
      EXPECT_THROW(client.WriteFromStream(source, true, false, 0), EIdConnClosedGracefully);

      ASSERT_FALSE(counts.empty());
      EXPECT_EQ(counts.size(), static_cast<size_t>(abortAt));
      EXPECT_EQ(counts.back(), abortAt * 1024);
      const std::string& received = peer.Received();
      EXPECT_GE(received.size(), static_cast<size_t>(abortAt) * 1024);
      EXPECT_TRUE(received == data.substr(0, received.size()));
    }
  }
}

}  // namespace
