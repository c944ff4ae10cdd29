// quorvel-ftp against a scripted server that aborts transfers or stalls: an aborted transfer is a
// failure with the server's words, and every wait ends at its limit, while a slow transfer that keeps
// moving completes.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "ScriptedLogin.h"
#include "ScriptedServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---- Transfers the server aborts ----

struct AbortCase {
  std::string name;
  std::vector<std::string> command;
  // The server's side from PASV to the aborting replies.
  std::function<void(ScriptedServer&)> transfer;
  std::string error;  // the whole of standard error
  std::string out;
};

class CliAbortTest : public ::testing::TestWithParam<AbortCase> {};

TEST_P(CliAbortTest, EndsWithStatusOneAndTheServersReply) {
  ScriptedServer server;
  LogIn(server).ExpectPasv();
  GetParam().transfer(server);
  server.Expect("QUIT");
  server.Start();
  TemporaryDirectory local;
  WriteLocalFile(local / "up.bin", "upload");
  CliEnvironment environment;
  environment.workingDirectory = local.Path().string();
  std::vector<std::string> arguments{Address(server)};
  arguments.insert(arguments.end(), GetParam().command.begin(), GetParam().command.end());

  const CliRun run = RunQuorvelFtp(arguments, environment);

  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, GetParam().error);
  EXPECT_EQ(run.out, GetParam().out);
  if (GetParam().command.front() == "get") {
    // What arrived stays for --resume.
    EXPECT_EQ(ReadLocalFile(local / "f.bin"), "12345");
  }
  EXPECT_TRUE(server.Completed());
}

const std::string kAborted426 = "quorvel-ftp: server refused: 426 Connection closed; transfer aborted.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CliAbortTest,
    ::testing::Values(
        AbortCase{"PartOfADownload",
                  {"get", "f.bin"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("RETR f.bin", "150 here").AcceptData().SendData("12345").CloseData();
                    s.Reply("426 Connection closed; transfer aborted.").Reply("226 Abort successful");
                  },
                  kAborted426,
                  ""},
        // The abort arrives with the reply that starts the transfer, so it already waits in the
        // client's input buffer when the data phase ends.
        AbortCase{
            "AbortReadWithTheStartOfADownload",
            {"get", "f.bin"},
            [](ScriptedServer& s) {
              s.Expect("RETR f.bin")
                  .AcceptData()
                  .Send("150 here\r\n426 Connection closed; transfer aborted.\r\n226 Abort successful\r\n")
                  .SendData("12345")
                  .CloseData();
            },
            kAborted426,
            ""},
        // A lone final reply ends the run at once, not at the time limit.
        AbortCase{"LoneAbortOfADownload",
                  {"get", "f.bin"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("RETR f.bin", "150 here").AcceptData().SendData("12345").CloseData();
                    s.Reply("426 Connection closed; transfer aborted.");
                  },
                  kAborted426,
                  ""},
        AbortCase{"LoneAbortOfAListingWith450",
                  {"ls"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("LIST", "150 listing").AcceptData().SendData("a.txt\r\n").CloseData();
                    s.Reply("450 Directory changed meanwhile");
                  },
                  "quorvel-ftp: server refused: 450 Directory changed meanwhile\n",
                  "a.txt\n"},
        AbortCase{"DownloadWith450And225",
                  {"get", "f.bin"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("RETR f.bin", "150 here").AcceptData().SendData("12345").CloseData();
                    s.Reply("450 File busy, transfer stopped.").Reply("225 Data connection open");
                  },
                  "quorvel-ftp: server refused: 450 File busy, transfer stopped.\n",
                  ""},
        AbortCase{"Upload",
                  {"put", "up.bin"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("STOR up.bin", "150 go").AcceptData().ReceiveData();
                    s.Reply("426 Connection closed; transfer aborted.").Reply("226 Abort successful");
                  },
                  kAborted426,
                  ""},
        // The lines that arrived are printed; the status still says the listing is not whole.
        AbortCase{"ListingWithAMultiLineReply",
                  {"ls"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("LIST", "150 listing").AcceptData().SendData("a.txt\r\nb.t").CloseData();
                    s.Reply("426-Connection closed;\r\n426 transfer aborted.").Reply("226 Abort successful");
                  },
                  kAborted426,
                  "a.txt\nb.t\n"},
        AbortCase{"NameListWith450",
                  {"nlst"},
                  [](ScriptedServer& s) {
                    s.ExpectAndReply("NLST", "150 names").AcceptData().CloseData();
                    s.Reply("450 Directory changed meanwhile").Reply("226 Closing");
                  },
                  "quorvel-ftp: server refused: 450 Directory changed meanwhile\n",
                  ""}),
    [](const ::testing::TestParamInfo<AbortCase>& testCase) { return testCase.param.name; });

// ---- Waits that end at their limits ----

// A local file bigger than every socket buffer between the client and a server that never reads.
std::string BigSparseFile(const TemporaryDirectory& local) {
  const std::string path = local / "big.bin";
  WriteLocalFile(path, "");
  std::filesystem::resize_file(path, 64 * 1024 * 1024);
  return path;
}

struct StallCase {
  std::string name;
  std::vector<std::string> command;
  // The server's side after the log-in, up to where it stalls; port is a passive port whose connects
  // never complete.
  std::function<void(ScriptedServer&, int port)> script;
  std::string error;  // a part of standard error
  std::string kept;   // what a download to f.bin keeps for --resume; empty: no such file
};

class CliStallTest : public ::testing::TestWithParam<StallCase> {};

// Every limit is half a second here; without it each case would wait for two minutes or for ever.
TEST_P(CliStallTest, EndsAtTheLimitWithStatusThree) {
  PendingConnectTarget neverAccepting;
  ScriptedServer server;
  GetParam().script(server, neverAccepting.Port());
  // The server stops here, without closing anything, until the test ends.
  server.Stall(60000);
  server.Start();
  TemporaryDirectory local;
  BigSparseFile(local);
  CliEnvironment environment;
  environment.workingDirectory = local.Path().string();
  std::vector<std::string> arguments{"--timeout", "500", "--connect-timeout", "500", Address(server)};
  arguments.insert(arguments.end(), GetParam().command.begin(), GetParam().command.end());

  const Clock::time_point start = Clock::now();
  const CliRun run = RunQuorvelFtp(arguments, environment);

  EXPECT_FALSE(run.timedOut);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_TRUE(Contains(run.err, GetParam().error)) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  if (GetParam().kept.empty()) {
    EXPECT_FALSE(std::filesystem::exists(local / "f.bin"));
  } else {
    EXPECT_EQ(ReadLocalFile(local / "f.bin"), GetParam().kept);
  }
}

std::string PassiveReplyFor(int port) {
  return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
         std::to_string(port % 256) + ").";
}

const std::string kSilence = ": the server sent nothing for 500 ms (--timeout)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CliStallTest,
    ::testing::Values(
        // The message follows the control connection's host and port.
        StallCase{"NoGreeting", {"pwd"}, [](ScriptedServer&, int) {}, kSilence, ""},
        // The blocks completed before the stall stay (blocks of 32768 bytes unless --buffer says
        // otherwise); the piece of the block in hand is lost, as after any failed receive.
        StallCase{"DownloadStopsMidway",
                  {"get", "f.bin"},
                  [](ScriptedServer& s, int) {
                    LogIn(s).ExpectPasv().ExpectAndReply("RETR f.bin", "150 here").AcceptData();
                    s.SendDataRepeated('d', 40000);
                  },
                  "quorvel-ftp" + kSilence,
                  std::string(32768, 'd')},
        StallCase{"NothingAfter150",
                  {"ls"},
                  [](ScriptedServer& s, int) { LogIn(s).ExpectPasv().ExpectAndReply("LIST", "150 listing"); },
                  "quorvel-ftp" + kSilence,
                  ""},
        StallCase{"NoFinalReply",
                  {"get", "f.bin", "-"},
                  [](ScriptedServer& s, int) {
                    LogIn(s).ExpectPasv().ExpectAndReply("RETR f.bin", "150 here").AcceptData().SendData("1");
                    s.CloseData();
                  },
                  "quorvel-ftp" + kSilence,
                  ""},
        StallCase{"PassiveConnectNeverAccepted",
                  {"ls"},
                  [](ScriptedServer& s, int port) { LogIn(s).ExpectAndReply("PASV", PassiveReplyFor(port)); },
                  "quorvel-ftp: the data connection did not open within 500 ms (--connect-timeout)\n",
                  ""},
        StallCase{"UploadNeverRead",
                  {"put", "big.bin"},
                  [](ScriptedServer& s, int) {
                    LogIn(s).ExpectPasv().ExpectAndReply("STOR big.bin", "150 go").AcceptData();
                  },
                  "quorvel-ftp: the server took none of the upload for 500 ms (--timeout)\n",
                  ""}),
    [](const ::testing::TestParamInfo<StallCase>& testCase) { return testCase.param.name; });

// The limit bounds the silence between blocks, not the whole transfer: a block every 300 ms for about
// three seconds passes a limit of one second.
TEST(CliLimitTest, ASlowTransferThatKeepsMovingCompletes) {
  ScriptedServer server;
  LogIn(server).ExpectPasv().ExpectAndReply("RETR slow.bin", "150 here").AcceptData();
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    const std::string block = "block " + std::to_string(i) + "\n";
    server.SendData(block).Stall(300);
    expected += block;
  }
  server.CloseData().Reply("226 done").Expect("QUIT");
  server.Start();
  TemporaryDirectory local;
  CliEnvironment environment;
  environment.workingDirectory = local.Path().string();

  const CliRun run =
      RunQuorvelFtp({"--timeout", "1000", "--no-times", Address(server), "get", "slow.bin"}, environment);

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadLocalFile(local / "slow.bin"), expected);
  EXPECT_TRUE(server.Completed());
}

}  // namespace
