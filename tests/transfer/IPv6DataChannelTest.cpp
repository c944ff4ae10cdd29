// Data connections over IPv6: the 229 reply and the EPRT line, what a session over ::1 sends and where
// its data connections go, and who may connect to an IPv6 listener.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "IdException.h"
#include "IdFTP.h"
#include "IdSimpleServer.h"
#include "MemoryStream.h"
#include "RealFtpServer.h"
#include "ScriptedServer.h"
#include "TransferTestSupport.h"

namespace {

using namespace transfer_test;

TEST(ExtendedPassiveReplyTest, TakesThePortBetweenTheDelimiters) {
  struct Case {
    const char* line;
    int port;
  };
  // The first parenthesised group decides, so the later (|||2|) is ignored, and leading zeros do
  // not matter: 00021 is 21. The lines come without their 229 code.
  const std::vector<Case> cases = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"Entering extended passive mode (|||56217|).", 56217},
      // Any printable delimiter but a digit, the same four times.
      {"Entering Extended Passive Mode (!!!1!)", 1},
      {"ok (###65535#) more text (|||2|)", 65535},
      {"(|||00021|)", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TIdFTP::ParseExtendedPassiveReply(c.line), c.port);
  }
}

TEST(ExtendedPassiveReplyTest, RefusesWrongDelimitersAndPorts) {
  struct Case {
    const char* line;
    bool portOutOfRange;  // else: the reply's form is wrong
  };
  // A port that is missing, signed, spaced or hexadecimal is an error of form; one made of digits
  // alone but outside 1..65535 is a range error. The last value is too large even for 64 bits and
  // must be reported as out of range, not wrapped into some valid port.
  const std::vector<Case> cases = {
      {"", false},
      {"Entering Extended Passive Mode", false},
      {"Entering Extended Passive Mode |||6446|", false},
      {"Entering Extended Passive Mode (|||6446|", false},
      {"Entering Extended Passive Mode )|||6446|(", false},
      {"(||6446|)", false},
      {"(|||6446)", false},
      {"(|!|6446|)", false},
      {"(|||6446!)", false},
      {"(111611)", false},
      {"(   6446 )", false},
      // The address fields must stay empty: the data connection only ever goes to the server.
      {"(|2|::1|6446|)", false},
      {"(||||)", false},
      {"(|||+80|)", false},
      {"(|||-80|)", false},
      {"(||| 80|)", false},
      {"(|||80 |)", false},
      {"(|||0x50|)", false},
      {"(|||0|)", true},
      {"(|||65536|)", true},
      {"(|||99999999999999999999999|)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.portOutOfRange) {
      EXPECT_THROW(TIdFTP::ParseExtendedPassiveReply(c.line), EIdInvalidPassivePort);
    } else {
      // Caught by hand rather than with EXPECT_THROW because the message is checked too: it must
      // repeat the whole line.
      try {
        TIdFTP::ParseExtendedPassiveReply(c.line);
        ADD_FAILURE() << "parsed";
      } catch (const EIdInvalidExtendedPassiveReply& error) {
        EXPECT_EQ(error.Message(), std::string("Invalid extended passive mode reply: ") + c.line);
      }
    }
  }
}

// The 2 is EPRT's protocol number for IPv6. A zone such as %eth0 names an interface of the local
// host and means nothing to the server, so it is cut off.
TEST(ExtendedPortCommandTest, NamesTheAddressWithoutItsZone) {
  EXPECT_EQ(TIdFTP::ExtendedPortCommandLine("::1", 50000), "EPRT |2|::1|50000|");
  EXPECT_EQ(TIdFTP::ExtendedPortCommandLine("2001:db8::7", 1), "EPRT |2|2001:db8::7|1|");
  EXPECT_EQ(TIdFTP::ExtendedPortCommandLine("fe80::1%eth0", 65535), "EPRT |2|fe80::1|65535|");
}

// A client talking to a scripted server on ::1 that greets it first.
class IPv6DataChannelTest : public ::testing::Test {
 protected:
  // The server is only created here, not started, so that each test can add its script before
  // calling Connect.
  void SetUp() override {
    QUORVEL_REQUIRE_IPV6_LOOPBACK();
    server = std::make_unique<ScriptedServer>("::1");
    ftp.ReadTimeout = 15000;
    ftp.RecvBufferSize = 1024;
    log.WatchTransfers(ftp);
    // Queued before a test adds its own steps, so the greeting is the first thing the client
    // receives.
    server->Reply("220 Scripted server ready");
  }

  // Call it once the script is complete, as it starts the server. The port is read only after
  // Start.
  void Connect(DataMode mode, const std::string& host = "::1") {
    server->Start();
    ftp.Passive = mode == DataMode::Passive;
    ftp.Host = host;
    ftp.Port = server->Port();
    // With false no log-in commands go out, which is why the tests can compare the received text
    // from its first byte and need no USER or PASS in their scripts.
    ftp.ConnectAndLogin(false);
    log.events.clear();  // the control connection's own statuses
  }

  Watchdog watchdog;
  std::unique_ptr<ScriptedServer> server;
  EventLog log;
  // Declared last and so destroyed first, while the log that its handlers write to and the server
  // still exist.
  TIdFTP ftp;
};

TEST_F(IPv6DataChannelTest, PassiveSendsEpsvAndConnectsToTheControlPeer) {
  server->ExpectEpsv().ExpectAndReply("RETR file", "150 Opening").AcceptData();
  // The explicit length of 15 keeps the NUL and the three letters after it; without it the string
  // would end at the NUL.
  const std::string bytes("over IPv6\r\n\0end", 15);
  SendDataBytes(*server, bytes);
  // Closing the data connection marks the end of the download, and only then does the final reply
  // follow.
  server->CloseData().Reply("226 Done");
  // The brackets belong to the written form of the host and must be taken off before connecting.
  Connect(DataMode::Passive, "[::1]");

  TMemoryStream stream;
  ftp.RetrieveToStream("file", stream, false);

  EXPECT_EQ(stream.ToString(), bytes);
  EXPECT_TRUE(server->Completed());
  EXPECT_EQ(server->Received(), "EPSV\r\nRETR file\r\n");
  // The client's port differs from run to run, so only the address in front of it is compared.
  EXPECT_EQ(server->DataPeer().rfind("[::1]:", 0), 0u) << server->DataPeer();
  EXPECT_EQ(log.events, (std::vector<std::string>{"Starting FTP transfer", "begin read 0", "end read",
                                                  "Transfer complete", "after get"}));
}

TEST_F(IPv6DataChannelTest, ActiveSendsEprtWithTheControlConnectionsAddress) {
  // The roles are reversed here: the client listens and names its address in EPRT, and the server
  // connects back after its 150 reply.
  server->ExpectEprt()
      .Reply("200 EPRT ok")
      .ExpectAndReply("STOR up", "150 Send it")
      .ConnectData()
      .ReceiveData();
  server->Reply("226 Done");
  Connect(DataMode::Active);

  const std::string bytes = Pattern(5000);
  TMemoryStream source;
  source.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing left the position at 5000, the end of the stream; the upload is to start at the first
  // byte.
  source.SetPosition(0);
  ftp.StoreFromStream(source, "up", false);

  EXPECT_TRUE(server->Completed());
  EXPECT_TRUE(server->DataReceived() == bytes);
  const std::vector<std::string> commands = server->Commands();
  ASSERT_EQ(commands.size(), 2u);
  // The listener's port is not known beforehand, so the check stops after the address.
  EXPECT_EQ(commands[0].rfind("EPRT |2|::1|", 0), 0u) << commands[0];
  EXPECT_EQ(commands[1], "STOR up");
}

// A 229 that cannot be taken ends the transfer before its command goes out, as a bad 227 does.
TEST_F(IPv6DataChannelTest, ABadExtendedReplyEndsTheTransferBeforeItsCommand) {
  // One reply for each way to fail: a port that is no number, address fields that are filled in,
  // and a port above 65535. The outcomes below are in the same order.
  const std::vector<std::string> replies = {"229 Entering Extended Passive Mode (|||port|)",
                                            "229 Entering Extended Passive Mode (|2|::1|2121|)",
                                            "229 Entering Extended Passive Mode (|||70000|)"};
  for (const std::string& reply : replies) {
    // After each failure the script waits for another EPSV on the same control connection, so a
    // bad reply must neither close that connection nor let RETR out.
    server->ExpectAndReply("EPSV", reply);
  }
  server->ExpectClose();
  Connect(DataMode::Passive);

  const std::vector<std::string> outcomes = {
      "Invalid extended passive mode reply: Entering Extended Passive Mode (|||port|)",
      "Invalid extended passive mode reply: Entering Extended Passive Mode (|2|::1|2121|)",
      "Invalid port in the passive mode reply: 70000."};
  for (const std::string& expected : outcomes) {
    TMemoryStream stream;
    EXPECT_EQ(Outcome([&] { ftp.RetrieveToStream("file", stream, false); }), expected);
    // A failed attempt must not leave a data channel behind for the next one to find.
    EXPECT_EQ(ftp.DataChannel(), nullptr);
  }
  ftp.CloseConnection();
  EXPECT_TRUE(server->Completed());
  EXPECT_EQ(server->Received(), "EPSV\r\nEPSV\r\nEPSV\r\n");
}

// Over IPv6 as over IPv4, an active listener hands the transfer only the server's connection.
TEST(IPv6ListenerTest, AConnectionFromAnotherAddressIsRefused) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  TIdSimpleServer listener;
  listener.BoundIP = "::1";
  // 2001:db8::/32 is reserved for documentation, so no real connection should come from it.
  listener.AllowedPeerIP = "2001:db8::1";  // the server; the connection below comes from ::1
  // Bounds the wait: a refused connection does not end it, so AcceptDataConnection goes on until
  // this time is up.
  listener.AcceptTimeout = 500;
  listener.OpenListener();
  ASSERT_EQ(listener.Binding()->IPVersion(), TIdIPVersion::Id_IPv6);
  const int port = listener.Binding()->Port;

  const int stranger = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  // The kernel completes the connection into the listen queue before anyone accepts it, so this
  // one thread can connect first and accept afterwards.
  ASSERT_EQ(connect(stranger, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_THROW(listener.AcceptDataConnection(), EIdAcceptTimeout);
  // The stranger's connection was closed, not left for the transfer.
  char byte = 0;
  // A result of 0 is the orderly end of the stream, which shows that the listener's side was
  // closed; an error would give -1.
  EXPECT_EQ(recv(stranger, &byte, 1, 0), 0);
  close(stranger);
}

}  // namespace
