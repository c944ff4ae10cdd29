// Misbehaving servers, one row each. Whatever a server sends, the call must end with the row's
// result (never a crash, a hang or a failure passed off as success), leave the control connection in
// the row's state, hold no data connection, close every work report it opened, and keep the client's
// memory within the row's ceiling. Where the way out of a wait is the user, the wait hook plays the
// user: once the server reaches its "user" mark, the pump does what the window's command would do.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cxxabi.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdFTP.h"
#include "MemoryStream.h"
#include "ScriptedServer.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif
#ifdef HOSTILE_ASAN
// The sanitizer runtime's count of live heap bytes (gcc ships the runtime, not its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr int64_t kMiB = int64_t{1} << 20;
constexpr const char* kRemoteFile = "file.bin";

// Heap bytes in use now. Without the sanitizer only the main arena counts, which is the client's:
// the scripted server allocates on its own thread and arena.
int64_t HeapInUse() {
#ifdef HOSTILE_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::string ClassName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 ? name.get() : type.name();
}

// "returned", or the class and message of what the call raised.
std::string OutcomeOf(const std::function<void()>& call) {
  try {
    call();
    return "returned";
  } catch (const std::exception& failure) {
    return ClassName(typeid(failure)) + ": " + failure.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

// A listener nobody serves: a port a client must never reach.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    port_ = ntohs(local.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int Port() const { return port_; }
  // A connect that completed is waiting in the queue.
  bool Reached() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A client that hangs would otherwise hold the suite until the CI's own limit: end the program with the
// row's name instead.
class HangWatchdog {
 public:
  HangWatchdog(std::string rowName, std::chrono::seconds limit)
      : thread_([this, rowName = std::move(rowName), limit] {
          std::unique_lock lock(mutex_);
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
            std::fprintf(stderr, "hostile server row %s still running after %llds: the client hangs\n",
                         rowName.c_str(), static_cast<long long>(limit.count()));
            std::_Exit(3);
          }
        }) {}
  ~HangWatchdog() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  HangWatchdog(const HangWatchdog&) = delete;
  HangWatchdog& operator=(const HangWatchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

struct Session;

struct HostileCase {
  std::string name;
  std::function<void(ScriptedServer&)> script;
  // What the program asks of the client.
  std::function<void(Session&)> act;
  ::testing::Matcher<std::string> outcome;
  bool connectedAfter = false;
  // What the user does from the wait hook once the server reaches its "user" mark.
  std::function<void(TIdFTP&)> user = {};
  // Facts about the result that only this row has.
  std::function<void(Session&)> check = {};
  int64_t heapCeiling = 8 * kMiB;
  bool passive = true;
  // Bounds every control read of the row; data reads have no limit of their own.
  int readTimeout = 10000;
};

// Failure texts name the row, not its bytes.
void PrintTo(const HostileCase& row, std::ostream* out) {
  *out << row.name;
}

struct Session {
  explicit Session(const HostileCase& hostileCase) : row(hostileCase) {
    client.Host = server.Address();
    client.Port = server.Port();
    client.Username = "user";
    client.Password = "secret";
    client.Passive = row.passive;
    client.ReadTimeout = row.readTimeout;
    // The window's buffer sizes.
    client.RecvBufferSize = 1024;
    client.SendBufferSize = 8092;
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
    client.OnWorkBegin = [this](TIdComponent*, TWorkMode, int64_t) { ++workBegins; };
    // A script can wait for the gate "moving" until the transfer has moved bytes.
    client.OnWork = [this](TIdComponent*, TWorkMode, int64_t) { server.OpenGate("moving"); };
    client.OnWorkEnd = [this](TIdComponent*, TWorkMode) { ++workEnds; };
    // The window's hook: every 50 ms and after every readiness poll, idle or not.
    hook.IdleTimeOut = 50;
    hook.OnlyWhenIdle = false;
    hook.Pump = [this](bool) { Pump(); };
  }

  void Pump() {
    heapPeak = std::max(heapPeak, HeapInUse());
    if (!row.user || userActed || !server.WaitMark("user", 0) || ++callsAfterMark < 5) {
      return;
    }
    // The hook runs again inside the user's own network calls; the user acts once.
    userActed = true;
    try {
      row.user(client);
    } catch (const std::exception& failure) {
      // The window's error box.
      userErrors.push_back(failure.what());
    }
  }

  const HostileCase& row;
  ScriptedServer server;
  std::vector<std::string> statuses;
  std::vector<std::string> userErrors;
  int workBegins = 0;
  int workEnds = 0;
  int64_t heapPeak = 0;
  int callsAfterMark = 0;
  bool userActed = false;
  TMemoryStream received;
  TIdFTP client;
  TIdAntiFreeze hook;
};

// ---- The server's side ----

struct LoginStep {
  const char* name;
  std::function<void(ScriptedServer&)> play;
};

const std::vector<LoginStep>& LoginSteps() {
  static const std::vector<LoginStep> steps = {
      {"Greeting", [](ScriptedServer& s) { s.Reply("220 Hostile server ready"); }},
      {"User", [](ScriptedServer& s) { s.ExpectAndReply("USER user", "331 Password required"); }},
      {"Pass", [](ScriptedServer& s) { s.ExpectAndReply("PASS secret", "230 Logged in"); }},
      {"Type", [](ScriptedServer& s) { s.ExpectAndReply("TYPE I", "200 Type set to I"); }},
      {"Syst", [](ScriptedServer& s) { s.ExpectAndReply("SYST", "215 UNIX Type: L8"); }},
      {"Feat", [](ScriptedServer& s) { s.ExpectAndReply("FEAT", "500 FEAT not understood"); }},
  };
  return steps;
}

void LoginAfterGreeting(ScriptedServer& s) {
  for (size_t i = 1; i < LoginSteps().size(); ++i) {
    LoginSteps()[i].play(s);
  }
}

void Login(ScriptedServer& s) {
  LoginSteps()[0].play(s);
  LoginAfterGreeting(s);
}

// The server's side of a passive download up to its 150.
void StartDownload(ScriptedServer& s) {
  s.ExpectPasv().AcceptData().ExpectAndReply(std::string("RETR ") + kRemoteFile,
                                             "150 Opening data connection");
}

// ---- The client's side ----

void ConnectAndLogin(Session& s) {
  s.client.ConnectAndLogin();
}

void Download(Session& s) {
  s.client.ConnectAndLogin();
  s.client.RetrieveToStream(kRemoteFile, s.received, false);
}

// What the window's disconnect command does during a transfer.
void AbortAndQuit(TIdFTP& client) {
  client.AbortTransfer();
  client.QuitSession();
}

// ---- The rows ----

std::vector<HostileCase> Rows() {
  std::vector<HostileCase> rows;

  rows.push_back({
      .name = "GreetingThatNeverEnds",
      .script =
          [](ScriptedServer& s) {
            // The user acts once 50,000 lines have gone out; the lines go on until the client closes.
            s.Reply("220-Welcome");
            s.SendLines(50000, [](size_t i) { return "220-a line of welcome, number " + std::to_string(i); });
            s.Mark("user")
                .SendGenerated([n = 0](std::string& chunk) mutable {
                  while (chunk.size() < 16384) {
                    chunk += "220-and one more line of welcome, number " + std::to_string(++n) + "\r\n";
                  }
                  return true;
                })
                .PeerMayClose();
          },
      .act = ConnectAndLogin,
      .outcome = StartsWith("EIdNotConnected"),
      .connectedAfter = false,
      .user = [](TIdFTP& client) { client.QuitSession(); },
      .heapCeiling = 32 * kMiB,
  });

  // Without the user, only a bound on the reply's size ends it.
  rows.push_back({
      .name = "GreetingThatNeverEndsWithNobodyToStopIt",
      .script =
          [](ScriptedServer& s) {
            s.Reply("220-Welcome");
            s.SendLines(400000, [](size_t i) {
               return "220-and one more line, number " + std::to_string(i);
             }).PeerMayClose();
          },
      .act = ConnectAndLogin,
      .outcome = HasSubstr("Reply too long."),
      .connectedAfter = false,
      .heapCeiling = 64 * kMiB,
      .readTimeout = 3000,
  });

  // FEAT's answer is read keeping its lines as they come, within the same bound.
  rows.push_back({
      .name = "FeatureListThatNeverEnds",
      .script =
          [](ScriptedServer& s) {
            // Every step of the log-in but the last, FEAT's answer.
            for (size_t i = 0; i + 1 < LoginSteps().size(); ++i) {
              LoginSteps()[i].play(s);
            }
            s.Expect("FEAT").Reply("211-Features:");
            s.SendLines(400000, [](size_t i) { return " FEATURE" + std::to_string(i); }).PeerMayClose();
          },
      .act = ConnectAndLogin,
      .outcome = HasSubstr("Reply too long."),
      .connectedAfter = false,
      .heapCeiling = 64 * kMiB,
      .readTimeout = 3000,
  });

  rows.push_back({
      .name = "ReplyLineOfOneMebibyte",
      .script =
          [](ScriptedServer& s) {
            s.Send("220 ");
            s.SendRepeated('x', size_t{1} << 20).PeerMayClose();
            s.Send("\r\n").PeerMayClose();
          },
      .act = ConnectAndLogin,
      .outcome = StartsWith("EIdReadLnMaxLineLengthExceeded"),
      .connectedAfter = false,
  });

  rows.push_back({
      .name = "ReplyOfHundredThousandLines",
      .script =
          [](ScriptedServer& s) {
            s.Reply("220-Welcome");
            s.SendLines(100000, [](size_t i) { return "line " + std::to_string(i); });
            s.Reply("220 Ready");
            LoginAfterGreeting(s);
          },
      .act = ConnectAndLogin,
      .outcome = "returned",
      .connectedAfter = true,
      .check =
          [](Session& s) {
            const TStrings& text = s.client.WelcomeReply().Text();
            ASSERT_EQ(text.size(), 100002u);
            EXPECT_EQ(text[1], " 0");
            EXPECT_EQ(text.back(), "Ready");
          },
      .heapCeiling = 32 * kMiB,
  });

  rows.push_back({
      .name = "GarbageInsteadOfACode",
      .script = [](ScriptedServer& s) { s.Send(std::string("\x16\x03\x01\xfe\xff garbage, no code\r\n")); },
      .act = ConnectAndLogin,
      .outcome = StartsWith("EIdProtocolReplyError"),
      .connectedAfter = false,
      .check = [](Session& s) { EXPECT_EQ(s.client.LastReply().NumericCode(), 0); },
  });

  rows.push_back({
      .name = "GarbageInsteadOfTheCodeOf227",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect("PASV").OpenPassive().Reply("2x7 Entering Passive Mode ({PASV}).");
          },
      .act = Download,
      .outcome = StartsWith("EIdProtocolReplyError"),
      .connectedAfter = true,
  });

  rows.push_back({
      .name = "GarbageInsteadOfThePortOf227",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectAndReply("PASV", "227 Entering Passive Mode (127,0,0,1,high,low).");
          },
      .act = Download,
      .outcome = StartsWith("EConvertError"),
      .connectedAfter = true,
  });

  rows.push_back({
      .name = "ClosesInsideTheGreetingLine",
      .script = [](ScriptedServer& s) { s.Send("220 Hostile ser").CloseControl(); },
      .act = ConnectAndLogin,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
  });

  // Closes instead of each step of the log-in: before the greeting, instead of answering USER, ...
  for (size_t step = 0; step < LoginSteps().size(); ++step) {
    rows.push_back({
        .name = std::string("ClosesInsteadOf") + LoginSteps()[step].name,
        .script =
            [step](ScriptedServer& s) {
              for (size_t i = 0; i < step; ++i) {
                LoginSteps()[i].play(s);
              }
              // The command is read first: closing on unread bytes would be a reset, not a close.
              if (step > 0) {
                s.ExpectAny();
              }
              s.CloseControl();
            },
        .act = ConnectAndLogin,
        .outcome = StartsWith("EIdConnClosedGracefully"),
        .connectedAfter = false,
    });
  }

  rows.push_back({
      .name = "ResetsDuringLogin",
      .script =
          [](ScriptedServer& s) {
            s.Reply("220 Hostile server ready").ExpectAndReply("USER user", "331 Password required");
            s.ExpectAny().ResetControl();
          },
      .act = ConnectAndLogin,
      .outcome = StartsWith("EIdSocketError: Socket Error # 10054"),
      .connectedAfter = false,
  });

  // Closes at each step of a passive download.
  rows.push_back({
      .name = "ClosesInsteadOfAnsweringPasv",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect("PASV").CloseControl();
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
  });
  rows.push_back({
      .name = "ClosesRightAfterThe227",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPasv().CloseControl();
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
  });
  rows.push_back({
      .name = "ClosesInsteadOfAnsweringRetr",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPasv().AcceptData().Expect(std::string("RETR ") + kRemoteFile).CloseControl();
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
  });
  rows.push_back({
      .name = "ClosesInsteadOfTheFinalReply",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            StartDownload(s);
            s.SendData("all the data").CloseData().CloseControl();
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
      // The data had arrived whole: it stays in the destination, but the call still fails.
      .check = [](Session& s) { EXPECT_EQ(s.received.ToString(), "all the data"); },
  });
  rows.push_back({
      .name = "ResetsTheDataConnectionOfADownload",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            StartDownload(s);
            s.SendDataRepeated('d', 100000).ResetData();
          },
      .act = Download,
      .outcome = StartsWith("EIdSocketError: Socket Error # 10054"),
      .connectedAfter = true,
  });
  rows.push_back({
      .name = "ResetsTheDataConnectionOfAnUpload",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPasv().Expect("STOR up.bin").AcceptData().Reply("150 Ok to send data");
            s.WaitGate("moving").ResetData();
          },
      .act =
          [](Session& s) {
            // More than the socket buffers of both ends can take, so the reset is met while sending.
            TMemoryStream source;
            source.SetSize(32 * kMiB);
            s.client.ConnectAndLogin();
            s.client.StoreFromStream(source, "up.bin", false);
          },
      .outcome = StartsWith("EIdSocketError"),
      .connectedAfter = true,
      .heapCeiling = 48 * kMiB,
  });
  rows.push_back({
      .name = "ClosesInsteadOfAnsweringPort",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPort().CloseControl();
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = false,
      .passive = false,
  });

  rows.push_back({
      .name = "NeverAnswersPasv",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect("PASV");
          },
      .act = Download,
      .outcome = StartsWith("EIdReadTimeout"),
      .connectedAfter = true,
      .readTimeout = 1000,
  });

  // A data read has no time-out of its own: the user's abort is the way out.
  rows.push_back({
      .name = "StallsAfter150UserAborts",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            StartDownload(s);
            s.SendData("the first bytes").Mark("user").Expect("ABOR", 30000);
            s.Reply("426 Connection closed; transfer aborted").Reply("226 Abort successful");
          },
      .act = Download,
      .outcome = "returned",
      .connectedAfter = true,
      .user = [](TIdFTP& client) { client.AbortTransfer(); },
      .check =
          [](Session& s) {
            EXPECT_THAT(s.statuses, ::testing::IsSupersetOf({"Transfer complete", "Transfer aborted"}));
          },
  });
  rows.push_back({
      .name = "StallsAfter150UserDisconnects",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            StartDownload(s);
            s.SendData("the first bytes").Mark("user").Expect("ABOR", 30000).Expect("QUIT").PeerMayClose();
          },
      .act = Download,
      .outcome = StartsWith("EIdNotConnected"),
      .connectedAfter = false,
      .user = AbortAndQuit,
  });
  rows.push_back({
      .name = "NeverConnectsInActiveModeUserAborts",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPort().Reply("200 PORT command successful");
            s.ExpectAndReply(std::string("RETR ") + kRemoteFile, "150 Opening data connection");
            s.Mark("user").Expect("ABOR", 30000);
          },
      .act = Download,
      .outcome = StartsWith("EIdConnClosedGracefully"),
      .connectedAfter = true,
      .user = [](TIdFTP& client) { client.AbortTransfer(); },
      .passive = false,
  });

  // The data connection goes to the control connection's peer, whatever the 227 names: nothing
  // listens on 127.0.0.2 at that port, so the download only works when the named address is ignored.
  rows.push_back({
      .name = "PassiveReplyNamingAnotherAddress",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect("PASV").OpenPassive().Reply("227 Entering Passive Mode (127,0,0,2,{PASV_PORTPAIR}).");
            s.AcceptData().ExpectAndReply(std::string("RETR ") + kRemoteFile, "150 Opening data connection");
            s.SendData("from the real server").CloseData().Reply("226 Transfer complete");
          },
      .act = Download,
      .outcome = "returned",
      .connectedAfter = true,
      .check =
          [](Session& s) {
            EXPECT_EQ(s.received.ToString(), "from the real server");
            EXPECT_EQ(s.server.DataConnectionCount(), 1u);
          },
  });

  // 256 * 256 + p is p again in 16 bits: the client must refuse the port, not connect to p.
  auto decoy = std::make_shared<std::unique_ptr<SilentListener>>();
  rows.push_back({
      .name = "PassivePortOutOfRange",
      .script =
          [decoy](ScriptedServer& s) {
            *decoy = std::make_unique<SilentListener>();
            const int p = (*decoy)->Port();
            Login(s);
            s.ExpectAndReply("PASV", "227 Entering Passive Mode (127,0,0,1," + std::to_string(p / 256 + 256) +
                                         "," + std::to_string(p % 256) + ").");
          },
      .act = Download,
      .outcome = StartsWith("EIdInvalidPassivePort"),
      .connectedAfter = true,
      .check =
          [decoy](Session&) {
            EXPECT_FALSE((*decoy)->Reached()) << "the client connected to the truncated port";
            decoy->reset();
          },
  });
  rows.push_back({
      .name = "PassivePortZero",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectAndReply("PASV", "227 Entering Passive Mode (127,0,0,1,0,0).");
          },
      .act = Download,
      .outcome = StartsWith("EIdInvalidPassivePort"),
      .connectedAfter = true,
  });

  // The engine takes what the data connection gives; the announced size is only a hint for the
  // window's gauge.
  rows.push_back({
      .name = "MoreDataThanSizeAnnounced",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectAndReply(std::string("SIZE ") + kRemoteFile, "213 16");
            StartDownload(s);
            s.SendDataRepeated('d', size_t{1} << 20).CloseData().Reply("226 Transfer complete");
          },
      .act =
          [](Session& s) {
            s.client.ConnectAndLogin();
            EXPECT_EQ(s.client.RemoteFileSize(kRemoteFile), 16);
            s.client.RetrieveToStream(kRemoteFile, s.received, false);
          },
      .outcome = "returned",
      .connectedAfter = true,
      .check = [](Session& s) { EXPECT_EQ(s.received.Size(), int64_t{1} << 20); },
  });

  // The connection from 127.0.0.2 is refused and the server's own is taken.
  rows.push_back({
      .name = "ActiveDataConnectionFromAForeignAddress",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.ExpectPort().Reply("200 PORT command successful");
            s.ExpectAndReply(std::string("RETR ") + kRemoteFile, "150 Opening data connection");
            s.ConnectData("127.0.0.2").ConnectData();
            s.SendData("from the server").CloseData().Reply("226 Transfer complete");
          },
      .act = Download,
      .outcome = "returned",
      .connectedAfter = true,
      .check =
          [](Session& s) {
            EXPECT_EQ(s.received.ToString(), "from the server");
            EXPECT_EQ(s.server.DataConnectionCount(), 2u);
          },
      .passive = false,
  });

  rows.push_back({
      .name = "NulInsideTheGreeting",
      .script =
          [](ScriptedServer& s) {
            s.Send(std::string("220 Hello\0world\r\n", 17));
            LoginAfterGreeting(s);
          },
      .act = ConnectAndLogin,
      .outcome = "returned",
      .connectedAfter = true,
      .check =
          [](Session& s) {
            EXPECT_EQ(s.client.WelcomeReply().Text(), TStrings{std::string("Hello\0world", 11)});
          },
  });
  // A name with a NUL goes no further than the client: it never reaches the server as a command.
  rows.push_back({
      .name = "NulInsideTheDirectoryName",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect("PWD").Send(std::string("257 \"/pub\0evil\" is the current directory\r\n", 42));
          },
      .act =
          [](Session& s) {
            s.client.ConnectAndLogin();
            const std::string path = s.client.ReadRemoteDir();
            EXPECT_EQ(path, std::string("/pub\0evil", 9));
            s.client.ChangeRemoteDir(path);
          },
      .outcome = StartsWith("EIdInvalidCommandArgument"),
      .connectedAfter = true,
  });
  rows.push_back({
      .name = "NulInsideTheCodeOfTheSizeReply",
      .script =
          [](ScriptedServer& s) {
            Login(s);
            s.Expect(std::string("SIZE ") + kRemoteFile).Send(std::string("21\0003 1234\r\n", 11));
          },
      .act =
          [](Session& s) {
            s.client.ConnectAndLogin();
            EXPECT_EQ(s.client.RemoteFileSize(kRemoteFile), -1);
          },
      .outcome = "returned",
      .connectedAfter = true,
  });

  return rows;
}

class HostileServerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServerTest, EndsCleanly) {
  const HostileCase& row = GetParam();
  const HangWatchdog watchdog(row.name, std::chrono::seconds(120));
  Session s(row);
  row.script(s.server);
  s.server.Start();

  const auto started = std::chrono::steady_clock::now();
  const int64_t heapBefore = HeapInUse();
  s.heapPeak = heapBefore;
  const std::string outcome = OutcomeOf([&] { row.act(s); });
  s.heapPeak = std::max(s.heapPeak, HeapInUse());

  EXPECT_THAT(outcome, row.outcome);
  EXPECT_EQ(s.client.DataChannel(), nullptr);
  EXPECT_EQ(s.workBegins, s.workEnds) << "every work report must be closed";
  EXPECT_EQ(s.client.WorkRecord(wmRead).WorkLevel, 0);
  EXPECT_EQ(s.client.WorkRecord(wmWrite).WorkLevel, 0);
  EXPECT_EQ(s.client.IsConnected(), row.connectedAfter);
  EXPECT_LE(s.heapPeak - heapBefore, row.heapCeiling)
      << "heap grew by " << (s.heapPeak - heapBefore) << " bytes";
  if (row.user) {
    EXPECT_TRUE(s.userActed) << "the server never reached the point where the user acts";
  }
  EXPECT_THAT(s.userErrors, ::testing::IsEmpty());
  if (row.check) {
    row.check(s);
  }

  // Leaving must work in every state the row left behind.
  EXPECT_EQ(OutcomeOf([&] { s.client.QuitSession(); }), "returned");
  EXPECT_TRUE(s.server.Completed());
  // Generous: a wrong client would wait for the scripts' 30 s stalls or its 10 s read limits.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileServerTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<HostileCase>& rowInfo) {
                           return rowInfo.param.name;
                         });

}  // namespace
