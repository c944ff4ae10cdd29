// The wait hook: when it runs the window's pump, and how a socket wait is cut into slices that run it.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdSocketHandle.h"

namespace {

// Exercises the process-wide wait hook and the sliced socket waits that call it. The registration
// tests look only at which hook the class hands out, while the parameterised ones drive DoProcess
// under different settings and record the argument the pump receives. SlicedWaitTest joins a hook
// to a connected loopback pair: a WaitReadable on the main thread reaches the fixture's pump
// between slices, so a test can act on the sockets from inside the wait. The registered hook is
// shared state, so hooks live no longer than their test and the next one starts without any.
TEST(AntiFreezeTest, TheNewestInstanceServesTheProcess) {
  EXPECT_EQ(TIdAntiFreeze::Instance(), nullptr);
  {
    TIdAntiFreeze first;
    EXPECT_EQ(TIdAntiFreeze::Instance(), &first);
    EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), &first);
    {
      TIdAntiFreeze second;
      EXPECT_EQ(TIdAntiFreeze::Instance(), &second);
    }
    // The role does not fall back to first, although first is still alive at this point.
    EXPECT_EQ(TIdAntiFreeze::Instance(), nullptr) << "destroying the hook leaves the process without one";
    TIdAntiFreeze third;
    third.Active = false;
    EXPECT_EQ(TIdAntiFreeze::Instance(), &third);
    EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), nullptr);
  }
  // third is destroyed before first, so first's destructor runs with no hook registered and must
  // leave it that way.
  EXPECT_EQ(TIdAntiFreeze::Instance(), nullptr);
}

// An empty pumpCalls means that the pump must stay out altogether.
struct ProcessCase {
  bool active;
  bool onlyWhenIdle;
  bool applicationHasPriority;
  bool idle;
  std::vector<bool> pumpCalls;  // the processAll argument of each pump call
};

std::ostream& operator<<(std::ostream& out, const ProcessCase& c) {
  return out << "active " << c.active << " onlyWhenIdle " << c.onlyWhenIdle << " priority "
             << c.applicationHasPriority << " idle " << c.idle;
}

class AntiFreezeProcessTest : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(AntiFreezeProcessTest, RunsThePumpWhenActiveAndIdleOrNotOnlyWhenIdle) {
  const ProcessCase& c = GetParam();
  TIdAntiFreeze hook;
  hook.Active = c.active;
  hook.OnlyWhenIdle = c.onlyWhenIdle;
  hook.ApplicationHasPriority = c.applicationHasPriority;
  std::vector<bool> calls;
  hook.Pump = [&](bool processAll) { calls.push_back(processAll); };
  TIdAntiFreeze::DoProcess(c.idle);
  EXPECT_EQ(calls, c.pumpCalls);
}

// With onlyWhenIdle set, idle false gives no call; with it cleared, the same idle value pumps
// once. The recorded argument follows applicationHasPriority, so the fourth row expects false. The
// last row would pump if it were active.
INSTANTIATE_TEST_SUITE_P(Settings, AntiFreezeProcessTest,
                         ::testing::Values(ProcessCase{true, true, true, true, {true}},
                                           ProcessCase{true, true, true, false, {}},
                                           ProcessCase{true, false, true, false, {true}},
                                           ProcessCase{true, false, false, true, {false}},
                                           ProcessCase{false, false, true, true, {}}));

TEST(AntiFreezeTest, NeverPumpsOffTheMainThread) {
  TIdAntiFreeze hook;
  // Cleared so that idleness cannot be what keeps the pump out; only the calling thread can.
  hook.OnlyWhenIdle = false;
  int calls = 0;
  hook.Pump = [&](bool) { ++calls; };
  std::thread other([&] {
    EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), nullptr);
    TIdAntiFreeze::DoProcess(true);
    // Called on the object itself, past the static look-up, so the thread check has to hold here
    // too.
    hook.Process(true);
  });
  other.join();
  EXPECT_EQ(calls, 0);
}

// A connected pair of socket handles on loopback.
class SocketPair {
 public:
  // One thread can do both ends: the system completes the connect through the listener's backlog
  // before AcceptPeer is called.
  SocketPair() {
    TIdSocketHandle listener;
    listener.OpenStreamSocket();
    listener.IP = "127.0.0.1";
    listener.BindLocal();
    listener.StartListening(1);
    client.OpenStreamSocket();
    client.SetRemote("127.0.0.1", listener.Port);
    EXPECT_EQ(client.ConnectToPeer(), 0);
    EXPECT_TRUE(server.AcceptPeer(listener.SocketId()));
  }

  TIdSocketHandle client;
  TIdSocketHandle server;
};

class SlicedWaitTest : public ::testing::Test {
 protected:
  SlicedWaitTest() {
    hook.IdleTimeOut = 50;
    hook.Pump = [this](bool) {
      // Counted before onPump runs, so the first call is number 1.
      ++pumpCalls;
      if (onPump) {
        onPump(pumpCalls);
      }
    };
  }

  TIdAntiFreeze hook;
  int pumpCalls = 0;
  std::function<void(int call)> onPump;
  SocketPair sockets;
};

TEST_F(SlicedWaitTest, ALimitedWaitRunsTheHookAfterEverySlice) {
  // 120 ms in slices of 50: a first piece of 20, then two of 50.
  EXPECT_FALSE(sockets.client.WaitReadable(120));
  EXPECT_EQ(pumpCalls, 3);

  pumpCalls = 0;
  // 100 divides evenly by 50, so there is no shorter first piece and the hook runs twice.
  EXPECT_FALSE(sockets.client.WaitReadable(100));
  EXPECT_EQ(pumpCalls, 2);
}

TEST_F(SlicedWaitTest, AnUnlimitedWaitEndsWhenDataArrives) {
  // Three idle slices pass before the byte is sent; the fourth finds it and ends the wait.
  onPump = [this](int call) {
    if (call == 3) {
      sockets.server.SendBytes("x", 1);
    }
  };
  // OnlyWhenIdle: the slice that finds the data tells the hook it was not idle, so the pump stays out.
  EXPECT_TRUE(sockets.client.WaitReadable(-2));
  EXPECT_EQ(pumpCalls, 3);
}

TEST_F(SlicedWaitTest, ASocketClosedByTheHookEndsTheWait) {
  onPump = [this](int call) {
    if (call == 2) {
      sockets.client.ShutdownAndClose();
    }
  };
  // True, so that the caller goes on to meet the close.
  EXPECT_TRUE(sockets.client.WaitReadable(-2));
  EXPECT_EQ(pumpCalls, 2);
  EXPECT_THROW(sockets.client.WaitReadable(-2), EIdConnClosedGracefully);
}

TEST_F(SlicedWaitTest, NoSlicesOffTheMainThread) {
  // Starts as true so that the false below can only come from the wait itself.
  bool readable = true;
  std::thread other([&] { readable = sockets.client.WaitReadable(120); });
  other.join();
  EXPECT_FALSE(readable);
  EXPECT_EQ(pumpCalls, 0);
}

}  // namespace
