// The TLS socket handler against a loopback TLS server: data both ways, the certificate checks with the
// refusal's reason and fingerprint, session reuse and certificate identity on data connections, and the
// ways out of a handshake that stalls.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "IdAntiFreeze.h"
#include "IdTCPClient.h"
#include "IdTLSContext.h"
#include "IdTLSException.h"
#include "IdTLSIOHandlerSocket.h"
#include "MemoryStream.h"
#include "TestCertificates.h"
#include "TlsStubServer.h"

namespace {

class TLSIOHandlerTest : public ::testing::Test {
 protected:
  // Made once for the whole suite and shared by its tests, which only read the files.
  // `TearDownTestSuite` deletes the object and clears the pointer.
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // The options are filled by position, so a change in the member order of `TOptions` has to be
  // followed here. `stall` makes a server that leaves the handshake unanswered; a non-empty
  // `sendThenCut` makes one that sends that text and then drops the connection.
  static std::unique_ptr<TlsStubServer> Serve(const TestCertificates::TPair& pair, bool stall = false,
                                              const std::string& sendThenCut = "") {
    return std::make_unique<TlsStubServer>(
        TlsStubServer::TOptions{pair.Certificate, pair.Key, false, "", stall, sendThenCut});
  }

  // A client on a TLS handler, connected in the clear to the stub and with TLS started.
  std::shared_ptr<TIdTLSIOHandlerSocket> Open(TIdTCPClient& client, const TlsStubServer& server,
                                              const std::shared_ptr<TIdTLSContext>& context,
                                              TIdTLSRole role = trControl,
                                              const std::string& host = "127.0.0.1") {
    auto handler = std::make_shared<TIdTLSIOHandlerSocket>();
    // The handler goes in before the connection is opened, so that the socket is opened through it
    // and `StartTLS` finds it connected. `StartTLS` only prepares TLS: the handshake runs in an
    // explicit `Handshake` or at the first write, which is why callers can still choose its time
    // limit.
    client.SetIOHandler(handler);
    client.Host = host;
    client.Port = server.Port();
    client.ReadTimeout = 10000;
    client.OpenConnection(5000);
    handler->StartTLS(context, role, host);
    return handler;
  }

  static TestCertificates* certificates_;
};

TestCertificates* TLSIOHandlerTest::certificates_ = nullptr;

TEST_F(TLSIOHandlerTest, CarriesBytesBothWaysAndEndsWithCloseNotify) {
  const auto server = Serve(certificates_->Loopback());
  TIdTCPClient client;
  auto context = std::make_shared<TIdTLSContext>(certificates_->AuthorityFile(), "");
  const auto handler = Open(client, *server, context);
  // The window's block size: every receive fills its block, so the next takes what is waiting.
  client.RecvBufferSize = 1024;
  handler->Handshake(10000);
  // `rfind` with position 0 matches at the start only, so this is a prefix test that accepts any
  // TLS 1.x version.
  EXPECT_EQ(handler->ProtocolVersion().rfind("TLSv1.", 0), 0u) << handler->ProtocolVersion();
  EXPECT_FALSE(handler->CipherName().empty());

  client.WriteLine("hello");
  EXPECT_EQ(client.ReadLine(), "hello");
  // More than one record, and more than one receive block, in both directions.
  std::string bytes(200000, '\0');
  // The fixed seed gives the same bytes in each run. A TLS record carries at most 16384 bytes, so
  // 200000 bytes need at least 13 records, and reading them back in blocks of 1024 takes at least
  // 196 receives.
  std::mt19937 random(7);
  for (char& c : bytes) {
    c = static_cast<char>(random());
  }
  client.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::string echoed(bytes.size(), '\0');
  client.ReadBytes(echoed.data(), static_cast<int64_t>(echoed.size()));
  EXPECT_TRUE(echoed == bytes);
  client.CloseConnection();

  // Looked at after the client has closed, because close_notify is the last thing the client
  // sends. `Received` holds the decrypted bytes, so it must equal the line with its CR LF followed
  // by the block, with nothing between or after.
  const auto connections = server->Connections(1);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].Received, "hello\r\n" + bytes);
  EXPECT_TRUE(connections[0].CloseNotifyReceived);
}

TEST_F(TLSIOHandlerTest, ChecksTheCertificateBeforeAnythingIsSent) {
  const std::string authority = certificates_->AuthorityFile();
  const std::string selfSigned = TestCertificates::Fingerprint(certificates_->SelfSigned().Certificate);
  // The same fingerprint without colons and in lower case, kept for the last check of the test,
  // where normalizing it must give back the form that `Fingerprint` produces.
  std::string bareLowerPin;
  for (const char c : selfSigned) {
    if (c != ':') {
      bareLowerPin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  struct TCase {
    const char* Name;
    TestCertificates::TPair Pair;
    std::string Host;
    std::string CaFile;
    std::string Pin;
    std::string Refusal;  // empty: accepted
  };
  const TCase cases[] = {
      {"address in the certificate", certificates_->Loopback(), "127.0.0.1", authority, "", ""},
      {"name in the certificate", certificates_->Loopback(), "localhost", authority, "", ""},
      {"name in any letter case", certificates_->Loopback(), "LocalHost", authority, "", ""},
      {"certificate for another name", certificates_->OtherName(), "localhost", authority, "",
       "hostname mismatch"},
      {"certificate for another address", certificates_->OtherName(), "127.0.0.1", authority, "",
       "IP address mismatch"},
      {"a name in the subject only", certificates_->SubjectOnly(), "localhost", authority, "",
       "hostname mismatch"},
      {"authority not trusted", certificates_->Loopback(), "127.0.0.1", "", "", "unable to get local issuer"},
      {"self-signed without a pin", certificates_->SelfSigned(), "127.0.0.1", "", "",
       "self-signed certificate"},
      {"self-signed with its pin", certificates_->SelfSigned(), "127.0.0.1", "", selfSigned, ""},
      {"a pin replaces the name check", certificates_->SelfSigned(), "localhost", "", selfSigned, ""},
      {"another certificate than the pinned one", certificates_->Loopback(), "127.0.0.1", authority,
       selfSigned, "not the pinned certificate"},
  };
  // A case takes one of two ways. Without an expected refusal the handshake returns and a line is
  // echoed; otherwise `Handshake` throws and the catch block checks the reason. The server's
  // record is examined after both, so a refusal that came too late would show as received bytes.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto server = Serve(c.Pair);
    TIdTCPClient client;
    auto context = std::make_shared<TIdTLSContext>(c.CaFile, c.Pin);
    const auto handler = Open(client, *server, context, trControl, c.Host);
    try {
      handler->Handshake(10000);
      EXPECT_TRUE(c.Refusal.empty()) << "accepted";
      client.WriteLine("after");
      EXPECT_EQ(client.ReadLine(), "after");
    } catch (const EIdTLSCertificateRefused& refusal) {
      EXPECT_NE(refusal.Reason().find(c.Refusal), std::string::npos) << refusal.Reason();
      // Needed beside the check of the reason: an empty `Refusal` is found at position 0 of any
      // text, so a certificate refused in a case meant to be accepted would otherwise pass.
      EXPECT_FALSE(c.Refusal.empty()) << refusal.Message();
      EXPECT_EQ(refusal.Fingerprint(), TestCertificates::Fingerprint(c.Pair.Certificate));
      EXPECT_NE(refusal.Message().find(refusal.Fingerprint()), std::string::npos);
      // After a refusal the handler must not fall back to the plain socket. If this write went
      // through, "after" would reach the server outside of TLS.
      EXPECT_THROW(client.WriteLine("after"), EIdTLSError);
    }
    client.CloseConnection();
    const auto connections = server->Connections(1);
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].Received, c.Refusal.empty() ? "after\r\n" : "");
  }
  EXPECT_EQ(TIdTLSContext::NormalizeFingerprint(bareLowerPin), selfSigned);
}

TEST_F(TLSIOHandlerTest, DataConnectionsResumeTheSessionAndMustShowTheSameCertificate) {
  const auto control = Serve(certificates_->Loopback());
  TIdTCPClient controlClient;
  auto context = std::make_shared<TIdTLSContext>(certificates_->AuthorityFile(), "");
  // The control handshake comes first because it leaves in `context` what the data connections
  // depend on: the session to resume and the certificate that was accepted. All of them must share
  // this one context.
  Open(controlClient, *control, context)->Handshake(10000);
  // Under TLS 1.3 the session arrives after the handshake, with the first records read.
  controlClient.WriteLine("USER x");
  EXPECT_EQ(controlClient.ReadLine(), "USER x");

  // Two rounds, since a session that served once must still be there for the next data connection.
  // A single round would not notice a session that is used up by its first resumption.
  for (int i = 0; i < 2; ++i) {
    TIdTCPClient data;
    Open(data, *control, context, trData);
    // The handshake runs at the first write.
    data.WriteLine("data");
    EXPECT_EQ(data.ReadLine(), "data");
    data.CloseConnection();
  }
  controlClient.CloseConnection();
  // Index 0 is the control connection, which made the full handshake; 1 and 2 are the data
  // connections in the order they were opened.
  const auto connections = control->Connections(3);
  ASSERT_EQ(connections.size(), 3u);
  EXPECT_TRUE(connections[1].SessionReused);
  EXPECT_TRUE(connections[2].SessionReused);

  // A data connection answered with another certificate, even one that would pass the checks, is
  // refused: it is not the server the control connection was accepted with.
  const auto impostor = Serve(certificates_->OtherName());
  TIdTCPClient data;
  Open(data, *impostor, context, trData);
  try {
    data.WriteLine("secret");
    FAIL() << "a data connection with another certificate was accepted";
  } catch (const EIdTLSCertificateRefused& refusal) {
    // The refusal names the certificate that was shown, not the one that was expected. The
    // handshake runs inside `WriteLine`, so the exception comes out of the write and "secret"
    // stays unsent, as the empty `Received` below confirms.
    EXPECT_EQ(refusal.Fingerprint(), TestCertificates::Fingerprint(certificates_->OtherName().Certificate));
  }
  data.CloseConnection();
  EXPECT_EQ(impostor->Connections(1).at(0).Received, "");
}

TEST_F(TLSIOHandlerTest, AConnectionCutWithoutCloseNotifyFailsOnlyOnDataConnections) {
  const auto server = Serve(certificates_->Loopback(), false, "part of a file");
  auto context = std::make_shared<TIdTLSContext>(certificates_->AuthorityFile(), "");
  TIdTCPClient control;
  Open(control, *server, context)->Handshake(10000);
  TMemoryStream replies;
  // Reads until the connection ends. On the control role a cut counts as an ordinary end, and the
  // bytes that came before it are kept.
  control.ReadIntoStream(replies, -1, true);
  EXPECT_EQ(replies.View(), "part of a file");

  TIdTCPClient data;
  Open(data, *server, context, trData);
  TMemoryStream file;
  // On a data connection the end of the connection is also the end of the file, so a cut without
  // close_notify can't be told from a complete file. It has to fail, even though the same bytes
  // arrived as above.
  EXPECT_THROW(data.ReadIntoStream(file, -1, true), EIdTLSError);
}

TEST_F(TLSIOHandlerTest, AStalledHandshakeEndsByTheReadLimitOrByTheWindow) {
  const auto server = Serve(certificates_->Loopback(), true);
  auto context = std::make_shared<TIdTLSContext>(certificates_->AuthorityFile(), "");
  {
    TIdTCPClient client;
    const auto handler = Open(client, *server, context);
    // 300 ms is far below the client's `ReadTimeout` of 10000, so the limit passed to `Handshake`
    // is the one that ends the wait.
    EXPECT_THROW(handler->Handshake(300), EIdReadTimeout);
    client.CloseConnection();
  }
  {
    // Disconnect pressed while the handshake waits: its QUIT cannot go out, the connection ends.
    TIdTCPClient client;
    const auto handler = Open(client, *server, context);
    TIdAntiFreeze hook;
    hook.IdleTimeOut = 20;
    hook.OnlyWhenIdle = false;
    int calls = 0;
    bool sendRefused = false;
    hook.Pump = [&](bool) {
      // Equality makes this fire once, however often the pump runs afterwards. The two calls
      // before it show that the handshake was already waiting and kept the window alive.
      if (++calls == 3) {
        try {
          // Called from inside the waiting `Handshake`, on the same thread. The write must throw
          // and end the connection; the outer `Handshake` then notices the loss and throws
          // `EIdNotConnected` instead of waiting on.
          client.WriteLine("QUIT");
        } catch (const EIdConnClosedGracefully&) {
          sendRefused = true;
        }
      }
    };
    EXPECT_THROW(handler->Handshake(-2), EIdNotConnected);
    EXPECT_TRUE(sendRefused);
    EXPECT_FALSE(client.IsConnected());
  }
  const auto connections = server->Connections(2);
  // Both attempts count as connections although neither finished its handshake; index 1 is the one
  // in which QUIT was tried.
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(connections[1].Received.find("QUIT"), std::string::npos);
}

// The canonical form is 32 bytes as upper-case pairs joined by colons: 64 digits and 31 colons, 95
// characters. Colons must stand between all pairs or be absent altogether.
TEST(TLSFingerprintTest, AcceptsHexadecimalWithOrWithoutColonsOnly) {
  const std::string canonical =
      "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9";
  std::string bare;
  for (const char c : canonical) {
    if (c != ':') {
      bare += c;
    }
  }
  EXPECT_EQ(TIdTLSContext::NormalizeFingerprint(canonical), canonical);
  EXPECT_EQ(TIdTLSContext::NormalizeFingerprint(bare), canonical);
  std::string lower = canonical;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(TIdTLSContext::NormalizeFingerprint(lower), canonical);
  // In turn: nothing, 62 digits, 66 digits, a colon in front, a colon at the end, a doubled colon,
  // a single colon among otherwise bare digits, 64 characters of which one is no hexadecimal
  // digit, and a leading blank. Several have the right number of digits, so counting them alone
  // would not be enough.
  for (const std::string& wrong :
       {std::string(), bare.substr(2), bare + "00", ":" + canonical, canonical + ":",
        "0A::" + canonical.substr(3), "0A:" + bare.substr(2), bare.substr(1) + "G", " " + bare}) {
    EXPECT_EQ(TIdTLSContext::NormalizeFingerprint(wrong), std::nullopt) << wrong;
  }
}

}  // namespace
