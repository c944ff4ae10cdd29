// The socket layer: error codes and their messages, host look-up, binding, one socket's life on
// loopback, and the send limit.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdStack.h"

namespace {

// ---- Error codes and messages ----

struct ErrnoCase {
  // Put into errno by the test, as a failed system call would leave it.
  int errnoValue;
  // Expected both in the exception and as the last error kept by the stack.
  int code;
  // The whole text: the number, a CR LF, then the description, which may be empty.
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const ErrnoCase& c) {
  return out << "errno " << c.errnoValue;
}

class SocketErrorTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(SocketErrorTest, FailedCallRaisesTheCodeWithItsText) {
  const ErrnoCase& c = GetParam();
  // Must come directly before the check, since any library call in between could overwrite errno.
  errno = c.errnoValue;
  try {
    TIdStack::CheckSocketResult(-1);
    // FAIL leaves the test at once, so the last-error check at the end runs only after an
    // exception was caught.
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode(), c.code);
    EXPECT_EQ(e.Message(), c.message);
  }
  // The code outlives the exception: raising it does not clear the last error.
  EXPECT_EQ(TIdStack::LastSocketError(), c.code);
}

// EPIPE and ESHUTDOWN share the code 10058, so a caller cannot tell them apart by it. Texts are
// compared exactly, including the space at the end of the 10035 one and the missing full stop in
// the 10066 one.
INSTANTIATE_TEST_SUITE_P(
    Codes, SocketErrorTest,
    ::testing::Values(
        ErrnoCase{ECONNREFUSED, 10061, "Socket Error # 10061\r\nConnection refused."},
        ErrnoCase{EPIPE, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
        ErrnoCase{ESHUTDOWN, 10058, "Socket Error # 10058\r\nCannot send or receive after socket is closed."},
        ErrnoCase{EWOULDBLOCK, 10035, "Socket Error # 10035\r\nOperation would block. "},
        ErrnoCase{EBADF, 10009, "Socket Error # 10009\r\nBad file number."},
        ErrnoCase{ECONNRESET, 10054, "Socket Error # 10054\r\nConnection reset by peer."},
        ErrnoCase{ENOTEMPTY, 10066, "Socket Error # 10066\r\nDirectory not empty"},
        // A value the layer has no code for keeps its number and has no text.
        ErrnoCase{EPERM, EPERM, "Socket Error # " + std::to_string(EPERM) + "\r\n"}));

// The exception is built from the number alone, without errno. 11001 has a description; 12345 has
// none, so its message ends after the CR LF.
TEST(SocketErrorMessageTest, CodesWithoutAnErrnoCounterpartStillHaveTheirText) {
  EXPECT_EQ(EIdSocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
  EXPECT_EQ(EIdSocketError(12345).Message(), "Socket Error # 12345\r\n");
}

TEST(CheckSocketResultTest, ToleratedCodesAndSuccessDoNotRaise) {
  TIdStack::SetLastSocketError(0);
  // A stale errno from an earlier failure. With a result of zero or more it must be ignored, or
  // the last error would become 10061.
  errno = ECONNREFUSED;
  EXPECT_FALSE(TIdStack::CheckSocketResult(0));
  EXPECT_FALSE(TIdStack::CheckSocketResult(17));
  EXPECT_EQ(TIdStack::LastSocketError(), 0) << "a success must not touch the last error";

  errno = EPIPE;
  // EPIPE becomes 10058, which is on the tolerated list: the call returns true instead of raising,
  // and still records the code. ECONNRESET becomes 10054, which is not listed, and raises despite
  // the list.
  EXPECT_TRUE(TIdStack::CheckSocketResult(-1, {IdSocketCode::ConnectionAborted, IdSocketCode::Shutdown}));
  EXPECT_EQ(TIdStack::LastSocketError(), 10058);
  errno = ECONNRESET;
  EXPECT_THROW(TIdStack::CheckSocketResult(-1, {IdSocketCode::ConnectionAborted, IdSocketCode::Shutdown}),
               EIdSocketError);
}

// ---- Host look-up ----

struct DottedQuadCase {
  std::string text;
  bool dotted;
};

std::ostream& operator<<(std::ostream& out, const DottedQuadCase& c) {
  return out << '"' << c.text << '"';
}

class DottedQuadTest : public ::testing::TestWithParam<DottedQuadCase> {};

TEST_P(DottedQuadTest, RecognisesFourDecimalFieldsUpTo255) {
  EXPECT_EQ(TIdStack::IsDottedQuad(GetParam().text), GetParam().dotted) << GetParam().text;
}

// The signed fields show that a check of the value alone is not enough: -0 is within 0 to 255 as a
// number, yet the text is refused. A leading space, an empty field and a trailing dot are refused
// as well.
INSTANTIATE_TEST_SUITE_P(
    Texts, DottedQuadTest,
    ::testing::Values(DottedQuadCase{"127.0.0.1", true}, DottedQuadCase{"0.0.0.0", true},
                      DottedQuadCase{"255.255.255.255", true}, DottedQuadCase{"256.0.0.1", false},
                      DottedQuadCase{"1.2.3", false}, DottedQuadCase{"1.2.3.4.5", false},
                      DottedQuadCase{"1..3.4", false}, DottedQuadCase{"1.2.3.4.", false},
                      DottedQuadCase{"", false}, DottedQuadCase{"a.b.c.d", false},
                      DottedQuadCase{"1.2.3.x", false}, DottedQuadCase{"-1.2.3.4", false},
                      DottedQuadCase{"1.2.-0.4", false}, DottedQuadCase{"+1.2.3.4", false},
                      DottedQuadCase{" 1.2.3.4", false}, DottedQuadCase{"localhost", false}));

TEST(LookUpHostAddressTest, LocalhostInAnyCaseAndDottedQuadsNeedNoResolver) {
  for (const char* name : {"localhost", "LOCALHOST", "LocalHost"}) {
    EXPECT_EQ(TIdStack::LookUpHostAddress(name), "127.0.0.1") << name;
  }
  EXPECT_EQ(TIdStack::LookUpHostAddress("127.0.0.2"), "127.0.0.2");
}

TEST(LookUpHostAddressTest, LiteralsAreThemselvesAndLocalhostFallsBackToTheIPv6Loopback) {
  struct Case {
    std::string host;
    std::vector<std::string> addresses;
  };
  // localhost gives two addresses, IPv4 first, whereas a literal gives only itself. Brackets come
  // off, but letter case and the scope after % are kept.
  const std::vector<Case> cases = {
      {"localhost", {"127.0.0.1", "::1"}},
      {"LocalHost", {"127.0.0.1", "::1"}},
      {"127.0.0.2", {"127.0.0.2"}},
      {"::1", {"::1"}},
      {"[::1]", {"::1"}},
      {"[2001:DB8::7]", {"2001:DB8::7"}},  // as given, not rewritten
      {"fe80::1%lo", {"fe80::1%lo"}},
      {"::ffff:127.0.0.1", {"::ffff:127.0.0.1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TIdStack::LookUpHostAddresses(c.host), c.addresses) << c.host;
    // The single look-up must agree with the head of the list, so both orders change together.
    EXPECT_EQ(TIdStack::LookUpHostAddress(c.host), c.addresses.front()) << c.host;
  }
}

TEST(HostTextTest, TellsIPv6LiteralsAndTheirFamily) {
  struct Case {
    std::string text;
    bool ipv6Literal;
  };
  // Brackets count only as one complete pair around a valid address; a missing or doubled one
  // makes the text no literal.
  const std::vector<Case> cases = {
      {"::1", true},        {"[::1]", true},          {"2001:db8::7", true},
      {"fe80::1%lo", true}, {"::ffff:1.2.3.4", true}, {"[::1", false},
      {"::1]", false},      {"[[::1]]", false},       {"1:2:3:4:5:6:7:8:9", false},
      {"127.0.0.1", false}, {"localhost", false},     {"", false},
      {"[]", false},        {"::g", false},           {"2130706433", false},
      {" ::1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TIdStack::IsIPv6Literal(c.text), c.ipv6Literal) << c.text;
    EXPECT_EQ(TIdStack::IsAddressLiteral(c.text), c.ipv6Literal || c.text == "127.0.0.1") << c.text;
  }
  EXPECT_TRUE(TIdStack::IsAddressLiteral("127.0.0.1"));
  EXPECT_EQ(TIdStack::WithoutBrackets("[::1]"), "::1");
  // Brackets are removed only from around an IPv6 literal; around a name they stay.
  EXPECT_EQ(TIdStack::WithoutBrackets("[example.org]"), "[example.org]");
  EXPECT_EQ(TIdStack::AddressVersion("::1"), TIdIPVersion::Id_IPv6);
  EXPECT_EQ(TIdStack::AddressVersion("127.0.0.1"), TIdIPVersion::Id_IPv4);
}

TEST(HostTextTest, SplitsTheHostFromItsPort) {
  struct Case {
    std::string text;
    bool accepted;
    std::string host;
    bool hasPort;
    std::string port;
  };
  // HasPort tells "host" from "host:", since Port is empty in both. An empty host is accepted, so
  // a caller that needs one has to check for it. Brackets must hold an IPv6 literal and be
  // followed by nothing or by a colon.
  const std::vector<Case> cases = {
      {"ftp.example.org", true, "ftp.example.org", false, ""},
      {"ftp.example.org:2121", true, "ftp.example.org", true, "2121"},
      {"127.0.0.1:21", true, "127.0.0.1", true, "21"},
      {"host:", true, "host", true, ""},
      {":21", true, "", true, "21"},
      {"[::1]", true, "::1", false, ""},
      {"[::1]:2121", true, "::1", true, "2121"},
      {"[fe80::1%lo]:21", true, "fe80::1%lo", true, "21"},
      {"[::1]:", true, "::1", true, ""},
      {"[::1]:x", true, "::1", true, "x"},  // the port's own check is the caller's
      {"::1", true, "::1", false, ""},      // bare: its last group is no port
      {"2001:db8::7", true, "2001:db8::7", false, ""},
      {"[::1", false, "", false, ""},
      {"[::1]2121", false, "", false, ""},
      {"[example.org]:21", false, "", false, ""},
      {"[]:21", false, "", false, ""},
      {"", true, "", false, ""},
  };
  for (const Case& c : cases) {
    // A fresh result for each text, so that values from the previous split cannot make this one
    // pass.
    TIdHostAndPort split;
    ASSERT_EQ(TIdStack::SplitHostAndPort(c.text, split), c.accepted) << c.text;
    // For a refused text only the return value is checked; nothing here fixes what split holds
    // then.
    if (c.accepted) {
      EXPECT_EQ(split.Host, c.host) << c.text;
      EXPECT_EQ(split.HasPort, c.hasPort) << c.text;
      EXPECT_EQ(split.Port, c.port) << c.text;
    }
  }
}

// ---- One socket on loopback ----

// A listening handle on 127.0.0.1 with a port chosen by the system.
std::unique_ptr<TIdSocketHandle> Listener() {
  // Port is not set, so BindLocal lets the system choose one and stores it in the handle, where
  // the tests read it.
  auto listener = std::make_unique<TIdSocketHandle>();
  listener->OpenStreamSocket();
  listener->IP = "127.0.0.1";
  listener->BindLocal();
  listener->StartListening(5);
  return listener;
}

// A port on which nothing listens right now.
int UnusedPort() {
  // The probe is bound but never listens, so a connect to its port is refused. The port is not
  // reserved for the caller and should be used straight away.
  TIdSocketHandle probe;
  probe.OpenStreamSocket();
  probe.IP = "127.0.0.1";
  probe.BindLocal();
  return probe.Port;
}

TEST(SocketHandleTest, ConnectAcceptExchangeAndClose) {
  auto listener = Listener();
  ASSERT_NE(listener->Port, 0) << "the system's port is read back after binding";

  TIdSocketHandle client;
  client.OpenStreamSocket();
  client.BindLocal();
  client.SetRemote("127.0.0.1", listener->Port);
  ASSERT_EQ(client.ConnectToPeer(), 0);
  // The test gave the client neither an address nor a port; by now both hold the local end of the
  // connection.
  EXPECT_EQ(client.IP, "127.0.0.1");
  EXPECT_NE(client.Port, 0);
  EXPECT_EQ(client.RemoteIP, "127.0.0.1");
  EXPECT_EQ(client.RemotePort, listener->Port);

  TIdSocketHandle server;
  ASSERT_TRUE(server.AcceptPeer(listener->SocketId()));
  EXPECT_TRUE(server.SocketOpen());
  EXPECT_EQ(server.Port, listener->Port);
  // The two handles mirror each other: the remote port seen by the server is the client's local
  // one.
  EXPECT_EQ(server.RemotePort, client.Port);

  ASSERT_EQ(client.SendBytes("ping", 4), 4);
  ASSERT_TRUE(server.WaitReadable(5000));
  char buffer[16] = {};
  ASSERT_EQ(server.ReceiveBytes(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // All four bytes have been read, so a wait of 0 returns false at once instead of blocking.
  EXPECT_FALSE(server.WaitReadable(0));

  client.ShutdownAndClose();
  EXPECT_FALSE(client.SocketOpen());
  EXPECT_EQ(client.SocketId(), -1);
  client.ShutdownAndClose();  // closing twice is harmless
  // A closed handle raises rather than returning false, which would look like a wait that merely
  // ran out.
  EXPECT_THROW(client.WaitReadable(0), EIdConnClosedGracefully);

  ASSERT_TRUE(server.WaitReadable(5000)) << "a close is readable";
  // Zero bytes after a readable wait is how the peer's orderly close shows up; it is not an error.
  EXPECT_EQ(server.ReceiveBytes(buffer, sizeof buffer), 0);
}

TEST(SocketHandleTest, ClearBindingForgetsTheSocketWithoutClosingIt) {
  auto listener = Listener();
  // Saved beforehand, because the handle reports -1 once the binding is cleared.
  const int socketId = listener->SocketId();
  listener->ClearBinding();
  EXPECT_FALSE(listener->SocketOpen());
  EXPECT_EQ(listener->SocketId(), -1);
  EXPECT_EQ(listener->IP, "");
  EXPECT_EQ(listener->Port, 0);
  // F_GETFD fails with -1 on a closed descriptor, so any other result proves that it is still
  // open.
  EXPECT_NE(fcntl(socketId, F_GETFD), -1) << "the descriptor was closed";
  // After ClearBinding the handle no longer owns the descriptor, so whoever kept the number has to
  // close it.
  TIdSocketHandle::CloseSocketHandle(socketId);
}

TEST(SocketHandleTest, RefusedConnectFailsWith10061) {
  TIdSocketHandle client;
  client.OpenStreamSocket();
  client.SetRemote("127.0.0.1", UnusedPort());
  // A refused connect is returned as -1, not raised. The cause is left in errno, which
  // CheckSocketResult turns into 10061, so nothing that could change errno belongs between the two
  // calls.
  const int result = client.ConnectToPeer();
  EXPECT_EQ(result, -1);
  try {
    TIdStack::CheckSocketResult(result);
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10061);
  }
}

TEST(SocketHandleTest, AcceptOnANonSocketGivesFalseOtherFailuresRaise) {
  // A pipe end is a valid descriptor but not a socket, so accept fails in a way that AcceptPeer
  // reports as false. The -1 further down is no descriptor at all; that failure is 10009 and
  // raises.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  TIdSocketHandle handle;
  EXPECT_FALSE(handle.AcceptPeer(pipeEnds[0]));  // 10038
  EXPECT_FALSE(handle.SocketOpen());
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  try {
    handle.AcceptPeer(-1);
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode(), 10009);
  }
}

TEST(SocketHandleTest, BindingToAPortInUseRaisesItsOwnException) {
  auto listener = Listener();
  TIdSocketHandle second;
  second.OpenStreamSocket();
  second.IP = "127.0.0.1";
  // Asks for exactly the port that the listener holds, so there is no other port to fall back to.
  second.Port = listener->Port;
  try {
    second.BindLocal();
    FAIL() << "no exception";
  } catch (const EIdCouldNotBindSocket& e) {
    EXPECT_STREQ(e.what(), "Could not bind socket. Address and port are already in use.");
  }
}

TEST(SocketHandleTest, PortRangeIsTriedFromTheTopDown) {
  auto busy = Listener();
  const int top = busy->Port;
  // Keeps the whole range clear of the ports below 1024, which may need special rights: the
  // smallest top allowed is 1031, and 1031 - 5 is 1026.
  ASSERT_GT(top, 1030);

  TIdSocketHandle handle;
  handle.OpenStreamSocket();
  handle.IP = "127.0.0.1";
  // Six ports, both ends included. With top at 40000 the first try is 40000, which is busy, then
  // 39999, and so on down to 39995.
  handle.ClientPortMin = top - 5;
  handle.ClientPortMax = top;
  handle.BindLocal();
  EXPECT_LT(handle.Port, top) << "the busy top port is passed over";
  // Only the bounds are checked, because other programs may hold some of the ports below the top
  // one.
  EXPECT_GE(handle.Port, top - 5);
}

TEST(SocketHandleTest, PortRangeFailures) {
  auto busy = Listener();
  const int port = busy->Port;
  TIdSocketHandle handle;
  handle.OpenStreamSocket();
  handle.IP = "127.0.0.1";

  // A range of a single port, and that one is busy, so the search runs out and the message names
  // the same number twice.
  handle.ClientPortMin = port;
  handle.ClientPortMax = port;
  try {
    handle.BindLocal();
    FAIL() << "no exception";
  } catch (const EIdCanNotBindPortInRange& e) {
    const std::string range = std::to_string(port);
    EXPECT_EQ(e.Message(), "Can not bind in port range (" + range + " - " + range + ")");
  }

  // The same handle is used again after its failed bind. A minimum above the maximum gets an
  // exception of its own, with the two numbers shown as they were given.
  handle.ClientPortMin = 5;
  handle.ClientPortMax = 3;
  try {
    handle.BindLocal();
    FAIL() << "no exception";
  } catch (const EIdInvalidPortRange& e) {
    EXPECT_EQ(e.Message(), "Invalid Port Range (5 - 3)");
  }
}

// ---- The send limit ----

// A client connected to a peer whose receive buffer holds a few kilobytes, so that a little data fills
// it; the client's send buffer is as small or as given.
class SmallBufferPair {
 public:
  explicit SmallBufferPair(int sendBuffer = 4096) {
    TIdSocketHandle listener;
    listener.OpenStreamSocket();
    // Has to be set on the listener before it listens: the accepted socket takes its receive
    // buffer from there, and by the time AcceptPeer returns the client may already be sending.
    SetBuffer(listener.SocketId(), SO_RCVBUF, 4096);  // inherited by the accepted peer
    listener.IP = "127.0.0.1";
    listener.BindLocal();
    listener.StartListening(1);
    client.OpenStreamSocket();
    // Set before the connect, so that the small buffer applies from the first byte.
    SetBuffer(client.SocketId(), SO_SNDBUF, sendBuffer);
    client.SetRemote("127.0.0.1", listener.Port);
    EXPECT_EQ(client.ConnectToPeer(), 0);
    EXPECT_TRUE(peer.AcceptPeer(listener.SocketId()));
  }

  TIdSocketHandle client;
  TIdSocketHandle peer;

 private:
  // The system doubles the size given, for its own bookkeeping.
  static void SetBuffer(int socketId, int option, int bytes) {
    EXPECT_EQ(setsockopt(socketId, SOL_SOCKET, option, &bytes, sizeof bytes), 0);
  }
};

TEST(SendLimitTest, EndsASendThePeerTakesNothingOf) {
  SmallBufferPair pair;
  pair.client.SetSendTimeout(300);
  // One block is larger than the 4096 bytes asked for on either side, and the peer never reads, so
  // the buffers fill after a few sends and the next one has to wait.
  const std::string block(16384, 'x');
  int result = 0;
  // The count only ends the loop if sends keep succeeding; normally the first negative result
  // does.
  for (int sends = 0; sends < 100000 && result >= 0; ++sends) {
    result = pair.client.SendBytes(block.data(), static_cast<int>(block.size()));
  }
  // Copied at once, because the expectations below may run code that changes errno.
  const int failure = errno;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(failure, ETIMEDOUT);
}

// The limit is on the peer's silence, not on one send. This reader takes 1 KiB every 50 ms, and the
// client's full send buffer lets a small send (the rest of a chunk) in only after some 600 ms: a send
// that merely waited for room would give up at 400 ms, although the peer acknowledges data all along.
TEST(SendLimitTest, LetsASlowPeerTakeEverything) {
  SmallBufferPair pair(32768);
  pair.client.SetSendTimeout(400);
  // At 1 KiB per read, 64 KiB takes at least 64 reads of 50 ms, about 3.2 s, or eight times the
  // send limit. A limit on the transfer as a whole would therefore fail this test.
  constexpr int kTotal = 64 * 1024;
  int received = 0;
  std::thread reader([&] {
    char buffer[1024];
    for (int reads = 0; reads < 10000 && received < kTotal; ++reads) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Gives up after 10 s without data, so that a stalled sender cannot keep the join below
      // waiting for good.
      if (!pair.peer.WaitReadable(10000)) {
        return;
      }
      const int n = pair.peer.ReceiveBytes(buffer, sizeof buffer);
      if (n <= 0) {
        return;
      }
      received += n;
    }
  });
  const std::string data(kTotal, 'x');
  int sent = 0;
  while (sent < kTotal) {
    // A send may take less than it was offered, so the next one starts at the number of bytes
    // really sent. The last piece is cut to what remains.
    const int n = pair.client.SendBytes(data.data() + sent, std::min(kTotal - sent, 512));
    if (n <= 0) {
      ADD_FAILURE() << "the send failed with errno " << errno << " after " << sent << " bytes";
      // Closing the client lets the reader see the end of the data and return, so the join does
      // not have to sit out its wait.
      pair.client.ShutdownAndClose();
      break;
    }
    sent += n;
  }
  // Joined before received is read: it is a plain int written by the other thread. A thread
  // destroyed while still joinable would also end the program.
  reader.join();
  EXPECT_EQ(received, kTotal);
}

}  // namespace
