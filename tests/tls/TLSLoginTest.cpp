// The log-in with TLS required against a scripted server and a TLS stub: every way the attempt can be
// refused ends it before USER, and the server's received bytes prove that nothing else went out. With
// TLS only wanted, a refusal is put to the caller before USER, and a server that agrees gets TLS as if it
// were required.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdFTP.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "TlsStubServer.h"

namespace {

class TLSLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = new TestCertificates(); }
  static void TearDownTestSuite() {
    delete certificates_;
    certificates_ = nullptr;
  }

  // A stub that speaks FTP in the clear up to AUTH TLS and then starts the handshake. Its
  // `Received` joins the clear part and what came through TLS, so a value of exactly "AUTH TLS"
  // and CR LF means that no log-in command was sent either way.
  static TlsStubServer::TOptions FtpStub(const TestCertificates::TPair& pair, bool stall) {
    TlsStubServer::TOptions options;
    options.CertificateFile = pair.Certificate;
    options.KeyFile = pair.Key;
    options.FtpPrelude = true;
    options.StallHandshake = stall;
    return options;
  }

  // Called again for each new server on the same `ftp_`. It puts `TLSMode` back to required, so a
  // test that wants another mode must set it afterwards. It leaves the CA file, the pin and
  // `OnTLSRefused` alone: those carry over from one attempt to the next unless the test resets
  // them.
  void Aim(int port) {
    ftp_.Host = "127.0.0.1";
    ftp_.Port = port;
    ftp_.Username = "user";
    ftp_.Password = "secret";
    ftp_.ReadTimeout = 10000;
    ftp_.TLSMode = tlsRequired;
    ftp_.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses_.push_back(text); };
  }

  static TestCertificates* certificates_;
  TIdFTP ftp_;
  std::vector<std::string> statuses_;
};

TestCertificates* TLSLoginTest::certificates_ = nullptr;

TEST_F(TLSLoginTest, AServerThatRefusesAuthTlsGetsNoLogIn) {
  ScriptedServer server;
  server.Reply("220 Plain only")
      .ExpectAndReply("AUTH TLS", "530 Please login with USER and PASS.")
      .ExpectClose();
  server.Start();
  Aim(server.Port());
  // The refusal must arrive as its own exception type with the server's code, and its message must
  // name the command, so that the caller can tell it from a failed log-in: the server's text here
  // speaks of USER and PASS.
  try {
    ftp_.ConnectAndLogin();
    FAIL() << "connected without TLS";
  } catch (const EIdFTPTLSRefused& refusal) {
    EXPECT_EQ(refusal.ReplyCode(), 530);
    EXPECT_NE(refusal.Message().find("AUTH TLS"), std::string::npos) << refusal.Message();
  }
  EXPECT_FALSE(ftp_.IsConnected());
  EXPECT_EQ(statuses_.back(), "Disconnected.");
  EXPECT_TRUE(server.Completed());
  // The exact comparison is the point of the test: neither USER nor PASS nor a parting QUIT may
  // follow the refused command.
  EXPECT_EQ(server.Received(), "AUTH TLS\r\n");
}

TEST_F(TLSLoginTest, BytesInTheClearAfterTheAcceptanceAreNeverTakenForReplies) {
  TlsStubServer::TOptions options = FtpStub(certificates_->Loopback(), false);
  // This reply follows the acceptance in the clear. If it stayed in the read buffer when TLS
  // starts, it would later be taken for the answer to a log-in command, although it never came
  // through TLS. The attempt has to fail as a TLS error instead.
  options.ClearAfterAcceptance = "230 Logged in.\r\n";
  TlsStubServer server(options);
  Aim(server.Port());
  ftp_.TLSCAFile = certificates_->AuthorityFile();
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdTLSError);
  const auto connections = server.Connections(1);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].Received, "AUTH TLS\r\n");
}

TEST_F(TLSLoginTest, ARefusedCertificateEndsTheAttemptBeforeTheLogIn) {
  const std::string selfSigned = TestCertificates::Fingerprint(certificates_->SelfSigned().Certificate);
  struct TCase {
    const char* Name;
    TestCertificates::TPair Pair;
    std::string CaFile;
    std::string Pin;
    TIdCertificateProblem Problem;
  };
  const TCase cases[] = {
      {"a certificate for another name", certificates_->OtherName(), certificates_->AuthorityFile(), "",
       TIdCertificateProblem::WrongName},
      {"a self-signed certificate without a pin", certificates_->SelfSigned(), "", "",
       TIdCertificateProblem::SelfSigned},
      {"an authority nobody trusts", certificates_->Loopback(), "", "", TIdCertificateProblem::UnknownIssuer},
      {"a pin of another certificate", certificates_->SelfSigned(), "",
       TestCertificates::Fingerprint(certificates_->Loopback().Certificate),
       TIdCertificateProblem::NotPinned},
  };
  // One client runs through all the cases, so a refused attempt must leave it fit for the next.
  // The CA file and the pin are assigned even when empty, or the values of the case before would
  // still apply.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TlsStubServer server(FtpStub(c.Pair, false));
    Aim(server.Port());
    ftp_.TLSCAFile = c.CaFile;
    ftp_.TLSPinnedFingerprint = c.Pin;
    try {
      ftp_.ConnectAndLogin();
      ADD_FAILURE() << "accepted";
    } catch (const EIdTLSCertificateRefused& refusal) {
      EXPECT_EQ(refusal.Fingerprint(), TestCertificates::Fingerprint(c.Pair.Certificate));
      EXPECT_FALSE(refusal.Reason().empty());
      // The kind of problem is checked apart from the text because it is what a caller can branch
      // on; the reason only has to be non-empty here.
      EXPECT_EQ(refusal.Problem(), c.Problem) << refusal.Reason();
    }
    EXPECT_FALSE(ftp_.IsConnected());
    EXPECT_FALSE(ftp_.TLSActive());
    const auto connections = server.Connections(1);
    ASSERT_EQ(connections.size(), 1u);
    // The server saw a completed handshake, so the refusal is the client's own decision about the
    // certificate and not a protocol failure. The next check shows that nothing was sent through
    // the finished TLS connection.
    EXPECT_TRUE(connections[0].Handshaken);
    EXPECT_EQ(connections[0].Received, "AUTH TLS\r\n");
  }
}

TEST_F(TLSLoginTest, AStalledHandshakeEndsByTheReadLimitOrByDisconnect) {
  TlsStubServer server(FtpStub(certificates_->Loopback(), true));
  Aim(server.Port());
  ftp_.ReadTimeout = 300;
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdReadTimeout);
  EXPECT_FALSE(ftp_.IsConnected());

  // Disconnect from the window while the handshake waits: its QUIT cannot go out in the clear.
  ftp_.ReadTimeout = 0;
  TIdAntiFreeze hook;
  hook.IdleTimeOut = 20;
  hook.OnlyWhenIdle = false;
  int calls = 0;
  hook.Pump = [&](bool) {
    // The count runs over the whole attempt, and the hook is in place before connecting, so waits
    // for the greeting and for the answer to AUTH TLS may add to it. The tenth call is meant to
    // fall in the stalled handshake, which has no end of its own.
    if (++calls == 10) {
      try {
        ftp_.QuitSession();
      } catch (const EIdException&) {
        // The window shows a failed disconnect in its error box; the connection is gone all the same.
      }
    }
  };
  // `QuitSession` ran inside this call and took the connection away, so the outer attempt ends as
  // not connected rather than with a timeout.
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdNotConnected);
  EXPECT_FALSE(ftp_.IsConnected());
  const auto connections = server.Connections(2);
  ASSERT_EQ(connections.size(), 2u);
  for (const auto& connection : connections) {
    // A prefix test: AUTH TLS must have gone out in both attempts, which proves that they got as
    // far as the handshake before they ended.
    EXPECT_EQ(connection.Received.rfind("AUTH TLS\r\n", 0), 0u);
    EXPECT_EQ(connection.Received.find("USER"), std::string::npos);
    EXPECT_EQ(connection.Received.find("QUIT"), std::string::npos);
  }
}

TEST_F(TLSLoginTest, AMalformedPinIsRefusedBeforeConnecting) {
  ScriptedServer server;
  server.Start();
  Aim(server.Port());
  // Two bytes where a fingerprint has 32. The pin is checked before the socket is opened, so the
  // server, which has no script at all, must count no connection.
  ftp_.TLSPinnedFingerprint = "12:34";
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdTLSInvalidFingerprint);
  EXPECT_EQ(server.ConnectionsAccepted(), 0);
}

// ---- TLS when the server offers it ----

ScriptedServer& ScriptPlainLogIn(ScriptedServer& server) {
  // The order is the order of the log-in commands that the client sends. The server is returned so
  // that the caller can go on chaining, and it is the same object that was passed in.
  return server.ExpectAndReply("USER user", "331 Password required")
      .ExpectAndReply("PASS secret", "230 Logged in")
      .ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
}

TEST_F(TLSLoginTest, ARefusalIsPutToTheCallerBeforeTheLogInThatThenGoesOnInTheClear) {
  // Both permanent refusals (5xx) and a temporary one (431) lead to the question. Not every 4xx
  // does: 421 ends the attempt, as a later test shows.
  for (const char* refusal : {"500 AUTH not understood", "502 Command not implemented",
                              "534 Request denied for policy reasons", "431 Not now"}) {
    SCOPED_TRACE(refusal);
    ScriptedServer server;
    ScriptPlainLogIn(server.Reply("220 Plain only").ExpectAndReply("AUTH TLS", refusal));
    server.Start();
    Aim(server.Port());
    ftp_.TLSMode = tlsOpportunistic;
    std::vector<std::string> receivedWhenAsked;
    ftp_.OnTLSRefused = [&](TIdFTP* sender, const TIdRFCReply& reply) {
      EXPECT_EQ(sender, &ftp_);
      // Compares the first three characters of the scripted line, such as "534", with the code
      // handed to the handler.
      EXPECT_EQ(std::to_string(reply.NumericCode()), std::string(refusal, 3));
      // Records what the server had received at the moment of asking. Comparing the list with a
      // single "AUTH TLS" later proves two things at once: the handler ran exactly once, and it
      // ran before USER was sent.
      receivedWhenAsked.push_back(server.Received());
    };
    ftp_.ConnectAndLogin();
    EXPECT_TRUE(ftp_.IsConnected());
    EXPECT_FALSE(ftp_.TLSActive());
    EXPECT_EQ(ftp_.TLSProtocolVersion(), "");
    EXPECT_EQ(receivedWhenAsked, std::vector<std::string>({"AUTH TLS\r\n"}));
    ftp_.QuitSession();
    EXPECT_TRUE(server.Completed());
  }

  // No handler: the session goes on in the clear all the same.
  ScriptedServer server;
  ScriptPlainLogIn(server.Reply("220 Plain only").ExpectAndReply("AUTH TLS", "530 Log in first"));
  server.Start();
  Aim(server.Port());
  ftp_.TLSMode = tlsOpportunistic;
  // The handler left from the loop captures locals by reference that no longer exist, so it must
  // be gone before the next attempt. It also sets up the case without a handler.
  ftp_.OnTLSRefused = nullptr;
  ftp_.ConnectAndLogin();
  EXPECT_TRUE(ftp_.IsConnected());
  ftp_.QuitSession();
  EXPECT_TRUE(server.Completed());
}

TEST_F(TLSLoginTest, AHandlerThatRaisesEndsTheAttemptWithNothingOfTheLogInSent) {
  struct EDeclined : std::exception {};
  ScriptedServer server;
  server.Reply("220 Plain only").ExpectAndReply("AUTH TLS", "502 Command not implemented").ExpectClose();
  server.Start();
  Aim(server.Port());
  ftp_.TLSMode = tlsOpportunistic;
  // An exception type from outside the library: it must come out of `ConnectAndLogin` unchanged,
  // while the connection is still closed on the way and the "Disconnected." status is sent.
  ftp_.OnTLSRefused = [](TIdFTP*, const TIdRFCReply&) { throw EDeclined(); };
  EXPECT_THROW(ftp_.ConnectAndLogin(), EDeclined);
  EXPECT_FALSE(ftp_.IsConnected());
  EXPECT_EQ(statuses_.back(), "Disconnected.");
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.Received(), "AUTH TLS\r\n");
}

TEST_F(TLSLoginTest, AReplyThatIsNoRefusalEndsTheAttemptWithoutAQuestion) {
  // 421: the server is going away; the others answer something else than AUTH TLS.
  for (const char* reply : {"421 Too many users, closing", "200 Whatever", "334 ADAT required"}) {
    SCOPED_TRACE(reply);
    ScriptedServer server;
    server.Reply("220 Odd server").ExpectAndReply("AUTH TLS", reply).ExpectClose();
    server.Start();
    Aim(server.Port());
    ftp_.TLSMode = tlsOpportunistic;
    int asked = 0;
    ftp_.OnTLSRefused = [&](TIdFTP*, const TIdRFCReply&) { ++asked; };
    try {
      ftp_.ConnectAndLogin();
      ADD_FAILURE() << "logged in";
    } catch (const EIdProtocolReplyError& error) {
      EXPECT_EQ(std::to_string(error.ReplyCode()), std::string(reply, 3));
    }
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(ftp_.IsConnected());
    EXPECT_TRUE(server.Completed());
    EXPECT_EQ(server.Received(), "AUTH TLS\r\n");
  }
}

TEST_F(TLSLoginTest, ALogInThroughAProxyAsksForNoTLS) {
  ScriptedServer server;
  server.Reply("220 Proxy ready")
      .ExpectAndReply("USER user@127.0.0.1", "331 Password required")
      .ExpectAndReply("PASS secret", "230 Logged in")
      .ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
  server.Start();
  Aim(server.Port());
  ftp_.TLSMode = tlsOpportunistic;
  ftp_.ProxySettings().ProxyType = fpcmUserSite;
  // Without an attempt at TLS there is nothing to refuse, so the question must not come up either.
  ftp_.OnTLSRefused = [](TIdFTP*, const TIdRFCReply&) { ADD_FAILURE() << "asked"; };
  ftp_.ConnectAndLogin();
  EXPECT_FALSE(ftp_.TLSActive());
  ftp_.QuitSession();
  EXPECT_TRUE(server.Completed());
}

TEST_F(TLSLoginTest, AServerThatAgreesGetsTLSAsIfItWereRequired) {
  // A trusted certificate: TLS with its version known.
  {
    TlsStubServer server(FtpStub(certificates_->Loopback(), false));
    Aim(server.Port());
    ftp_.TLSMode = tlsOpportunistic;
    ftp_.TLSCAFile = certificates_->AuthorityFile();
    ftp_.OnTLSRefused = [](TIdFTP*, const TIdRFCReply&) { ADD_FAILURE() << "asked"; };
    ftp_.ConnectAndLogin(false);
    EXPECT_TRUE(ftp_.TLSActive());
    EXPECT_EQ(ftp_.TLSProtocolVersion().rfind("TLSv1.", 0), 0u) << ftp_.TLSProtocolVersion();
    ftp_.QuitSession();
  }
  // A refused certificate never falls back to the clear.
  TlsStubServer server(FtpStub(certificates_->SelfSigned(), false));
  Aim(server.Port());
  ftp_.TLSMode = tlsOpportunistic;
  // The CA file from the block above is still set on the client and is cleared, so that neither an
  // authority nor a pin vouches for the self-signed certificate.
  ftp_.TLSCAFile.clear();
  // The handler set in the block above is still in place, so a question to the caller would also
  // be reported as a failure. The server had agreed to TLS; a bad certificate is not a refusal of
  // AUTH TLS and must not open the way to a log-in in the clear.
  EXPECT_THROW(ftp_.ConnectAndLogin(), EIdTLSCertificateRefused);
  EXPECT_FALSE(ftp_.IsConnected());
  const auto connections = server.Connections(1);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].Received, "AUTH TLS\r\n");
}

}  // namespace
