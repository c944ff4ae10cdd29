// The reconnecting session against a scripted server, for exact sequences: a connection found gone is
// opened again with the directory entered again step by step; a stalled download goes on with REST on a
// new connection while the wait hook runs; an upload the server gives no size for is sent again whole;
// and what is never retried: a refusal, the user's abort (during the transfer and during the pause) and
// the user's own disconnect.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdFTP.h"
#include "IdFTPSession.h"
#include "IdRFCReply.h"
#include "IdSSHException.h"
#include "IdTLSException.h"
#include "MemoryStream.h"
#include "ResilientSession.h"
#include "ScriptedServer.h"
#include "TransferTestSupport.h"

namespace {

using namespace transfer_test;

ScriptedServer& LogIn(ScriptedServer& server) {
  return server.Reply("220 scripted")
      .ExpectAndReply("USER alice", "331 password")
      .ExpectAndReply("PASS secret", "230 in")
      .ExpectAndReply("TYPE I", "200 binary")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
}

// A passive FTP client behind the reconnecting session, every wait of it bounded.
class ReconnectScriptedTest : public ::testing::Test {
 protected:
  void Open(ScriptedServer& server) {
    ftp_.Passive = true;
    ftp_.ReadTimeout = 10000;
    ftp_.DataTimeout = 10000;
    session_.RetryDelayMs = 50;
    session_.OnReconnecting = [this](const std::exception_ptr& cause) { reconnectCauses_.push_back(cause); };
    session_.OnRetrying = [this](int attempt, int attempts, const std::string& name,
                                 const std::exception_ptr&) {
      retries_.push_back(std::to_string(attempt) + " of " + std::to_string(attempts) + ": " + name);
    };
    session_.SetLogin(server.Address(), server.Port(), "alice", "secret");
    session_.ConnectAndLogin(-1);
  }

  Watchdog watchdog_;
  TIdFTP ftp_;
  TIdFTPSession ftpSession_{ftp_};
  TResilientSession session_{ftpSession_};
  std::vector<std::exception_ptr> reconnectCauses_;
  std::vector<std::string> retries_;
};

int ReplyCodeOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EIdProtocolReplyError& reply) {
    return reply.ReplyCode();
  } catch (...) {
    return 0;
  }
}

TEST(ConnectionBreakTest, TellsALostConnectionFromARefusalAndAnAbort) {
  struct Case {
    const char* name;
    std::exception_ptr failure;
    bool isBreak;
  };
  const std::vector<Case> cases = {
      {"421 closing", std::make_exception_ptr(EIdProtocolReplyError(421, "Timeout.")), true},
      {"550 refused", std::make_exception_ptr(EIdProtocolReplyError(550, "No such file.")), false},
      {"426 cut short", std::make_exception_ptr(EIdProtocolReplyError(426, "Connection closed.")), false},
      {"SFTP status", std::make_exception_ptr(EIdSFTPStatusError(4, "Failure")), false},
      {"end of stream", std::make_exception_ptr(EIdConnClosedGracefully()), true},
      {"reset", std::make_exception_ptr(EIdSocketError(10054)), true},
      {"stall limit", std::make_exception_ptr(EIdReadTimeout()), true},
      {"socket gone", std::make_exception_ptr(EIdClosedSocket()), true},
      {"not connected", std::make_exception_ptr(EIdNotConnected()), true},
      {"connect limit", std::make_exception_ptr(EIdConnectTimeout()), true},
      {"connect refused", std::make_exception_ptr(EIdConnectException("refused", 10061)), true},
      {"SSH receive", std::make_exception_ptr(EIdSSHError("Cannot receive from the server")), true},
      {"TLS stream cut", std::make_exception_ptr(EIdTLSError("TLS failure while sending")), true},
      {"abort unanswered", std::make_exception_ptr(EIdAbortNotAnswered()), false},
      {"SSH wait given up", std::make_exception_ptr(EIdSSHInterrupted()), false},
      {"SSH log-in", std::make_exception_ptr(EIdSSHAuthenticationFailed("alice")), false},
      {"SFTP nonsense", std::make_exception_ptr(EIdSFTPProtocolError("a packet")), false},
      {"certificate", std::make_exception_ptr(EIdTLSCertificateRefused("expired", "AA")), false},
      {"endless reply", std::make_exception_ptr(EIdReplyTooLong()), false},
      {"local file", std::make_exception_ptr(EFCreateError("/x", "Permission denied")), false},
      {"foreign", std::make_exception_ptr(std::runtime_error("other")), false},
      {"none", nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TResilientSession::IsConnectionBreak(c.failure), c.isBreak) << c.name;
  }
}

TEST_F(ReconnectScriptedTest, ConnectionFoundGoneIsOpenedAgainInTheSameDirectory) {
  ScriptedServer server;
  LogIn(server).ExpectAndReply("CWD /pub", "421 Service not available, closing control connection.");
  server.CloseControl().NextConnection();
  LogIn(server).ExpectAndReply("CWD /pub", "250 ok").ExpectAndReply("CWD sub", "250 ok");
  server.CloseControl().NextConnection();
  // The directory is entered again the way the user went: "sub" may be a link.
  LogIn(server).ExpectAndReply("CWD /pub", "250 ok").ExpectAndReply("CWD sub", "250 ok");
  ScriptStart(server, DataMode::Passive, "LIST", "150 listing");
  SendDataBytes(server, "-rw-r--r-- 1 u g 5 Jan 1 2024 a.txt\r\n");
  server.CloseData().Reply("226 done").Expect("QUIT");
  server.Start();
  Open(server);

  session_.ChangeRemoteDir("/pub");
  session_.ChangeRemoteDir("sub");
  TStrings listing;
  session_.ListDirectory(&listing, "", true);
  session_.QuitSession();

  EXPECT_EQ(listing, TStrings{"-rw-r--r-- 1 u g 5 Jan 1 2024 a.txt"});
  ASSERT_EQ(reconnectCauses_.size(), 2u);
  EXPECT_EQ(ReplyCodeOf(reconnectCauses_[0]), 421);
  EXPECT_TRUE(TResilientSession::IsConnectionBreak(reconnectCauses_[1]));
  EXPECT_TRUE(retries_.empty());
  EXPECT_TRUE(server.Completed());
}

TEST_F(ReconnectScriptedTest, StalledDownloadGoesOnFromWhatArrivedOnANewConnection) {
  const std::string data = Pattern(8000);
  ScriptedServer server;
  LogIn(server);
  ScriptStart(server, DataMode::Passive, "RETR f.bin", "150 here");
  SendDataBytes(server, data.substr(0, 3000));
  // Silent from here on: the client gives up at its stall limit and comes back.
  server.NextConnection(30000);
  LogIn(server).ExpectAndReply("REST 1", "350 ok").ExpectAndReply("REST 0", "350 ok");
  ScriptStart(server, DataMode::Passive, "RETR f.bin", "150 here", true, "REST 3000");
  SendDataBytes(server, data.substr(3000));
  server.CloseData().Reply("226 done").Expect("QUIT");
  server.Start();
  // The window's case: the wait hook runs during every wait, the stall limit still ends the silence.
  TIdAntiFreeze hook;
  hook.OnlyWhenIdle = false;
  int pumps = 0;
  hook.Pump = [&pumps](bool) { ++pumps; };
  ftp_.RecvBufferSize = 1000;
  Open(server);
  ftp_.DataTimeout = 2000;
  EventLog log;
  log.WatchWork(session_);

  TMemoryStream destination;
  session_.RetrieveToStream("f.bin", destination, false);
  session_.RaiseIfTransferCutShort();
  session_.QuitSession();

  EXPECT_EQ(destination.View(), data);
  EXPECT_EQ(retries_, std::vector<std::string>{"1 of 2: f.bin"});
  ASSERT_EQ(reconnectCauses_.size(), 1u);
  EXPECT_THROW(std::rethrow_exception(reconnectCauses_[0]), EIdReadTimeout);
  // One report per try, the second going on from the first's 3000 bytes up to the whole.
  EXPECT_TRUE(log.Balanced());
  const std::vector<int64_t> counts = log.Counts(wmRead);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), 8000);
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "begin read 0"), 2);
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(server.Completed());
}

TEST_F(ReconnectScriptedTest, UploadWithoutASizeFromTheServerIsSentAgainWhole) {
  const std::string data = Pattern(300000);
  ScriptedServer server;
  // The whole upload goes into the socket buffers, and the server never answers it.
  LogIn(server).ExpectPasv().ExpectAndReply("STOR f.bin", "150 go").AcceptData().NextConnection(30000);
  LogIn(server).ExpectAndReply("SIZE f.bin", "550 Could not get file size.");
  server.ExpectPasv().ExpectAndReply("STOR f.bin", "150 go").AcceptData().ReceiveData().Reply("226 done");
  server.Expect("QUIT");
  server.Start();
  Open(server);
  ftp_.ReadTimeout = 1000;

  TMemoryStream source;
  source.Write(data.data(), static_cast<int64_t>(data.size()));
  source.SetPosition(0);
  session_.StoreFromStream(source, "f.bin", false);
  session_.QuitSession();

  EXPECT_EQ(retries_, std::vector<std::string>{"1 of 2: f.bin"});
  ASSERT_EQ(server.DataConnectionCount(), 2u);
  EXPECT_EQ(server.DataReceived(1), data);
  EXPECT_TRUE(server.Completed());
}

TEST_F(ReconnectScriptedTest, RefusedDownloadIsNeverTriedAgain) {
  ScriptedServer server;
  LogIn(server);
  ScriptStart(server, DataMode::Passive, "RETR missing.bin", "550 No such file.", false);
  server.AcceptData().ReceiveData().Expect("QUIT");
  server.Start();
  Open(server);

  TMemoryStream destination;
  try {
    session_.RetrieveToStream("missing.bin", destination, false);
    ADD_FAILURE() << "a refused download returned";
  } catch (const EIdProtocolReplyError& refusal) {
    EXPECT_EQ(refusal.ReplyCode(), 550);
  }
  session_.QuitSession();

  EXPECT_TRUE(retries_.empty());
  EXPECT_TRUE(reconnectCauses_.empty());
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

TEST_F(ReconnectScriptedTest, TransferTheUserStoppedIsNeverTriedAgain) {
  const std::string data = Pattern(50000);
  ScriptedServer server;
  LogIn(server);
  ScriptStart(server, DataMode::Passive, "RETR f.bin", "150 here");
  SendDataBytes(server, data);
  server.PeerMayClose().CloseData().Expect("ABOR").Reply("426 aborted").Reply("226 ABOR ok").Expect("QUIT");
  server.Start();
  ftp_.RecvBufferSize = 1000;
  Open(server);
  session_.Reporter().OnWork = [this](TIdComponent*, TWorkMode, int64_t) { session_.AbortTransfer(); };

  TMemoryStream destination;
  try {
    session_.RetrieveToStream("f.bin", destination, false);
  } catch (const EIdException&) {
    // However the stopped transfer ends, it ends here.
  }
  session_.QuitSession();

  EXPECT_TRUE(retries_.empty());
  EXPECT_TRUE(reconnectCauses_.empty());
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

// What the user may do from the window while a broken download waits for its retry.
enum class UserAction { Abort, Disconnect, CloseWindow };

void Act(TResilientSession& session, UserAction action) {
  switch (action) {
    case UserAction::Abort:
      return session.AbortTransfer();
    case UserAction::Disconnect:
      return session.QuitSession();
    case UserAction::CloseWindow:
      return session.DropConnection();
  }
}

TEST_F(ReconnectScriptedTest, AbortOrDisconnectDuringThePauseEndsTheTransfer) {
  for (const UserAction action : {UserAction::Abort, UserAction::Disconnect, UserAction::CloseWindow}) {
    SCOPED_TRACE(static_cast<int>(action));
    ScriptedServer server;
    LogIn(server);
    ScriptStart(server, DataMode::Passive, "RETR f.bin", "150 here");
    SendDataBytes(server, Pattern(3000));
    server.CloseData().CloseControl();
    server.Start();
    retries_.clear();
    Open(server);
    // A pause the user must cut short: without it the test would reconnect after ten seconds.
    session_.RetryDelayMs = 10000;
    TIdAntiFreeze hook;
    hook.Pump = [this, action](bool) {
      if (!retries_.empty()) {
        Act(session_, action);
      }
    };

    TMemoryStream destination;
    EXPECT_THROW(session_.RetrieveToStream("f.bin", destination, false), EIdConnClosedGracefully);

    EXPECT_EQ(retries_.size(), 1u);
    EXPECT_TRUE(reconnectCauses_.empty());
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    EXPECT_EQ(destination.Size(), 3000);
    EXPECT_EQ(session_.IsConnected(), action == UserAction::Abort);
  }
}

// The wait hook runs while the session is being opened again; a disconnect there frees the connection
// under the waiting reconnect, which must neither touch it afterwards nor open the session behind the
// user's back.
TEST_F(ReconnectScriptedTest, DisconnectWhileTheSessionIsOpenedAgainKeepsItClosed) {
  ScriptedServer server;
  LogIn(server);
  ScriptStart(server, DataMode::Passive, "RETR f.bin", "150 here");
  SendDataBytes(server, Pattern(3000));
  server.CloseData().CloseControl().NextConnection().Stall(2000).Reply("220 late").PeerMayClose();
  server.Start();
  Open(server);
  TIdAntiFreeze hook;
  hook.OnlyWhenIdle = false;
  bool disconnected = false;
  // The disconnect waits until the server has taken the new connection, so that the count below
  // does not depend on how soon the server's thread was scheduled.
  hook.Pump = [this, &server, &disconnected](bool) {
    if (!reconnectCauses_.empty() && server.ConnectionsAccepted() == 2 && !disconnected) {
      disconnected = true;
      session_.QuitSession();
    }
  };

  TMemoryStream destination;
  EXPECT_THROW(session_.RetrieveToStream("f.bin", destination, false), EIdException);

  EXPECT_FALSE(session_.IsConnected());
  EXPECT_EQ(reconnectCauses_.size(), 1u);
  EXPECT_EQ(retries_.size(), 1u);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
  EXPECT_THROW(session_.ReadRemoteDir(), EIdException);
  EXPECT_EQ(server.ConnectionsAccepted(), 2);
}

TEST(ReconnectUserDisconnectTest, TheUsersOwnDisconnectIsNeverUndone) {
  const Watchdog watchdog;
  for (const bool polite : {true, false}) {
    SCOPED_TRACE(polite ? "QuitSession" : "DropConnection");
    ScriptedServer server;
    LogIn(server);
    if (polite) {
      server.Expect("QUIT");
    }
    server.Start();
    TIdFTP ftp;
    ftp.ReadTimeout = 10000;
    TIdFTPSession ftpSession(ftp);
    TResilientSession session(ftpSession);
    int reconnects = 0;
    session.OnReconnecting = [&reconnects](const std::exception_ptr&) { ++reconnects; };
    session.SetLogin(server.Address(), server.Port(), "alice", "secret");
    session.ConnectAndLogin(-1);

    if (polite) {
      session.QuitSession();
    } else {
      session.DropConnection();
    }

    EXPECT_FALSE(session.IsConnected());
    EXPECT_THROW(session.ChangeRemoteDir("/pub"), EIdException);
    EXPECT_EQ(reconnects, 0);
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
    EXPECT_TRUE(server.Completed());
  }
}

}  // namespace
