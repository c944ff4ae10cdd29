// Names with IPv4 and IPv6 addresses: which addresses a name gives, and how a connect walks them.
//
// The names live in a resolver configuration of this test program's own: before any test runs, the
// program moves into a mount namespace of its own and puts its own hosts file, a resolver order of
// "files" alone and a name server on loopback over the system's files there. No query ever leaves the
// machine, and the machine's own files stay as they are. Without the rights for that (not root), every
// test here reports itself skipped with the reason.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdFTP.h"
#include "IdStack.h"
#include "IdTCPClient.h"
#include "RealFtpServer.h"
#include "ScriptedServer.h"

namespace {

std::string& PrivateResolverUnavailableReason() {
  static std::string reason = "the private resolver configuration was not set up";
  return reason;
}

class PrivateResolverEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { PrivateResolverUnavailableReason() = Install(); }
  void TearDown() override {
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

 private:
  // Empty on success, else why it could not be done.
  std::string Install() {
    if (unshare(CLONE_NEWNS) != 0) {
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    }
    // Mounts made here must not reach the machine's own namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make the mounts private: ") + std::strerror(errno);
    }
    char folderTemplate[] = "/tmp/quorvel-resolver-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
      return std::string("no temporary folder: ") + std::strerror(errno);
    }
    folder_ = folderTemplate;
    const std::pair<const char*, const char*> files[] = {
        {"/etc/hosts",
         "127.0.0.1 localhost\n"
         "127.0.0.1 dual.quorvel.test\n"
         "::1 dual.quorvel.test\n"
         "::1 v6only.quorvel.test\n"
         "::1 v6only.quorvel.test\n"
         "127.0.0.1 v4only.quorvel.test\n"},
        {"/etc/nsswitch.conf", "hosts: files\n"},
        {"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"},
    };
    for (const auto& [target, contents] : files) {
      const std::string source = folder_ + "/" + std::filesystem::path(target).filename().string();
      std::ofstream(source) << contents;
      if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
        return std::string("cannot put a file of its own over ") + target + ": " + std::strerror(errno);
      }
    }
    return std::string();
  }

  std::string folder_;
};

const auto* const privateResolver = ::testing::AddGlobalTestEnvironment(new PrivateResolverEnvironment);

#define REQUIRE_PRIVATE_RESOLVER()                                                                 \
  do {                                                                                             \
    if (!PrivateResolverUnavailableReason().empty()) {                                             \
      GTEST_SKIP() << "no private resolver configuration: " << PrivateResolverUnavailableReason(); \
    }                                                                                              \
  } while (false)

TEST(NameLookUpTest, AFirstIPv4AddressThenTheIPv6Ones) {
  REQUIRE_PRIVATE_RESOLVER();
  struct Case {
    std::string name;
    std::vector<std::string> addresses;
  };
  const std::vector<Case> cases = {
      {"dual.quorvel.test", {"127.0.0.1", "::1"}},
      {"v6only.quorvel.test", {"::1"}},  // listed twice, tried once
      {"v4only.quorvel.test", {"127.0.0.1"}},
      {"DUAL.quorvel.test", {"127.0.0.1", "::1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TIdStack::LookUpHostAddresses(c.name), c.addresses) << c.name;
    EXPECT_EQ(TIdStack::LookUpHostAddress(c.name), c.addresses.front()) << c.name;
  }
  try {
    TIdStack::LookUpHostAddress("absent.quorvel.test");
    ADD_FAILURE() << "an unknown name was found";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.SocketErrorCode(), IdSocketCode::HostNotFound);
  }
}

// How the client opens: straight on this thread (no limit) or waited on the connect thread.
class NameConnectTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_RESOLVER();
    QUORVEL_REQUIRE_IPV6_LOOPBACK();
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  }

  std::vector<std::string> statuses;
  TIdTCPClient client;
};

// Nothing listens on 127.0.0.1 at the port the server holds on ::1: a name's IPv4 address is refused
// and its IPv6 address is tried next; a name with only an IPv6 address goes straight there.
TEST_P(NameConnectTest, ARefusedIPv4AddressMovesOnToTheIPv6One) {
  struct Case {
    std::string name;
    std::vector<std::string> statuses;
  };
  const std::vector<Case> cases = {
      {"dual.quorvel.test",
       {"Resolving hostname dual.quorvel.test.", "Connecting to 127.0.0.1.", "Connecting to ::1.",
        "Connected."}},
      {"v6only.quorvel.test",
       {"Resolving hostname v6only.quorvel.test.", "Connecting to ::1.", "Connected."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    ScriptedServer server("::1");
    server.Reply("220 over IPv6");
    server.Start();
    client.Host = c.name;
    client.Port = server.Port();
    client.ReadTimeout = 10000;

    client.OpenConnection(GetParam());

    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(client.ReadLine(), "220 over IPv6");
    client.CloseConnection();
  }
}

// When every address fails, the IPv4 address's failure is the one reported, as for a name without
// IPv6 addresses.
TEST_P(NameConnectTest, WhenEveryAddressIsRefusedTheFirstFailureIsReported) {
  int port = 0;
  {
    ScriptedServer closedSoon("::1");  // a port free on ::1; 127.0.0.1 has none listening there either
    port = closedSoon.Port();
  }
  client.Host = "dual.quorvel.test";
  client.Port = port;

  std::string message;
  try {
    client.OpenConnection(GetParam());
    ADD_FAILURE() << "connected to a closed port";
  } catch (const EIdException& error) {
    message = error.what();
  }

  EXPECT_EQ(message, "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(statuses, (std::vector<std::string>{"Resolving hostname dual.quorvel.test.",
                                                "Connecting to 127.0.0.1.", "Connecting to ::1."}));
  EXPECT_FALSE(client.IsConnected());
}

// A window handler that closes the connection while the IPv4 attempt fails ends the connect there: the
// next address is not tried on a connection nobody holds any more.
TEST(NameConnectClosedTest, AConnectionClosedDuringTheWaitTriesNoFurtherAddress) {
  REQUIRE_PRIVATE_RESOLVER();
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  ScriptedServer server("::1");
  server.Start();
  TIdTCPClient client;
  std::vector<std::string> statuses;
  client.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) { statuses.push_back(text); };
  TIdAntiFreeze hook;
  hook.IdleTimeOut = 20;
  hook.OnlyWhenIdle = false;
  hook.Pump = [&](bool) { client.CloseConnection(); };
  client.Host = "dual.quorvel.test";
  client.Port = server.Port();

  EXPECT_THROW(client.OpenConnection(10000), EIdException);

  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Resolving hostname dual.quorvel.test.", "Connecting to 127.0.0.1.",
                                      "Disconnecting.", "Disconnected."}));
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(server.ConnectionsAccepted(), 0);
}

std::string PrintWay(const ::testing::TestParamInfo<int>& info) {
  return info.param == -1 ? "Straight" : "Waited";
}

INSTANTIATE_TEST_SUITE_P(Ways, NameConnectTest, ::testing::Values(-1, 10000), PrintWay);

// A session reached by a name that has only an IPv6 address runs its transfers over EPSV.
TEST(NameSessionTest, AnIPv6OnlyNameGetsExtendedPassiveMode) {
  REQUIRE_PRIVATE_RESOLVER();
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  ScriptedServer server("::1");
  server.Reply("220 ready").ExpectEpsv().ExpectAndReply("NLST", "150 Here").AcceptData();
  server.SendData("one\r\ntwo\r\n").CloseData().Reply("226 Done");
  server.Start();
  TIdFTP ftp;
  ftp.ReadTimeout = 10000;
  ftp.Passive = true;
  ftp.Host = "v6only.quorvel.test";
  ftp.Port = server.Port();
  ftp.ConnectAndLogin(false);

  TStrings names;
  ftp.ListDirectory(&names, "", false);

  EXPECT_EQ(names, (TStrings{"one", "two"}));
  EXPECT_TRUE(server.Completed());
  ftp.CloseConnection();
}

}  // namespace
