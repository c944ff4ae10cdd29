// quorvel-ftp against vsftpd and pyftpdlib listening on ::1 alone, reached as [::1]:PORT, in passive
// mode (EPSV) and active mode (EPRT): the listing, transfers both ways byte for byte, the commands on
// the wire, and where a refused connect is reported.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "RealFtpServer.h"

namespace {

class CliIPv6Test : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_IPV6_LOOPBACK();
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind, RealFtpServerOptions{.ipv6 = true});
  }

  // quorvel-ftp [login and mode, then options] [::1]:PORT command..., run inside the local directory.
  CliRun Run(const std::vector<std::string>& command, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{"--user", server_->User()};
    if (!GetParam().passive) {
      arguments.push_back("--active");
    }
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("[" + server_->Host() + "]:" + std::to_string(server_->Port()));
    arguments.insert(arguments.end(), command.begin(), command.end());
    CliEnvironment environment;
    environment.variables = {{"QUORVEL_PASSWORD", server_->Password()}};
    environment.workingDirectory = local_.Path().string();
    return RunQuorvelFtp(arguments, environment);
  }

  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

TEST_P(CliIPv6Test, GetAndPutAreByteExact) {
  const std::string download = MixedBytes(2 * 1024 * 1024 + 321);
  server_->PutFile("pub/data.bin", download);
  ASSERT_TRUE(EndedWith(Run({"get", "pub/data.bin"}), 0));
  EXPECT_TRUE(ReadLocalFile(local_ / "data.bin") == download) << "the download differs";

  const std::string upload = MixedBytes(1536 * 1024 + 17);
  WriteLocalFile(local_ / "up.bin", upload);
  ASSERT_TRUE(EndedWith(Run({"put", "up.bin", "stored.bin"}), 0));
  EXPECT_TRUE(server_->ReadFile("stored.bin") == upload) << "the upload differs";
}

TEST_P(CliIPv6Test, ListingTravelsOverTheExtendedCommands) {
  server_->PutFile("a.txt", "a");
  server_->PutFile("sub/inner.txt", "inner");

  const CliRun run = Run({"ls"}, {"--trace", "--verbose"});
  ASSERT_TRUE(EndedWith(run, 0));
  EXPECT_TRUE(Contains(run.out, "a.txt")) << run.out;
  EXPECT_TRUE(Contains(run.out, "sub")) << run.out;
  EXPECT_FALSE(Contains(run.out, "inner.txt")) << run.out;
  EXPECT_TRUE(Contains(run.err, "Connecting to ::1.")) << run.err;
  // PASV and PORT cannot name an IPv6 address: neither may go out, not even as a first try.
  if (GetParam().passive) {
    EXPECT_TRUE(Contains(run.err, ": EPSV<EOL>")) << run.err;
  } else {
    EXPECT_TRUE(Contains(run.err, ": EPRT |2|::1|")) << run.err;
  }
  EXPECT_FALSE(Contains(run.err, ": PASV")) << run.err;
  EXPECT_FALSE(Contains(run.err, ": PORT ")) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, CliIPv6Test,
                         ::testing::Values(Setup{FtpServerKind::Vsftpd, true},
                                           Setup{FtpServerKind::Vsftpd, false},
                                           Setup{FtpServerKind::Pyftpdlib, true},
                                           Setup{FtpServerKind::Pyftpdlib, false}),
                         SetupName);

TEST(CliIPv6, ARefusedConnectNamesTheAddressInBrackets) {
  QUORVEL_REQUIRE_IPV6_LOOPBACK();
  // A port on ::1 that refuses every connect: bound, never listening.
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin6_port));

  const CliRun run = RunQuorvelFtp({"[::1]:" + port, "ls"});
  close(fd);
  EXPECT_TRUE(EndedWith(run, 3));
  // Without the brackets the port would read as the address's last group.
  EXPECT_EQ(run.err, "quorvel-ftp: [::1]:" + port + ": Socket Error # 10061: Connection refused.\n");
}

}  // namespace
