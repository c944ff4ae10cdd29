// Setting up the data connection: the 227 reply and the PORT line, where the passive connection goes,
// who may connect to the active listener and for how long, what the data connection takes over from
// the control connection, and the limits for callers that must never wait for ever.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "IdException.h"
#include "IdFTP.h"
#include "IdLogDebug.h"
#include "IdRFCReply.h"
#include "IdSimpleServer.h"
#include "IdStack.h"
#include "MemoryStream.h"
#include "TransferTestSupport.h"

namespace {

using namespace transfer_test;
using Events = std::vector<std::string>;

TEST(PassiveReplyTest, ParsesHostAndPort) {
  struct Case {
    const char* line;
    const char* host;
    int port;
  };
  const std::vector<Case> cases = {
      {"Entering Passive Mode (192,168,0,10,19,137).", "192.168.0.10", 5001},
      {"Entering Passive Mode 10,0,0,5,4,1", "10.0.0.5", 1025},
      {"  Entering Passive Mode (127,0,0,1,0,21)  \r", "127.0.0.1", 21},
      // "(" without ")": the text after the last blank.
      {"Entering Passive Mode (127,0,0,1,4,1 x 127,0,0,2,4,2", "127.0.0.2", 1026},
      {"=127,0,0,1,4,1", "=127.0.0.1", 1025},
      // The pieces are not held to 0..255.
      {"Entering Passive Mode (1,2,3,4,1,300)", "1.2.3.4", 556},
      {"Entering Passive Mode (1,2,3,4,0,65535)", "1.2.3.4", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const TIdPassiveEndpoint endpoint = TIdFTP::ParsePassiveReply(c.line);
    EXPECT_EQ(endpoint.Host, c.host);
    EXPECT_EQ(endpoint.Port, c.port);
  }
}

TEST(PassiveReplyTest, RejectsWhatCannotBeParsedOrConnected) {
  struct Case {
    const char* line;
    const char* message;  // empty: EIdInvalidPassivePort
  };
  const std::vector<Case> cases = {
      {"Entering Passive Mode (1,2,3,4,x,1)", "'x' is not a valid integer value"},
      {"Entering Passive Mode (1,2,3,4,5)", "'' is not a valid integer value"},
      // ")" before "(": nothing between them.
      {"Entering Passive Mode )1,2,3,4,5,6(", "'' is not a valid integer value"},
      {"", "'' is not a valid integer value"},
      {"Entering Passive Mode (1,2,3,4,19,13.7)", "'13.7' is not a valid integer value"},
      {"Entering Passive Mode (1,2,3,4,0,0)", ""},
      {"Entering Passive Mode (1,2,3,4,256,0)", ""},
      {"Entering Passive Mode (1,2,3,4,0,-1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (*c.message == '\0') {
      EXPECT_THROW(TIdFTP::ParsePassiveReply(c.line), EIdInvalidPassivePort);
    } else {
      try {
        TIdFTP::ParsePassiveReply(c.line);
        ADD_FAILURE() << "parsed";
      } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(), c.message);
      }
    }
  }
}

TEST(PortCommandTest, NamesAddressAndPortInPieces) {
  EXPECT_EQ(TIdFTP::PortCommandLine("192.168.0.2", 5001), "PORT 192,168,0,2,19,137");
  EXPECT_EQ(TIdFTP::PortCommandLine("127.0.0.1", 255), "PORT 127,0,0,1,0,255");
  EXPECT_EQ(TIdFTP::PortCommandLine("127.0.0.1", 256), "PORT 127,0,0,1,1,0");
  EXPECT_EQ(TIdFTP::PortCommandLine("127.0.0.1", 65535), "PORT 127,0,0,1,255,255");
}

class DataChannelTest : public ScriptedFtpTest {};

// Whatever host the 227 reply names, the data connection goes to the server we talk to.
TEST_F(DataChannelTest, PassiveConnectionGoesToTheControlPeer) {
  // 127.0.0.9 is loopback, where nothing listens: a client that believed the reply would be refused.
  for (const char* named : {"127,0,0,9", "127,1,2,3"}) {
    server.Expect("PASV")
        .OpenPassive()
        .Reply(std::string("227 Entering Passive Mode (") + named + ",{PASV_PORTPAIR}).")
        .ExpectAndReply("RETR file", "150 Opening")
        .AcceptData()
        .SendData("contents")
        .CloseData()
        .Reply("226 Done");
  }
  Connect(DataMode::Passive);

  for (int i = 0; i < 2; ++i) {
    TMemoryStream stream;
    ftp.RetrieveToStream("file", stream, false);
    EXPECT_EQ(stream.ToString(), "contents");
  }
  EXPECT_TRUE(server.Completed());
}

TEST_F(DataChannelTest, PassiveUploadSendsItsCommandBeforeConnecting) {
  // A closed port: the connect fails, and what reached the server by then shows the order.
  int closedPort = 0;
  {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    closedPort = ntohs(address.sin_port);
    close(probe);
  }
  const std::string reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(closedPort / 256) + "," +
                            std::to_string(closedPort % 256) + ")";
  server.ExpectAndReply("PASV", reply).Expect("STOR up").ExpectAndReply("PASV", reply).ExpectClose();
  Connect(DataMode::Passive);

  TMemoryStream data;
  data.Write("x", 1);
  try {
    ftp.StoreFromStream(data, "up", false);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.SocketErrorCode(), IdSocketCode::ConnectionRefused);
  }
  // A download connects first: its command never goes out.
  EXPECT_THROW(ftp.RetrieveToStream("down", data, false), EIdSocketError);
  EXPECT_EQ(log.events, (Events{"Starting FTP transfer", "Transfer complete", "Starting FTP transfer",
                                "Transfer complete"}));

  ftp.CloseConnection();
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.Received(), "PASV\r\nSTOR up\r\nPASV\r\n");
}

TEST_F(DataChannelTest, ActiveListenerTakesOnlyTheServersConnection) {
  server.ExpectPort()
      .Reply("200 PORT ok")
      .ExpectAndReply("RETR file", "150 Opening")
      .ConnectData("127.0.0.2")
      .SendData("from a stranger")
      .PeerMayClose()
      .ConnectData()
      .SendData("from the server")
      .CloseData()
      .Reply("226 Done");
  Connect(DataMode::Active);

  TMemoryStream stream;
  ftp.RetrieveToStream("file", stream, false);
  EXPECT_EQ(stream.ToString(), "from the server");
  EXPECT_TRUE(server.Completed());
  // The PORT line named the control connection's own address.
  EXPECT_EQ(server.Commands().front().rfind("PORT 127,0,0,1,", 0), 0u);
  EXPECT_EQ(server.DataConnectionCount(), 2u);
}

TEST_F(DataChannelTest, ActiveTransferGivesUpWhenTheServerNeverConnects) {
  ftp.AcceptTimeout = 300;
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR file", "150 Opening");
  Connect(DataMode::Active);

  const auto start = std::chrono::steady_clock::now();
  TMemoryStream stream;
  try {
    ftp.RetrieveToStream("file", stream, false);
    ADD_FAILURE() << "the transfer did not fail";
  } catch (const EIdAcceptTimeout& error) {
    EXPECT_STREQ(error.what(), "Accept timed out.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(log.events, (Events{"Starting FTP transfer", "Transfer complete"}));
  EXPECT_TRUE(server.Completed());
}

TEST(SimpleServerTest, AcceptAlreadyCancelledReturnsAtOnce) {
  TIdSimpleServer listener;
  listener.BoundIP = "127.0.0.1";
  listener.OpenListener();
  ASSERT_NE(listener.ListenSocket(), -1);
  const int port = listener.Binding()->Port;
  listener.CancelAccept();

  EXPECT_FALSE(listener.AcceptDataConnection());
  EXPECT_EQ(listener.ListenSocket(), -1);
  // Nothing listens there any more.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_NE(connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(probe);
}

class DataConnectionSettingsTest : public ScriptedFtpTest, public ::testing::WithParamInterface<DataMode> {};

// The data connection takes the buffer sizes and the work handlers, and nothing else: no trace, no
// status texts, no read time-out.
TEST_P(DataConnectionSettingsTest, TakesBufferSizesAndWorkHandlersOnly) {
  std::vector<std::string> trace;
  TIdLogDebug logDebug;
  logDebug.Active = true;
  logDebug.LogTime = false;
  logDebug.Sink = [&](const std::string& line) { trace.push_back(line); };
  ftp.SetIntercept(&logDebug);
  ftp.ReadTimeout = 300;
  const std::string data = "DATA-ONLY-BYTES" + Pattern(2500 - 15);
  ScriptStart(server, GetParam(), "RETR file", "150 Opening");
  server.Stall(900);
  SendDataBytes(server, data);
  server.CloseData().Reply("226 Done");
  Connect(GetParam());
  const size_t traceBefore = trace.size();

  TMemoryStream stream;
  ftp.RetrieveToStream("file", stream, false);

  EXPECT_TRUE(stream.ToString() == data);
  EXPECT_EQ(log.events, (Events{"Starting FTP transfer", "begin read 0", "work read 1024", "work read 2048",
                                "end read", "Transfer complete", "after get"}));
  ASSERT_GT(trace.size(), traceBefore);
  for (size_t i = traceBefore; i < trace.size(); ++i) {
    EXPECT_EQ(trace[i].find("DATA-ONLY"), std::string::npos) << trace[i];
    EXPECT_EQ(trace[i].rfind("Stat", 0), std::string::npos) << trace[i];
  }
  ftp.SetIntercept(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, DataConnectionSettingsTest,
                         ::testing::Values(DataMode::Passive, DataMode::Active), PrintMode);

class DataLimitsTest : public ScriptedFtpTest, public ::testing::WithParamInterface<DataMode> {};

// With a data limit a data connection that falls silent ends the transfer: a download that stops
// keeps its completed blocks, an upload the server never reads fails like a connection that timed
// out. Without one both would wait for ever.
TEST_P(DataLimitsTest, SilenceOnTheDataConnectionEndsTheTransfer) {
  const std::string data = Pattern(2500);
  ScriptStart(server, GetParam(), "RETR file", "150 Opening");
  SendDataBytes(server, data);
  server.Stall(30000);
  Connect(GetParam());
  ftp.DataTimeout = 300;

  TMemoryStream stream;
  EXPECT_EQ(Outcome([&] { ftp.RetrieveToStream("file", stream, false); }), "Read Timeout");
  EXPECT_TRUE(stream.ToString() == data.substr(0, 2048));
  EXPECT_EQ(log.events, (Events{"Starting FTP transfer", "begin read 0", "work read 1024", "work read 2048",
                                "end read", "Transfer complete"}));
}

TEST_P(DataLimitsTest, AnUploadTheServerNeverReadsEndsAtTheLimit) {
  ScriptStart(server, GetParam(), "STOR up", "150 Send it");
  server.Stall(30000);
  Connect(GetParam());
  ftp.DataTimeout = 300;
  // More than every socket buffer between the two ends holds.
  TMemoryStream source;
  source.SetSize(64 * 1024 * 1024);

  EXPECT_EQ(Outcome([&] { ftp.StoreFromStream(source, "up", false); }), "socket 10060");
}

INSTANTIATE_TEST_SUITE_P(Modes, DataLimitsTest, ::testing::Values(DataMode::Passive, DataMode::Active),
                         PrintMode);

TEST_F(DataChannelTest, PassiveConnectGivesUpAtItsLimit) {
  PendingConnectTarget neverAccepting;
  const int port = neverAccepting.Port();
  server.ExpectAndReply("PASV", "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                                    std::to_string(port % 256) + ").");
  Connect(DataMode::Passive);
  ftp.DataConnectTimeout = 300;

  TMemoryStream stream;
  EXPECT_EQ(Outcome([&] { ftp.RetrieveToStream("file", stream, false); }), "Connect timed out.");
  EXPECT_EQ(log.events, (Events{"Starting FTP transfer", "Transfer complete"}));
  EXPECT_TRUE(server.Completed());
}

}  // namespace
