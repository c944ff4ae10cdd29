// The byte-stream half of a connection: counted reads, reads until the peer closes and stream writes,
// with the work events they fire and what they leave in the destination on every way out. The peer
// is a scripted server on the control connection; the client uses the window's buffer sizes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FileStream.h"
#include "IdException.h"
#include "IdStack.h"
#include "IdTCPClient.h"
#include "MemoryStream.h"
#include "ScriptedServer.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::EventLog;
using transfer_test::Pattern;
using Events = std::vector<std::string>;

// Runs a TIdTCPClient against a scripted peer and compares what the stream holds, which work
// events fired and how the call ended. Each script is queued before the peer starts, and handlers
// are set before the client connects. Tests that loop over cases use a peer and a client of their
// own for each case, since every connection ends with a close. This helper reads a stream whole
// from its start and so moves its position, which is why a test that cares about the position
// checks it first.
std::string Contents(TStream& stream) {
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), stream.Size());
  return bytes;
}

// Sends bytes on the control connection exactly as given (no placeholders).
void SendBytes(ScriptedServer& server, const std::string& bytes) {
  // The first call hands over the bytes and returns true; the second returns false, which ends the
  // sending. The lambda keeps its own copy of the bytes, so the caller's string need not outlive
  // this call.
  server.SendGenerated([bytes, sent = false](std::string& chunk) mutable {
    chunk = bytes;
    return !std::exchange(sent, true);
  });
}

class StreamTransferTest : public ::testing::Test {
 protected:
  StreamTransferTest() {
    client.RecvBufferSize = 1024;
    client.SendBufferSize = 8092;
    log.WatchWork(client);
  }

  // Every begin must have its end, also in the tests where the transfer throws. Tests that use
  // only their own peers leave this log empty.
  void TearDown() override { EXPECT_TRUE(log.Balanced()); }

  // Starts the server, so the script steps have to be queued before this is called.
  void Connect() {
    server.Start();
    client.Host = server.Address();
    client.Port = server.Port();
    client.OpenConnection();
  }

  transfer_test::Watchdog watchdog;
  ScriptedServer server;
  EventLog log;
  TIdTCPClient client;
};

// The total is unknown until the peer closes, hence "begin read 0". Of 2500 bytes, two blocks are
// reported up to 2048; the last 452 reach the stream without an event.
TEST_F(StreamTransferTest, ReadUntilCloseReportsEveryFullBlockOnly) {
  struct Case {
    size_t size;
    Events work;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {1023, {}},
      {1024, {"work read 1024"}},
      {2500, {"work read 1024", "work read 2048"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScriptedServer peer;
    const std::string data = Pattern(c.size);
    SendBytes(peer, data);
    peer.CloseControl();
    peer.Start();
    TIdTCPClient reader;
    reader.RecvBufferSize = 1024;
    EventLog events;
    events.WatchWork(reader);
    reader.Host = peer.Address();
    reader.Port = peer.Port();
    reader.OpenConnection();

    TMemoryStream stream;
    reader.ReadIntoStream(stream, -1, true);

    Events expected = {"begin read 0"};
    expected.insert(expected.end(), c.work.begin(), c.work.end());
    expected.push_back("end read");
    EXPECT_EQ(events.events, expected);
    EXPECT_TRUE(events.Balanced());
    EXPECT_TRUE(Contents(stream) == data);
    EXPECT_FALSE(reader.IsConnected());
  }
}

// Bytes that arrived with an earlier line are taken first and reported as one step.
TEST_F(StreamTransferTest, BufferedBytesAreTakenFirstInOneStep) {
  const std::string data = Pattern(2000);
  SendBytes(server, "150 Here it comes\r\n" + data);
  server.CloseControl();
  Connect();

  EXPECT_EQ(client.ReadLine(), "150 Here it comes");
  // How much arrived together with the line depends on the timing of the socket, so the expected
  // counts are built from the amount found here. If the first receive took 1024 bytes, 19 of them
  // were the line and 1005 are left; the next step would be 2029, past 2000, so 1005 is the only
  // count.
  const int64_t buffered = client.PendingInput().Size();
  ASSERT_GT(buffered, 0);
  TMemoryStream stream;
  client.ReadIntoStream(stream, -1, true);

  std::vector<int64_t> expected = {buffered};
  for (int64_t count = buffered + 1024; count <= 2000; count += 1024) {
    expected.push_back(count);
  }
  EXPECT_EQ(log.Counts(wmRead), expected);
  EXPECT_TRUE(Contents(stream) == data);
}

TEST_F(StreamTransferTest, CountedReadTakesExactlyItsCount) {
  // The count comes first, as a 4-byte big-endian integer; what follows the counted bytes stays.
  const std::string data = Pattern(3000);
  // The bytes 0b b8 are 11 * 256 + 184 = 3000. The length 4 is passed explicitly because the
  // literal begins with zero bytes and would otherwise give an empty string.
  SendBytes(server, std::string("\x00\x00\x0b\xb8", 4) + data + "tail");
  server.CloseControl();
  Connect();

  TMemoryStream stream;
  // With no count given and reading until close switched off, the count is taken from the
  // connection itself.
  client.ReadIntoStream(stream, -1, false);

  EXPECT_EQ(log.events.front(), "begin read 3000");
  EXPECT_EQ(log.events.back(), "end read");
  // Unlike a read until close, a counted read also reports its short last block: 3000 is two
  // blocks of 1024 and 952 more.
  EXPECT_EQ(log.Counts(wmRead).back(), 3000);
  EXPECT_TRUE(Contents(stream) == data);
  char tail[4] = {};
  client.ReadBytes(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST_F(StreamTransferTest, CountedReadCutShortByACloseFails) {
  const std::string data = Pattern(3000);
  SendBytes(server, data);
  server.CloseControl();
  Connect();

  TMemoryStream stream;
  EXPECT_THROW(client.ReadIntoStream(stream, 5000, false), EIdConnClosedGracefully);

  // The stream was sized for 5000 bytes first; it ends with the last block that arrived whole.
  EXPECT_EQ(log.events.front(), "begin read 5000");
  EXPECT_EQ(log.events.back(), "end read");
  const std::string kept = Contents(stream);
  // The kept length is compared with the last reported count instead of a fixed number; it must
  // stay below the 3000 bytes sent, as the unfinished last block is dropped.
  EXPECT_EQ(static_cast<int64_t>(kept.size()), log.Counts(wmRead).back());
  EXPECT_LT(kept.size(), data.size());
  EXPECT_TRUE(kept == data.substr(0, kept.size()));
}

TEST_F(StreamTransferTest, DestinationEndsAtTheLastReceivedByte) {
  const std::string path = ::testing::TempDir() + "quorvel_cut_" + std::to_string(getpid());
  const std::vector<std::pair<const char*, std::function<std::unique_ptr<TStream>()>>> streams = {
      {"memory", [] { return std::make_unique<TMemoryStream>(); }},
      {"file", [&] { return std::make_unique<TFileStream>(path, TFileStream::TMode::Create); }},
  };
  const std::string data = Pattern(2500);
  for (const auto& [kind, make] : streams) {
    for (const bool untilClose : {true, false}) {
      SCOPED_TRACE(std::string(kind) + (untilClose ? " until close" : " counted"));
      ScriptedServer peer;
      SendBytes(peer, data);
      peer.CloseControl();
      peer.Start();
      TIdTCPClient reader;
      reader.RecvBufferSize = 1024;
      reader.Host = peer.Address();
      reader.Port = peer.Port();
      reader.OpenConnection();

      std::unique_ptr<TStream> stream = make();
      const std::string before(5000, 'x');
      // The old content is longer than what will be there afterwards: 100 kept bytes and 2500
      // received ones make 2600, so the remaining 2400 old bytes have to be cut off.
      stream->Write(before.data(), 5000);
      stream->SetPosition(100);
      reader.ReadIntoStream(*stream, untilClose ? -1 : 2500, untilClose);

      // Checked before the contents are read, because reading them moves the position.
      EXPECT_EQ(stream->Position(), 2600);
      EXPECT_TRUE(Contents(*stream) == before.substr(0, 100) + data);
    }
  }
  // Each stream is gone by the end of its pass, so the file is no longer open here.
  std::filesystem::remove(path);
}

TEST_F(StreamTransferTest, ReceiveFailureLeavesExactlyTheCompletedBlocks) {
  const std::string data = Pattern(2048 + 300);
  SendBytes(server, data);
  // The reset waits until the client has reported 2048 bytes. An earlier one could discard data
  // that the client had not read yet, and the number of complete blocks would vary.
  server.WaitGate("reset").ResetControl();
  log.afterWork = [&](TWorkMode, int64_t count) {
    if (count == 2048) {
      server.OpenGate("reset");
    }
  };
  Connect();

  TMemoryStream stream;
  try {
    client.ReadIntoStream(stream, -1, true);
    ADD_FAILURE() << "a reset connection ended the read normally";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.SocketErrorCode(), IdSocketCode::ConnectionReset);
  }
  // The 300 bytes after the second block may or may not have arrived before the reset; either way
  // they do not make a full block and are left out.
  EXPECT_TRUE(Contents(stream) == data.substr(0, 2048));
  EXPECT_EQ(log.events, (Events{"begin read 0", "work read 1024", "work read 2048", "end read"}));
}

// A work handler that raises fails the read like a receive failure: the block it was told of is not
// kept, and the destination ends with the blocks before it.
TEST_F(StreamTransferTest, WorkHandlerThatRaisesLeavesItsBlockOut) {
  const std::string data = Pattern(4000);
  SendBytes(server, data);
  server.CloseControl();
  log.afterWork = [](TWorkMode, int64_t count) {
    if (count == 2048) {
      // Thrown after the event was logged, so "work read 2048" is in the list below although that
      // block is not in the stream.
      throw std::runtime_error("stop");
    }
  };
  Connect();

  TMemoryStream stream;
  stream.Write(std::string(6000, 'x').data(), 6000);
  stream.SetPosition(10);
  EXPECT_THROW(client.ReadIntoStream(stream, -1, true), std::runtime_error);
  // The result is 10 old bytes and one block, 1034 in all; the rest of the 6000 old bytes is cut
  // off as well.
  EXPECT_TRUE(Contents(stream) == std::string(10, 'x') + data.substr(0, 1024));
  EXPECT_EQ(log.events, (Events{"begin read 0", "work read 1024", "work read 2048", "end read"}));
}

TEST_F(StreamTransferTest, WriteFromStreamSendsWhatItsArgumentsSelect) {
  struct Case {
    const char* name;
    size_t size;
    int64_t position;
    bool fromStart;
    bool sendCount;
    int64_t count;  // 0: to the end of the stream
    std::string wirePrefix;
    size_t first;  // the bytes of the stream that go out
    size_t sent;
    Events events;
    // The source holds fewer bytes than the count asks for, and the write is expected to throw.
    bool runsDry;
  };
  // The 20000 bytes go out as 8092, 8092 and 3816, which gives the counts 8092, 16184 and 20000. A
  // count sent first, 0x64 for 100, shows up on the wire but not in the work events.
  const std::vector<Case> cases = {
      {"chunks of 8092",
       20000,
       0,
       false,
       false,
       0,
       "",
       0,
       20000,
       {"begin write 20000", "work write 8092", "work write 16184", "work write 20000", "end write"},
       false},
      {"empty", 0, 0, false, false, 0, "", 0, 0, {"begin write 0", "end write"}, false},
      {"from the start",
       100,
       60,
       true,
       false,
       0,
       "",
       0,
       100,
       {"begin write 100", "work write 100", "end write"},
       false},
      {"from the position",
       100,
       60,
       false,
       false,
       0,
       "",
       60,
       40,
       {"begin write 40", "work write 40", "end write"},
       false},
      {"a given count",
       100,
       10,
       false,
       false,
       30,
       "",
       10,
       30,
       {"begin write 30", "work write 30", "end write"},
       false},
      {"count sent first",
       100,
       0,
       false,
       true,
       0,
       std::string("\x00\x00\x00\x64", 4),
       0,
       100,
       {"begin write 100", "work write 100", "end write"},
       false},
      {"source runs dry",
       50,
       0,
       false,
       false,
       100,
       "",
       0,
       50,
       {"begin write 100", "work write 50", "end write"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer peer;
    peer.ExpectClose();
    peer.Start();
    TIdTCPClient writer;
    writer.SendBufferSize = 8092;
    EventLog events;
    events.WatchWork(writer);
    writer.Host = peer.Address();
    writer.Port = peer.Port();
    writer.OpenConnection();

    const std::string data = Pattern(c.size);
    TMemoryStream source;
    source.Write(data.data(), static_cast<int64_t>(data.size()));
    source.SetPosition(c.position);
    if (c.runsDry) {
      // The begin event has already announced 100 when the source ends; the 50 bytes it had are
      // sent and reported before the exception.
      EXPECT_THROW(writer.WriteFromStream(source, c.fromStart, c.sendCount, c.count), EIdNoDataToRead);
    } else {
      writer.WriteFromStream(source, c.fromStart, c.sendCount, c.count);
    }
    // The peer's script waits for this close, so it must come before the checks that the script
    // completed and of what it received.
    writer.CloseConnection();

    EXPECT_EQ(events.events, c.events);
    EXPECT_TRUE(events.Balanced());
    ASSERT_TRUE(peer.Completed());
    EXPECT_TRUE(peer.Received() == c.wirePrefix + data.substr(c.first, c.sent));
  }
}

TEST_F(StreamTransferTest, WriteAfterThePeerClosedSendsNothing) {
  server.CloseControl();
  Connect();
  // The close is noticed by a read, as a transfer would.
  EXPECT_EQ(client.FillInputBuffer(false, 5000, true), 0);

  TMemoryStream source;
  source.Write(Pattern(100).data(), 100);
  EXPECT_THROW(client.WriteFromStream(source, true, false, 0), EIdConnClosedGracefully);
  EXPECT_EQ(log.events, (Events{"begin write 100", "end write"}));
}

TEST_F(StreamTransferTest, ReadBytesTakesExactlyNOrFailsOnClose) {
  SendBytes(server, "abcdef");
  server.CloseControl();
  Connect();

  char bytes[8] = {};
  client.ReadBytes(bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "abcd");
  // A null buffer, a count of zero and a negative count each take nothing: after "abcd" the two
  // bytes "ef" must still be waiting.
  client.ReadBytes(nullptr, 4);
  client.ReadBytes(bytes, 0);
  client.ReadBytes(bytes, -1);
  EXPECT_EQ(client.PendingInput().Size(), 2);
  // Two bytes wait, but they can never make up five.
  EXPECT_THROW(client.ReadBytes(bytes, 5), EIdConnClosedGracefully);
  // Outside a work report nothing is counted.
  EXPECT_TRUE(log.events.empty());
}

// The position is kept even when it ends up past the end: after the cut to 10 bytes it is still
// 40, so a caller must not take it for a valid offset into the data.
TEST(PresizeStreamTest, KeepsThePosition) {
  TMemoryStream stream;
  stream.Write(Pattern(100).data(), 100);
  stream.SetPosition(40);
  TIdTCPConnection::PresizeStream(stream, 1000);
  EXPECT_EQ(stream.Size(), 1000);
  EXPECT_EQ(stream.Position(), 40);
  // Shrinking below the position moves it; it is put back where it was.
  TIdTCPConnection::PresizeStream(stream, 10);
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.Position(), 40);
}

}  // namespace
