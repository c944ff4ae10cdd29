#pragma once
// What the transfer tests share: a log of the events a transfer fires, a client talking to a scripted
// server, and the server's side of starting a transfer in either mode.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IdFTP.h"
#include "ScriptedServer.h"

namespace transfer_test {

inline std::string ModeName(TWorkMode mode) {
  return mode == wmRead ? "read" : "write";
}

// Bytes that differ from block to block, so that a block out of place shows.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Records statuses and work events as short texts, in order: "Starting FTP transfer",
// "begin read 0", "work read 1024", "end read", "after get".
class EventLog {
 public:
  // Work events of component itself.
  void WatchWork(TIdComponent& component) {
    component.OnWorkBegin = [this](TIdComponent* sender, TWorkMode mode, int64_t max) {
      Add("begin " + ModeName(mode) + " " + std::to_string(max), sender);
      ++open_[mode];
      last_[mode] = 0;
    };
    component.OnWork = [this](TIdComponent* sender, TWorkMode mode, int64_t count) {
      Add("work " + ModeName(mode) + " " + std::to_string(count), sender);
      if (count < 0 || count < last_[mode]) {
        ++backwards_;
      }
      last_[mode] = count;
      if (afterWork) {
        afterWork(mode, count);
      }
    };
    component.OnWorkEnd = [this](TIdComponent* sender, TWorkMode mode) {
      Add("end " + ModeName(mode), sender);
      if (--open_[mode] < 0) {
        ++unpaired_;
      }
    };
    expectedSender_ = &component;
  }

  // The statuses, OnAfterGet and the work handlers of an FTP client. The work events must come from
  // the data connection of the running transfer, never from the client itself.
  void WatchTransfers(TIdFTP& ftp) {
    WatchWork(ftp);
    ftp_ = &ftp;
    expectedSender_ = nullptr;
    ftp.OnStatus = [this](TIdComponent* sender, TIdStatus, const std::string& text) {
      events.push_back(sender == ftp_ ? text : text + " (from another component)");
    };
    ftp.OnAfterGet = [this](TIdFTP*, TStream&) { events.push_back("after get"); };
  }

  // Every begin had its end, and no count ever went down.
  ::testing::AssertionResult Balanced() const {
    if (unpaired_ != 0 || open_[0] != 0 || open_[1] != 0) {
      return ::testing::AssertionFailure() << "work reports not paired: " << ::testing::PrintToString(events);
    }
    if (backwards_ != 0) {
      return ::testing::AssertionFailure() << "a work count went down: " << ::testing::PrintToString(events);
    }
    return ::testing::AssertionSuccess();
  }

  // The work counts reported for a mode, in order.
  std::vector<int64_t> Counts(TWorkMode mode) const {
    std::vector<int64_t> counts;
    const std::string prefix = "work " + ModeName(mode) + " ";
    for (const std::string& event : events) {
      if (event.rfind(prefix, 0) == 0) {
        counts.push_back(std::stoll(event.substr(prefix.size())));
      }
    }
    return counts;
  }

  std::vector<std::string> events;
  // Runs after each work event is logged: a test's own reaction, such as an abort.
  std::function<void(TWorkMode mode, int64_t count)> afterWork;

 private:
  void Add(std::string text, TIdComponent* sender) {
    const bool fromDataChannel = ftp_ != nullptr && sender != ftp_ && sender == ftp_->DataChannel();
    if (expectedSender_ != nullptr ? sender != expectedSender_ : !fromDataChannel) {
      text += " (wrong sender)";
    }
    events.push_back(std::move(text));
  }

  TIdFTP* ftp_ = nullptr;
  TIdComponent* expectedSender_ = nullptr;
  int open_[2] = {0, 0};
  int unpaired_ = 0;
  int64_t last_[2] = {0, 0};
  int backwards_ = 0;
};

enum class DataMode { Passive, Active };

inline std::string PrintMode(const ::testing::TestParamInfo<DataMode>& info) {
  return info.param == DataMode::Passive ? "Passive" : "Active";
}

// The server's side of a transfer's start: the data set-up of the mode, an optional REST, the command
// and its reply, and, when connect is set, the data connection itself.
inline void ScriptStart(ScriptedServer& server, DataMode mode, const std::string& command,
                        const std::string& reply, bool connect = true, const std::string& rest = "") {
  if (mode == DataMode::Passive) {
    server.ExpectPasv();
  } else {
    server.ExpectPort().Reply("200 PORT command successful");
  }
  if (!rest.empty()) {
    server.ExpectAndReply(rest, "350 Restarting");
  }
  server.ExpectAndReply(command, reply);
  if (connect) {
    if (mode == DataMode::Passive) {
      server.AcceptData();
    } else {
      server.ConnectData();
    }
  }
}

// Sends bytes on the data connection exactly as given.
inline void SendDataBytes(ScriptedServer& server, const std::string& bytes) {
  server.SendDataGenerated([bytes, sent = false](std::string& chunk) mutable {
    if (sent) {
      return false;
    }
    chunk = bytes;
    sent = true;
    return true;
  });
}

// Ends the test program when a test outlives its limit. A script that went wrong leaves the client
// waiting on a data connection that never closes (data connections wait without a limit), and the
// scripted server is only torn down after the test returns; without this such a test would hang.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(90))
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "The test ran longer than %lld s: a wait that should have ended did not.\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// An FTP client with the window's buffer sizes, talking to a scripted server that greets it first.
class ScriptedSession {
 public:
  ScriptedSession() {
    // A reply the script never sends ends the test with a read time-out rather than a hang.
    ftp.ReadTimeout = 15000;
    ftp.RecvBufferSize = 1024;
    ftp.SendBufferSize = 8092;
    log.WatchTransfers(ftp);
    server.Reply("220 Scripted server ready");
  }

  // Starts the script and connects; the client skips the log-in, which the transfers do not need.
  void Connect(DataMode mode) {
    server.Start();
    ftp.Passive = mode == DataMode::Passive;
    ftp.Host = server.Address();
    ftp.Port = server.Port();
    ftp.ConnectAndLogin(false);
    log.events.clear();  // the control connection's own statuses
  }

  // However a transfer ended: the data connection is gone and every work report closed.
  void ExpectCleanEnd() const {
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    EXPECT_TRUE(log.Balanced());
  }

  Watchdog watchdog;
  ScriptedServer server;
  EventLog log;  // before the client, whose handlers point into it
  TIdFTP ftp;
};

// How an operation ended: "returned", "reply <code>" for a refused reply, "socket <code>" for a socket
// error, or the message of any other failure of the engine.
inline std::string Outcome(const std::function<void()>& operation) {
  try {
    operation();
    return "returned";
  } catch (const EIdProtocolReplyError& error) {
    return "reply " + std::to_string(error.ReplyCode());
  } catch (const EIdSocketError& error) {
    return "socket " + std::to_string(error.SocketErrorCode());
  } catch (const EIdException& error) {
    return error.Message();
  }
}

class ScriptedFtpTest : public ::testing::Test {
 protected:
  void TearDown() override { session.ExpectCleanEnd(); }
  void Connect(DataMode mode) { session.Connect(mode); }

  ScriptedSession session;
  ScriptedServer& server = session.server;
  EventLog& log = session.log;
  TIdFTP& ftp = session.ftp;
};

}  // namespace transfer_test
