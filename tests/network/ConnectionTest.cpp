// The control connection against a scripted loopback peer: reading lines, the peer's close, closing,
// writing, the intercept and the trace, and window handlers that close the connection mid-call.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdIntercept.h"
#include "IdLogDebug.h"
#include "IdTCPClient.h"
#include "ScriptedServer.h"

namespace {

using std::chrono::steady_clock;

// Records what the connection hands its intercept, and may rewrite blocks on their way.
class RecordingIntercept : public TIdConnectionIntercept {
 public:
  // Connect and Disconnect only leave a mark, so a test can check that they came and in which
  // order.
  void Connect(TIdTCPConnection&) override { events.push_back("connect"); }
  void Disconnect() override { events.push_back("disconnect"); }
  // The block is copied before the rewrite hook runs, so received holds the bytes as they came
  // from the wire, not what the connection goes on to read.
  void Receive(TMemoryStream& block) override {
    EXPECT_EQ(block.Position(), 0);
    received.push_back(block.ToString());
    if (rewriteReceived) {
      rewriteReceived(block);
    }
  }
  // The same order as in Receive: sent holds what the connection wanted to send, while the peer
  // gets whatever the hook leaves in the block.
  void Send(TMemoryStream& block) override {
    EXPECT_EQ(block.Position(), 0);
    sent.push_back(block.ToString());
    if (rewriteSent) {
      rewriteSent(block);
    }
  }

  std::vector<std::string> events;
  std::vector<std::string> received;
  std::vector<std::string> sent;
  std::function<void(TMemoryStream&)> rewriteReceived;
  std::function<void(TMemoryStream&)> rewriteSent;
};

// Emptying the block first keeps the tail of a longer original from surviving behind a shorter
// replacement.
void Replace(TMemoryStream& block, const std::string& bytes) {
  block.SetSize(0);
  block.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}

class ConnectionTest : public ::testing::Test {
 protected:
  // Status texts and the disconnect count are kept apart, so a test can tell a status report from
  // the OnDisconnected notification. A test that sets its own OnStatus gets no more entries in
  // events.
  ConnectionTest() {
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { events.push_back(text); };
    client.OnDisconnected = [this](TIdComponent* sender) {
      EXPECT_EQ(sender, &client);
      ++disconnects;
    };
    // Every read in these tests is bounded, so that a read that should not wait fails instead of hanging.
    client.ReadTimeout = 10000;
  }

  // Starts the script, opens the client on it and forgets the opening's status texts.
  void Open() {
    // Script steps are queued before this call, and an intercept that should see the connect is
    // set before it too.
    server.Start();
    client.Host = server.Address();
    client.Port = server.Port();
    client.OpenConnection();
    events.clear();
  }

  // Declared before the client and therefore destroyed after it, so the peer is still there when
  // the client goes.
  ScriptedServer server;
  TIdTCPClient client;
  std::vector<std::string> events;
  int disconnects = 0;
};

// ---- Lines ----

struct LineLimitCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  std::string payload;
  std::optional<size_t> lineLength;  // none: the line is too long
};

// Prints the name alone, since the payloads run to more than 16000 characters.
std::ostream& operator<<(std::ostream& out, const LineLimitCase& c) {
  return out << c.name;
}

// ConnectionTest already is a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class LineLimitTest : public ConnectionTest, public ::testing::WithParamInterface<LineLimitCase> {};

TEST_P(LineLimitTest, TheLimitCountsTheCarriageReturn) {
  const LineLimitCase& c = GetParam();
  server.Send(c.payload);
  Open();
  // The payload lengths in the table are built around this default.
  ASSERT_EQ(client.MaxLineLength, 16384);
  if (c.lineLength) {
    EXPECT_EQ(client.ReadLine(), std::string(*c.lineLength, 'x'));
    return;
  }
  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdReadLnMaxLineLengthExceeded& e) {
    EXPECT_STREQ(e.what(), "Max line length exceeded.");
  }
  // Nothing was taken: the buffer still starts with the line.
  TIdManagedBuffer& pending = client.PendingInput();
  // The read gives up only once more than the limit is buffered without a line end inside it.
  ASSERT_GT(pending.Size(), 16384);
  // The payload may arrive in several blocks, and the read can raise before the last one is in.
  // Only as much of the payload as was received is compared.
  EXPECT_EQ(std::string(pending.PendingData(), static_cast<size_t>(pending.Size())),
            c.payload.substr(0, static_cast<size_t>(pending.Size())));
}

// The LF is not counted but the CR is. 16383 characters and a CR make 16384, just within the
// limit. 16384 characters with a bare LF fit as well, while the same number with a CR makes 16385
// and is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineLimitTest,
    ::testing::Values(LineLimitCase{"Chars16383WithCrLf", std::string(16383, 'x') + "\r\n", 16383},
                      LineLimitCase{"Chars16384WithBareLf", std::string(16384, 'x') + "\n", 16384},
                      LineLimitCase{"Chars16384WithCrLf", std::string(16384, 'x') + "\r\n", std::nullopt},
                      // The peer sends nothing more: the read must give up at once, not wait for an LF.
                      LineLimitCase{"Bytes16385WithoutLf", std::string(16385, 'x'), std::nullopt}),
    [](const ::testing::TestParamInfo<LineLimitCase>& param) { return param.param.name; });

// With a limit of 10 the 16 letters come out as "abcdefghij" and "klmnop", and the line end after
// the second piece is consumed as usual. In the second part 16384 characters and a CR make 16385,
// one over the limit, so the cut falls right before the CR LF, which then reads as an empty line
// of its own.
TEST_F(ConnectionTest, SplitCutsAtTheLimitAndLeavesTheRestForTheNextLine) {
  server.Send("abcdefghijklmnop\r\nq\r\n").Send(std::string(16384, 'y') + "\r\n");
  Open();
  client.MaxLineAction = maSplit;
  client.MaxLineLength = 10;
  EXPECT_EQ(client.ReadLine(), "abcdefghij");
  EXPECT_EQ(client.ReadLine(), "klmnop");
  EXPECT_EQ(client.ReadLine(), "q");
  client.MaxLineLength = 16384;
  EXPECT_EQ(client.ReadLine(), std::string(16384, 'y'));
  EXPECT_EQ(client.ReadLine(), "") << "the CR LF left over after the cut";
}

TEST_F(ConnectionTest, NoLimitReadsALongLineArrivingInManyBlocks) {
  server.Send(std::string(40000, 'z') + "\r\nnext\r\n");
  Open();
  // 0 switches the limit off; with the default this line would raise.
  client.MaxLineLength = 0;
  // In blocks of 1024 bytes the LF, byte 40002 of the stream, arrives with the 40th block at the
  // earliest, so the search for it has to carry on across blocks.
  client.RecvBufferSize = 1024;
  EXPECT_EQ(client.ReadLine(), std::string(40000, 'z'));
  EXPECT_EQ(client.ReadLine(), "next");
}

TEST_F(ConnectionTest, LineEndsAndSeveralLinesPerBlock) {
  // Only the one CR directly before the LF belongs to the line end: "three" keeps its first CR,
  // and the CR inside "four\rfive" ends nothing. The gate holds the script until all six lines are
  // read, so the peer's end cannot help a read to finish.
  server.Send("one\r\ntwo\nthree\r\r\nfour\rfive\r\n")
      .SendSplit({"ab", "cd\r", "\nef\r\n"}, 50)
      .WaitGate("all read");
  Open();
  // The whole first block is there after the first read; the others must not wait for more.
  EXPECT_EQ(client.ReadLine(), "one");
  EXPECT_EQ(client.ReadLine(), "two");
  EXPECT_EQ(client.ReadLine(), "three\r");
  EXPECT_EQ(client.ReadLine(), "four\rfive");
  // An LF in a later block than the start of its line, and a CR LF split across blocks.
  EXPECT_EQ(client.ReadLine(), "abcd");
  EXPECT_EQ(client.ReadLine(), "ef");
  server.OpenGate("all read");
  EXPECT_TRUE(server.Completed());
}

// The count includes the line end: "de" and LF make 3, "fg" and CR LF add 4, so the totals are 3
// and 7. The first line is read before the report opens and is missing from both.
TEST_F(ConnectionTest, LinesTakenDuringAReadReportCountAsReadWork) {
  server.Send("abc\r\nde\nfg\r\n");
  Open();
  std::vector<int64_t> counts;
  client.OnWork = [&](TIdComponent*, TWorkMode mode, int64_t count) {
    EXPECT_EQ(mode, wmRead);
    counts.push_back(count);
  };
  EXPECT_EQ(client.ReadLine(), "abc");  // no report open: not counted
  client.BeginWorkReport(wmRead, 0);
  EXPECT_EQ(client.ReadLine(), "de");
  EXPECT_EQ(client.ReadLine(), "fg");
  client.EndWorkReport(wmRead);
  EXPECT_EQ(counts, (std::vector<int64_t>{3, 7}));
}

TEST_F(ConnectionTest, ReadTimeoutKeepsTheConnectionAndWhatWasBuffered) {
  // The rest of the line is held back until the first read has timed out.
  server.Send("par").WaitGate("timed out").Send("tial\r\n");
  Open();
  client.ReadTimeout = 300;
  const auto start = steady_clock::now();
  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdReadTimeout& e) {
    EXPECT_STREQ(e.what(), "Read Timeout");
  }
  // The bound lies below the fixture's 10 seconds, so passing it shows that the shorter timeout
  // set here took effect.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_TRUE(client.IsConnected());
  // "par" stays in the buffer, and the next read joins it with "tial". Had the timeout dropped it,
  // that read would return "tial".
  EXPECT_EQ(client.PendingInput().Size(), 3);

  server.OpenGate("timed out");
  client.ReadTimeout = 10000;
  EXPECT_EQ(client.ReadLine(), "partial");
  // A timeout is no disconnect: neither a status text nor a closed connection may result from it.
  EXPECT_TRUE(events.empty());
}

// ---- The peer's close ----

TEST_F(ConnectionTest, PeerCloseDeliversCompleteLinesThenThePartialOneAsEmpty) {
  server.Send("first\r\nsecond\r\npart").CloseControl();
  Open();
  EXPECT_EQ(client.ReadLine(), "first");
  EXPECT_EQ(client.ReadLine(), "second");
  // The two complete lines are served without the close being reported. It is reported once a read
  // needs more than the buffer holds.
  EXPECT_EQ(disconnects, 0);
  // The read that meets the close returns an empty string instead of raising, because "part" was
  // still buffered. The exception comes with the next read, so a caller cannot tell this empty
  // result from an empty line until then.
  EXPECT_EQ(client.ReadLine(), "") << "the unterminated line is not returned";
  EXPECT_EQ(events, std::vector<std::string>{"Disconnected."});
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(client.IsConnected());

  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& e) {
    EXPECT_STREQ(e.what(), "Connection Closed Gracefully.");
  }
  EXPECT_EQ(events, std::vector<std::string>{"Disconnected."}) << "reported once";
  EXPECT_EQ(disconnects, 1);
}

TEST_F(ConnectionTest, LinesBufferedWhenTheCloseIsNoticedAreStillRead) {
  server.Send("first\r\nsecond\r\n").CloseControl();
  Open();
  // Receive until the close shows; nothing raises while the lines wait in the buffer.
  for (int i = 0; i < 100 && client.FillInputBuffer(false, 5000, false) > 0; ++i) {
  }
  // Not connected and still readable: the state of the socket and the content of the buffer are
  // separate, and ReadLine serves complete lines before it looks at the connection.
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(client.ReadLine(), "first");
  EXPECT_EQ(client.ReadLine(), "second");
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  EXPECT_EQ(disconnects, 1);
}

TEST_F(ConnectionTest, PeerCloseWithNothingBufferedRaisesAtOnce) {
  server.CloseControl();
  Open();
  // Unlike the case with a partial line, no empty result comes first, since nothing was buffered.
  EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
  EXPECT_EQ(events, std::vector<std::string>{"Disconnected."});
  EXPECT_EQ(disconnects, 1);
  EXPECT_NE(client.IOHandler(), nullptr) << "a close by the peer keeps the handler";

  // Writing after the noticed close raises before anything reaches the intercept.
  RecordingIntercept intercept;
  client.SetIntercept(&intercept);
  EXPECT_THROW(client.WriteLine("NOOP"), EIdConnClosedGracefully);
  // The connection check has to come before the intercept is called, or a trace would show a line
  // that was never sent.
  EXPECT_TRUE(intercept.sent.empty());
  client.SetIntercept(nullptr);
}

TEST_F(ConnectionTest, ResetByThePeerFailsAReadWithTheSocketError) {
  // As below: a reset that beats the connect's completion check would fail the open itself.
  server.WaitGate("opened").ResetControl();
  Open();
  server.OpenGate("opened");
  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdSocketError& e) {
    // 10054 is the Winsock code for a connection reset by the peer. It arrives as a socket error
    // and not as a graceful close.
    EXPECT_EQ(e.SocketErrorCode(), 10054);
  }
}

TEST_F(ConnectionTest, ASendFailingAfterAResetDropsTheSocket) {
  // The reset waits for the open to finish: a reset that beats the connect's completion check would
  // fail the open itself.
  server.WaitGate("opened").ResetControl();
  Open();
  server.OpenGate("opened");
  // The script has to be through with the reset before the writes start, otherwise they would only
  // race it.
  ASSERT_TRUE(server.WaitDone(10000));
  int code = 0;
  // A send can still succeed locally before the reset is noticed, so the write is repeated, up to
  // 50 times with 20 ms between attempts, until one fails.
  for (int attempt = 0; attempt < 50 && code == 0; ++attempt) {
    try {
      client.WriteLine("NOOP");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } catch (const EIdSocketError& e) {
      code = e.SocketErrorCode();
    }
  }
  // Either code can turn up, depending on how the stack reports the dead connection: 10054 for the
  // reset, 10058 for a send after shutdown.
  EXPECT_TRUE(code == 10054 || code == 10058) << code;
  EXPECT_FALSE(client.IsConnected()) << "the socket is closed before the raise";
  // A socket dropped after a failed send counts as closed by the other side, so the exception
  // differs from the EIdNotConnected that follows a CloseConnection.
  EXPECT_THROW(client.WriteLine("NOOP"), EIdConnClosedGracefully);
}

// ---- Closing ----

TEST_F(ConnectionTest, CloseOnANeverOpenedConnectionStillReportsAndNotifies) {
  // Closing does not ask whether there was a connection: both status texts and the notification
  // come regardless, so handlers must cope with a close that had no open.
  client.CloseConnection();
  EXPECT_EQ(events, (std::vector<std::string>{"Disconnecting.", "Disconnected."}));
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(client.IsConnected());
  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdNotConnected& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }
  EXPECT_THROW(client.WriteLine("NOOP"), EIdNotConnected);
  // Empty text sends nothing and checks nothing.
  EXPECT_NO_THROW(client.WriteText(""));
  // A null pointer counts as nothing to send, whatever the length says, and the missing connection
  // is not even looked at.
  EXPECT_NO_THROW(client.WriteBytes(nullptr, 5));
}

TEST_F(ConnectionTest, AfterCloseBufferedLinesAreReadThenNotConnected) {
  server.Send("a\r\nb\r\n");
  Open();
  // Reading "a" also brings "b" into the buffer, as both lines were sent in one piece. That is
  // what leaves a line to read after the close.
  EXPECT_EQ(client.ReadLine(), "a");
  client.CloseConnection();
  EXPECT_EQ(events, (std::vector<std::string>{"Disconnecting.", "Disconnected."}));
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(client.IOHandler(), nullptr) << "the owned handler is freed";
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.ReadLine(), "b");
  // Closed from this side, the connection raises EIdNotConnected; after a close by the peer it
  // would be EIdConnClosedGracefully.
  EXPECT_THROW(client.ReadLine(), EIdNotConnected);
  EXPECT_THROW(client.WriteLine("NOOP"), EIdNotConnected);
}

// ---- Writing and the intercept ----

TEST_F(ConnectionTest, OneLineIsOneBlockAndTheInterceptDecidesWhatCrossesTheWire) {
  server.Expect("QUIT").Expect("NOOP").Send("250 ok\r\n").Expect("END");
  RecordingIntercept intercept;
  // Set before the connection opens, so that the intercept gets its Connect call.
  client.SetIntercept(&intercept);
  Open();
  EXPECT_EQ(intercept.events, std::vector<std::string>{"connect"});

  client.WriteLine("QUIT");
  ASSERT_EQ(intercept.sent, std::vector<std::string>{"QUIT\r\n"});

  // The peer waits for NOOP, so the HELP written below satisfies the script only because the hook
  // swaps the bytes before they are sent.
  intercept.rewriteSent = [](TMemoryStream& block) { Replace(block, "NOOP\r\n"); };
  // Turns one received line into two. The line search must therefore run on the rewritten block,
  // giving "2" and "50 ok".
  intercept.rewriteReceived = [](TMemoryStream& block) { Replace(block, "2\r\n50 ok\r\n"); };
  client.WriteLine("HELP");
  EXPECT_EQ(client.ReadLine(), "2") << "the connection reads what the receive hook left";
  EXPECT_EQ(client.ReadLine(), "50 ok");
  EXPECT_EQ(intercept.received, std::vector<std::string>{"250 ok\r\n"});

  intercept.rewriteSent = nullptr;
  // WriteText adds no line end, so the two pieces only form the line END on the wire, where the
  // peer joins them again.
  client.WriteText("EN");
  client.WriteText("D\r\n");
  EXPECT_TRUE(server.Completed());
  EXPECT_EQ(server.Received(), "QUIT\r\nNOOP\r\nEND\r\n");
  client.SetIntercept(nullptr);
}

TEST_F(ConnectionTest, TheTraceShowsTheSessionButNotThePassword) {
  server.Reply("220 ready").Expect("USER x").Expect("PASS secret").Expect("NOOP");
  std::vector<std::string> log;
  TIdLogDebug trace;
  trace.Active = true;
  // Without times the trace lines are the same in every run and can be compared as a whole.
  trace.LogTime = false;
  trace.Sink = [&](const std::string& line) { log.push_back(line); };
  client.SetIntercept(&trace);
  // Writes to the same list as the trace, so the expected order covers both. It takes the place of
  // the fixture's handler.
  client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) {
    log.push_back("status " + text);
  };
  // The steps of Open are spelled out here because the statuses of the opening belong to the
  // expected log.
  client.Host = server.Address();
  client.Port = server.Port();
  server.Start();
  client.OpenConnection();

  EXPECT_EQ(client.ReadLine(), "220 ready");
  client.WriteLine("USER x");
  client.WriteLine("PASS secret");
  // An inactive trace still passes data through: the NOOP reaches the peer but is missing from the
  // log. Waiting for the script to complete makes sure that it went out before the trace is
  // switched on again.
  trace.Active = false;
  client.WriteLine("NOOP");
  EXPECT_TRUE(server.Completed());
  trace.Active = true;
  client.CloseConnection();

  // The intercept hears of the connect and the disconnect before the matching status handler does,
  // so each "Stat" line comes directly before its "status" line. The password is cut from the
  // trace only; the peer's bytes below still hold it.
  const std::vector<std::string> expected = {
      "status Connecting to 127.0.0.1.", "Stat Connected.",    "status Connected.",
      "Recv : 220 ready<EOL>",           "Sent : USER x<EOL>", "Sent : PASS <EOL>",
      "status Disconnecting.",           "Stat Disconnected.", "status Disconnected."};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(server.Received(), "USER x\r\nPASS secret\r\nNOOP\r\n");
  client.SetIntercept(nullptr);
}

TEST_F(ConnectionTest, ADestroyedInterceptIsForgotten) {
  server.Expect("NOOP");
  // On the heap so that it can be destroyed while the client still points to it. Without the
  // automatic reset to null, the write below would call into a dead object.
  auto intercept = std::make_unique<RecordingIntercept>();
  client.SetIntercept(intercept.get());
  Open();
  intercept.reset();
  EXPECT_EQ(client.Intercept(), nullptr);
  client.WriteLine("NOOP");
  EXPECT_TRUE(server.Completed());
}

// ---- Window handlers run by the wait hook ----

class ReentryTest : public ConnectionTest {
 protected:
  // A hook like the window's: every 20 ms, also when not idle.
  void InstallHook(std::function<void(int call)> action) {
    // Created only when a test asks for it, after Open, so no pump call falls into the opening and
    // the counts start with the call under test.
    hook.emplace();
    hook->IdleTimeOut = 20;
    hook->OnlyWhenIdle = false;
    // The counter goes up before the action runs, so the first call is number 1. The stored action
    // refers to the test object and runs inside the client's own calls.
    hook->Pump = [this, action = std::move(action)](bool) { action(++pumpCalls); };
  }

  // Destroyed before the inherited client and server, so no pump call can reach them while they
  // are being torn down.
  std::optional<TIdAntiFreeze> hook;
  int pumpCalls = 0;
};

TEST_F(ReentryTest, AHandlerClosingTheConnectionEndsAWaitingRead) {
  server.Send("par");  // a partial line, so the read has something of its own buffered
  Open();
  // The close happens inside the ReadLine below, while it waits. When the handler returns, the
  // read finds its IOHandler freed and must not touch it again.
  InstallHook([this](int call) {
    if (call == 3) {
      client.CloseConnection();
    }
  });
  try {
    client.ReadLine();
    FAIL() << "no exception";
  } catch (const EIdNotConnected& e) {
    EXPECT_STREQ(e.what(), "Not Connected");
  }
  // The read ends right after the closing call. A fourth call would mean that it went on waiting
  // on a closed connection.
  EXPECT_EQ(pumpCalls, 3);
  EXPECT_EQ(client.IOHandler(), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"Disconnecting.", "Disconnected."}));
  // The close made by the handler is the only one reported; the read that it interrupts adds no
  // second notification.
  EXPECT_EQ(disconnects, 1);
  EXPECT_THROW(client.ReadLine(), EIdNotConnected);
}

TEST_F(ReentryTest, AHandlerClosingTheConnectionAfterASendLeavesItClosed) {
  server.Expect("NOOP");
  Open();
  InstallHook([this](int call) {
    if (call == 1) {
      client.CloseConnection();
    }
  });
  // Does not raise although the connection is closed when it returns: the line had gone out before
  // the hook ran, as the completed script confirms. The caller learns of the close with the next
  // write.
  client.WriteLine("NOOP");
  EXPECT_EQ(pumpCalls, 1);
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(server.Completed());
  EXPECT_THROW(client.WriteLine("NOOP"), EIdNotConnected);
}

TEST_F(ReentryTest, TheHookRunsWhileAReadWaitsAndTheLineStillArrives) {
  server.WaitGate("pumped").Reply("220 late");
  Open();
  // The reply waits for the gate, and the gate is opened by the hook's second call. If the hook
  // did not run during the wait, the read would end in its timeout.
  InstallHook([this](int call) {
    if (call == 2) {
      server.OpenGate("pumped");
    }
  });
  EXPECT_EQ(client.ReadLine(), "220 late");
  // Not an exact number, because the hook may run again before the reply arrives.
  EXPECT_GE(pumpCalls, 2);
  EXPECT_TRUE(client.IsConnected());
}

}  // namespace
