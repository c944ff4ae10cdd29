// quorvel-ftp's exit statuses where no well-behaved server is involved: the command line, local
// files checked before connecting, a port nobody serves, a connect that never completes, and a
// scripted server that closes at the wrong moment.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "ScriptedLogin.h"
#include "ScriptedServer.h"

namespace {

// A loopback port that refuses every connect: bound, never listening.
class RefusingPort {
 public:
  // The port is the kernel's choice: sin_port stays zero after the empty initialiser, so bind
  // takes a free one, and getsockname has to come after bind to learn which. With no listen, a
  // connect is refused at once, while the bound socket keeps the number from being handed to
  // another program. SOCK_CLOEXEC keeps the descriptor out of programs that are executed from
  // here.
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  // Closing gives the number back to the system, so the object must outlive the client run that
  // counts on the refusal.
  ~RefusingPort() { close(fd_); }
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The statuses in the cases fall into three groups: 2 for a command line that is turned down, 3
// for a connection that fails, 4 for a local file that cannot be used.
struct StatusCase {
  std::string name;
  std::vector<std::string> arguments;  // "HOST" stands for a port that refuses connects
  int status;
  std::string errorPart;
};

class CliStatusTest : public ::testing::TestWithParam<StatusCase> {
 protected:
  // GoogleTest builds a new fixture for each case, so no case sees another's port or files.
  RefusingPort refusing_;
  TemporaryDirectory local_;
};

// Every case names a port that refuses connects: a status other than 3 proves that the program gave
// up before trying to connect.
TEST_P(CliStatusTest, EndsWithItsStatusAndOneClearLine) {
  // A copy, because GetParam() returns a const reference and the port is known only once the
  // fixture exists.
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    if (argument == "HOST") {
      argument = refusing_.HostAndPort();
    }
  }
  WriteLocalFile(local_ / "exists.txt", "mine");
  CliEnvironment environment;
  // Relative names in the cases, such as "missing.bin" or "no/such/dir/x", are looked up from this
  // directory.
  environment.workingDirectory = local_.Path().string();
  const CliRun run = RunQuorvelFtp(arguments, environment);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, GetParam().status) << run.err;
  // rfind with position 0 can match only at the start, so this is a prefix test. It also fails on
  // empty output, which the newline check below would let through: there npos equals size() - 1.
  EXPECT_EQ(run.err.rfind("quorvel-ftp: ", 0), 0u) << run.err;
  EXPECT_TRUE(Contains(run.err, GetParam().errorPart)) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadLocalFile(local_ / "exists.txt"), "mine");
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CliStatusTest,
    ::testing::Values(
        StatusCase{"NoArguments", {}, 2, "quorvel-ftp: missing HOST (see 'quorvel-ftp --help')\n"},
        StatusCase{"UnknownCommand", {"HOST", "download", "x"}, 2, "unknown command 'download'"},
        StatusCase{"BadPort", {"127.0.0.1:99999", "ls"}, 2, "PORT: '99999'"},
        StatusCase{"IPv6BracketNotClosed", {"[::1", "ls"}, 2, "HOST '[::1': the '[' is not closed"},
        StatusCase{"IPv6BadPort", {"[::1]:99999", "ls"}, 2, "PORT: '99999'"},
        StatusCase{"ForceWithResume", {"HOST", "get", "--force", "--resume", "x"}, 2, "exclude each other"},
        StatusCase{"LineBreakInAName", {"HOST", "rm", "a\r\nDELE b"}, 2, "line break"},
        // A readable password file, even an empty one, lets the program go on to connect.
        StatusCase{"EmptyPasswordFile", {"--password-file", "/dev/null", "HOST", "pwd"}, 3, "10061"},
        StatusCase{"ExistingLocalFile", {"HOST", "get", "exists.txt"}, 4, "'exists.txt' exists; --force"},
        StatusCase{"DirectoryOfTheDownloadMissing",
                   {"HOST", "get", "x", "no/such/dir/x"},
                   4,
                   "cannot create 'no/such/dir/x': No such file or directory"},
        StatusCase{
            "MissingUpload", {"HOST", "put", "missing.bin"}, 4, "missing.bin\". No such file or directory"},
        StatusCase{"UploadNamingNoFile", {"HOST", "put", "."}, 2, "names no file"},
        StatusCase{"UploadOfADirectory", {"HOST", "put", "/tmp", "x"}, 4, "'/tmp' is a directory"},
        StatusCase{"MissingPasswordFile",
                   {"--password-file", "missing", "HOST", "pwd"},
                   4,
                   "cannot read the password file 'missing': No such file or directory"},
        StatusCase{"ConnectionRefused", {"HOST", "ls"}, 3, ": Socket Error # 10061: Connection refused."}),
    [](const ::testing::TestParamInfo<StatusCase>& testCase) { return testCase.param.name; });

TEST(CliTest, APasswordWithALineBreakIsRefusedBeforeConnecting) {
  RefusingPort refusing;
  TemporaryDirectory local;
  // The carriage return stands alone in the middle of the text, so a check for "\r\n" pairs would
  // miss it.
  WriteLocalFile(local / "password", "first\rinjected\n");
  const CliRun run =
      RunQuorvelFtp({"--password-file", local / "password", "-u", "bob", refusing.HostAndPort(), "pwd"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "quorvel-ftp: the password may not hold a line break\n");
}

TEST(CliTest, HelpAndVersionGoToStandardOutput) {
  const CliRun help = RunQuorvelFtp({"--help"});
  EXPECT_EQ(help.status, 0);
  // Only the usage line is compared, so the rest of the help can change freely; the version output
  // below must match whole.
  EXPECT_EQ(help.out.rfind("Usage: quorvel-ftp [OPTIONS] HOST[:PORT] COMMAND [ARG...]\n", 0), 0u);
  EXPECT_EQ(help.err, "");

  const CliRun version = RunQuorvelFtp({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvel-ftp 4.0\n");
}

TEST(CliTest, AConnectThatNeverCompletesEndsAtTheLimit) {
  PendingConnectTarget target;
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = RunQuorvelFtp(
      {"--connect-timeout", "300", target.Address() + ":" + std::to_string(target.Port()), "pwd"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(Contains(run.err, "Connect timed out.")) << run.err;
  // A loose bound, a hundred times the 300 ms limit, so that a busy machine does not fail the
  // test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(CliTest, AServerThatClosesDuringTheLoginIsANetworkFailure) {
  ScriptedServer server;
  server.Reply("220 scripted")
      .ExpectAndReply("USER anonymous", "331 any password")
      .ExpectPrefix("PASS")
      .CloseControl();
  server.Start();
  const CliRun run = RunQuorvelFtp({Address(server), "pwd"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(Contains(run.err, "Connection Closed Gracefully.")) << run.err;
  EXPECT_TRUE(server.Completed());
}

TEST(CliTest, ADownloadCutShortKeepsWhatArrivedForAResume) {
  ScriptedServer server;
  // Both connections close with no final reply after the data, so the client cannot take the file
  // as whole. With blocks of 32768 bytes, 100000 bytes are three blocks and 1696 bytes more, and
  // the check below wants that tail kept too.
  LogIn(server)
      .ExpectPasv()
      .ExpectAndReply("RETR big.bin", "150 here it comes")
      .AcceptData()
      .SendDataRepeated('d', 100000)
      .CloseData()
      .CloseControl();
  server.Start();
  TemporaryDirectory local;
  CliEnvironment environment;
  environment.workingDirectory = local.Path().string();
  const CliRun run = RunQuorvelFtp({Address(server), "get", "big.bin"}, environment);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(ReadLocalFile(local / "big.bin"), std::string(100000, 'd'));
  EXPECT_TRUE(server.Completed());
}

TEST(CliTest, AReaderThatGoesAwayEndsTheDownloadQuietly) {
  ScriptedServer server;
  // Sixteen mebibytes are far more than a pipe holds by default, so the client is still writing
  // when head exits. Either side of the transfer may then break off, hence PeerMayClose after the
  // data; the script awaits a close, not a QUIT.
  LogIn(server)
      .ExpectPasv()
      .ExpectAndReply("RETR big.bin", "150 here it comes")
      .AcceptData()
      .SendDataRepeated('d', 16 * 1024 * 1024)
      .PeerMayClose()
      .CloseData()
      .ExpectClose()
      .PeerMayClose();
  server.Start();
  // Only the first byte is read; the shell reports the client's own status.
  const std::string pipeline = "'" + QuorvelFtpPath() + "' " + Address(server) +
                               " get big.bin - | head -c 1 >/dev/null; exit ${PIPESTATUS[0]}";
  // PIPESTATUS is a bash array, so a plain sh will not do; without it the shell would report the
  // status of head.
  const CliRun run = RunProgram("/bin/bash", {"-c", pipeline});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(server.Completed());
}

}  // namespace
