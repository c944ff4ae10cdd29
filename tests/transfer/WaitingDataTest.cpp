// Reads that find the next block already waiting in the socket: the wait hook must see them as it sees
// a wait that found the socket readable at once, a window handler run by the hook must meet the bytes
// in their order, and a close made by the hook must leave out what the socket still held.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdTCPClient.h"
#include "MemoryStream.h"
#include "ScriptedServer.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::EventLog;
using transfer_test::Pattern;
using Events = std::vector<std::string>;

// A client and its scripted peer. Three full blocks and the peer's close are all in the client's
// socket before the read begins; the hook (the window's: every 20 ms, also when not idle) comes after
// the connect, so that it sees the read alone.
struct WaitingRead {
  void Connect(bool onlyWhenIdle, std::function<void(int call)> action = {}) {
    server.SendGenerated([this, sent = false](std::string& chunk) mutable {
      chunk = data;
      return !std::exchange(sent, true);
    });
    server.CloseControl().Mark("closed");
    server.Start();
    client.RecvBufferSize = 1024;
    client.Host = server.Address();
    client.Port = server.Port();
    client.OnDisconnected = [this](TIdComponent*) { ++disconnects; };
    log.WatchWork(client);
    client.OpenConnection();
    ASSERT_TRUE(server.WaitMark("closed", ScriptedServer::kDefaultTimeoutMs));
    hook.emplace();
    hook->IdleTimeOut = 20;
    hook->OnlyWhenIdle = onlyWhenIdle;
    hook->Pump = [this, action = std::move(action)](bool) {
      ++pumpCalls;
      if (action) {
        action(pumpCalls);
      }
    };
  }

  std::string Block(int index) const { return data.substr(1024 * index, 1024); }

  const std::string data = Pattern(3 * 1024);
  ScriptedServer server;
  EventLog log;
  TIdTCPClient client;
  std::optional<TIdAntiFreeze> hook;
  int pumpCalls = 0;
  int disconnects = 0;
};

// Every block and the close are found at once: the hook runs once before each of them and is never
// told that the socket was idle, so a hook that pumps only when idle never pumps.
TEST(WaitingDataTest, TheHookRunsOnceForEveryBlockAndTheCloseAndIsNeverIdle) {
  const transfer_test::Watchdog watchdog;
  for (const bool onlyWhenIdle : {false, true}) {
    SCOPED_TRACE(onlyWhenIdle ? "only when idle" : "also when not idle");
    WaitingRead run;
    run.Connect(onlyWhenIdle);
    TMemoryStream stream;
    run.client.ReadIntoStream(stream, -1, true);

    EXPECT_EQ(run.pumpCalls, onlyWhenIdle ? 0 : 4);
    EXPECT_TRUE(stream.ToString() == run.data);
    EXPECT_EQ(run.log.events,
              (Events{"begin read 0", "work read 1024", "work read 2048", "work read 3072", "end read"}));
    EXPECT_EQ(run.disconnects, 1);
    EXPECT_FALSE(run.client.IsConnected());
  }
}

// The hook's second run comes before the second block: a handler closing the connection there leaves
// the second block in the closed socket, however much of it had already arrived.
TEST(WaitingDataTest, AConnectionClosedByTheHookKeepsNoBlockAfterTheClose) {
  const transfer_test::Watchdog watchdog;
  struct Case {
    const char* name;
    std::function<void(TIdTCPClient&)> close;
    bool raisesNotConnected;
  };
  const std::vector<Case> cases = {
      {"socket dropped, as an abort does", [](TIdTCPClient& c) { c.DropSocket(); }, false},
      {"connection closed", [](TIdTCPClient& c) { c.CloseConnection(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingRead run;
    run.Connect(false, [&](int call) {
      if (call == 2) {
        c.close(run.client);
      }
    });
    TMemoryStream stream;
    if (c.raisesNotConnected) {
      EXPECT_THROW(run.client.ReadIntoStream(stream, -1, true), EIdNotConnected);
    } else {
      run.client.ReadIntoStream(stream, -1, true);
    }
    EXPECT_TRUE(stream.ToString() == run.Block(0));
    EXPECT_EQ(run.log.events, (Events{"begin read 0", "work read 1024", "end read"}));
  }
}

// A handler run by the hook before the second block reads from the same connection: it gets the second
// block, as it would have from the socket, and the interrupted read goes on with the third.
TEST(WaitingDataTest, AReadRunByTheHookTakesTheNextBlockInOrder) {
  const transfer_test::Watchdog watchdog;
  WaitingRead run;
  std::string inner(1024, '\0');
  run.Connect(false, [&](int call) {
    if (call == 2) {
      run.client.ReadBytes(inner.data(), 1024);
    }
  });
  TMemoryStream stream;
  run.client.ReadIntoStream(stream, -1, true);

  EXPECT_TRUE(inner == run.Block(1));
  EXPECT_TRUE(stream.ToString() == run.Block(0) + run.Block(2));
  EXPECT_EQ(run.log.events,
            (Events{"begin read 0", "work read 1024", "work read 2048", "work read 3072", "end read"}));
  // The handler's read waited once itself: one run for each block, one for the close.
  EXPECT_EQ(run.pumpCalls, 4);
}

// A hook that raises ends the read before the second block is taken: the next read starts with it.
TEST(WaitingDataTest, AHookThatRaisesLeavesTheNextBlockForTheNextRead) {
  const transfer_test::Watchdog watchdog;
  WaitingRead run;
  run.Connect(false, [](int call) {
    if (call == 2) {
      throw std::runtime_error("handler failed");
    }
  });
  TMemoryStream first;
  EXPECT_THROW(run.client.ReadIntoStream(first, -1, true), std::runtime_error);
  TMemoryStream second;
  run.client.ReadIntoStream(second, -1, true);

  EXPECT_TRUE(first.ToString() == run.Block(0));
  EXPECT_TRUE(second.ToString() == run.Block(1) + run.Block(2));
  EXPECT_EQ(run.disconnects, 1);
}

// One receive may take many blocks at once; the reader still sees one work event per full block,
// none for the short last one, whatever pieces the bytes came in and whether a hook runs.
TEST(WaitingDataTest, BlocksReadAheadKeepTheWorkEventsOfOneBlockPerReceive) {
  const transfer_test::Watchdog watchdog;
  const std::vector<size_t> pieces = {1, 700, 333, 2049, 4093};
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{10 * 1024 * 1024 + 7}}) {
    for (const bool trickle : {false, true}) {
      for (const bool withHook : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (trickle ? " in pieces" : " at once") +
                     (withHook ? ", hook" : ", no hook"));
        const std::string data = Pattern(size);
        ScriptedServer server;
        server.SendGenerated([&, sent = size_t{0}, piece = size_t{0}](std::string& chunk) mutable {
          if (sent == size) {
            return false;
          }
          const size_t n = trickle ? std::min(pieces[piece++ % pieces.size()], size - sent) : size;
          chunk = data.substr(sent, n);
          sent += n;
          if (trickle && piece < 64) {
            // A pause now and then, so that the first pieces arrive one by one.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          return true;
        });
        server.CloseControl();
        server.Start();
        TIdTCPClient client;
        client.RecvBufferSize = 1024;
        client.Host = server.Address();
        client.Port = server.Port();
        std::optional<TIdAntiFreeze> hook;
        if (withHook) {
          hook.emplace();
          hook->OnlyWhenIdle = false;
          hook->Pump = [](bool) {};
        }
        std::vector<int64_t> counts;
        client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { counts.push_back(count); };
        client.OpenConnection();
        TMemoryStream stream;
        client.ReadIntoStream(stream, -1, true);

        ASSERT_EQ(counts.size(), size / 1024);
        for (size_t i = 0; i < counts.size(); ++i) {
          ASSERT_EQ(counts[i], static_cast<int64_t>((i + 1) * 1024)) << i;
        }
        EXPECT_TRUE(stream.ToString() == data);
      }
    }
  }
}

// An abort from the work handler (the window's) while later blocks wait in the read-ahead keeps
// exactly the blocks reported so far.
TEST(WaitingDataTest, AnAbortKeepsOnlyTheBlocksBeforeItWhateverWasReadAhead) {
  const transfer_test::Watchdog watchdog;
  for (const int abortAt : {1, 3, 7}) {
    SCOPED_TRACE(abortAt);
    ScriptedServer server;
    const std::string data = Pattern(64 * 1024);
    server.SendGenerated([&, sent = false](std::string& chunk) mutable {
      chunk = data;
      return !std::exchange(sent, true);
    });
    server.CloseControl().Mark("closed");
    server.Start();
    TIdTCPClient client;
    client.RecvBufferSize = 1024;
    client.Host = server.Address();
    client.Port = server.Port();
    client.OpenConnection();
    ASSERT_TRUE(server.WaitMark("closed", ScriptedServer::kDefaultTimeoutMs));
    TIdAntiFreeze hook;
    hook.OnlyWhenIdle = false;
    hook.Pump = [](bool) {};
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
      if (count == abortAt * 1024) {
        client.DropSocket();
      }
    };
    TMemoryStream stream;
    client.ReadIntoStream(stream, -1, true);

    EXPECT_TRUE(stream.ToString() == data.substr(0, static_cast<size_t>(abortAt) * 1024));
  }
}

}  // namespace
