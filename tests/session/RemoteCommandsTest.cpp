// The simple remote commands against a scripted server: what each sends, which answers it accepts,
// what it makes of the reply, and that a refused or rejected command leaves the session usable.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "MemoryStream.h"
#include "ScriptedClient.h"

namespace {

using Command = std::function<void(TIdFTP&)>;

// After every case the session must still answer.
void ExpectSessionUsable(ScriptedClient& s) {
  // The script has to hold a NOOP exchange at this point. The 200 also shows that the command
  // before took its whole reply: a line left over would be read here as the answer to NOOP.
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);
}

// One command and one answer to it. The line is given without its line end, and the reply must be
// a single line with a code and a blank in front, because the test cuts off its first four
// characters to get the expected error text.
struct CommandCase {
  std::string name;
  Command run;
  std::string line;
  std::string reply;
  int rejectedCode;  // 0: accepted
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, SendsTheLineAndChecksTheAnswer) {
  const CommandCase& c = GetParam();
  ScriptedClient s;
  // Connecting without a log-in sends nothing of its own, so the case's line is the first the
  // server reads after its greeting.
  s.server.Reply("220 Hi").ExpectAndReply(c.line, c.reply).ExpectAndReply("NOOP", "200 OK");
  s.StartAndConnect();

  if (c.rejectedCode == 0) {
    // The wrapper returns nothing, so an accepted command is checked only by the line it sent and
    // by not throwing.
    EXPECT_NO_THROW(c.run(s.client));
  } else {
    try {
      c.run(s.client);
      ADD_FAILURE() << "the answer was accepted";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), c.rejectedCode);
      // The error text is the reply without its code, with a line end put back: "550 Exists" gives
      // "Exists\r\n".
      EXPECT_EQ(e.Message(), c.reply.substr(4) + "\r\n");
    }
  }
  ExpectSessionUsable(s);
  EXPECT_TRUE(s.server.Completed());
}

// A success code is not enough, as each command has its own accepted codes. CWD takes 250 and 200
// alike, while MKD takes 257 and turns "250 Made it" into an error with ReplyCode 250. The case
// names become part of the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{"Cwd250", [](TIdFTP& c) { c.ChangeRemoteDir("/pub"); }, "CWD /pub", "250 OK", 0},
        CommandCase{"Cwd200", [](TIdFTP& c) { c.ChangeRemoteDir("/pub"); }, "CWD /pub", "200 OK", 0},
        CommandCase{"Cwd550", [](TIdFTP& c) { c.ChangeRemoteDir("gone"); }, "CWD gone",
                    "550 No such directory", 550},
        // Names go out byte for byte: blanks, quotes and bytes that are not UTF-8 included.
        CommandCase{"CwdNameUnchanged", [](TIdFTP& c) { c.ChangeRemoteDir(" My \"Files\"/\xcf\xf0 "); },
                    "CWD  My \"Files\"/\xcf\xf0 ", "250 OK", 0},
        CommandCase{"Mkd257", [](TIdFTP& c) { c.MakeRemoteDir("new"); }, "MKD new", "257 \"/new\" created",
                    0},
        CommandCase{"Mkd250", [](TIdFTP& c) { c.MakeRemoteDir("new"); }, "MKD new", "250 Made it", 250},
        CommandCase{"Mkd550", [](TIdFTP& c) { c.MakeRemoteDir("new"); }, "MKD new", "550 Exists", 550},
        CommandCase{"Rmd250", [](TIdFTP& c) { c.RemoveRemoteDir("old"); }, "RMD old", "250 Removed", 0},
        CommandCase{"Rmd550", [](TIdFTP& c) { c.RemoveRemoteDir("old"); }, "RMD old", "550 Not empty", 550},
        CommandCase{"Dele250", [](TIdFTP& c) { c.DeleteRemoteFile("a b.txt"); }, "DELE a b.txt",
                    "250 Deleted", 0},
        CommandCase{"Dele550", [](TIdFTP& c) { c.DeleteRemoteFile("a"); }, "DELE a", "550 Permission denied",
                    550},
        CommandCase{"Pwd550", [](TIdFTP& c) { c.ReadRemoteDir(); }, "PWD", "550 No current directory", 550}),
    CaseName());

// An empty path is the expected result where the reply holds no pair of quotes, and also where the
// quotes enclose nothing; a caller can't tell the two apart.
struct PwdCase {
  std::string name;
  std::string reply;
  std::string path;
};

class ReadRemoteDirTest : public ::testing::TestWithParam<PwdCase> {};

// Here a reply without a usable path is no error: ReadRemoteDir returns an empty string. It throws
// when the code itself is refused, as the Pwd550 case above checks.
TEST_P(ReadRemoteDirTest, TakesThePathBetweenTheFirstQuotes) {
  const PwdCase& c = GetParam();
  ScriptedClient s;
  s.server.Reply("220 Hi").ExpectAndReply("PWD", c.reply);
  s.StartAndConnect();

  EXPECT_EQ(s.client.ReadRemoteDir(), c.path);
  EXPECT_TRUE(s.server.Completed());
}

// The path runs from the first quote to the very next one. A doubled quote is not unescaped:
// "/odd""name" ends after /odd. With one quote only there is no end, so the result is empty rather
// than the rest of the line. In a multi-line reply the first line decides, giving /first and not
// /second.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadRemoteDirTest,
    ::testing::Values(PwdCase{"Quoted", "257 \"/pub/files\" is the current directory", "/pub/files"},
                      PwdCase{"NoQuotes", "257 /pub/files is the current directory", ""},
                      PwdCase{"OneQuote", "257 \"/pub/files is the current directory", ""},
                      PwdCase{"DoubledQuoteEndsIt", "257 \"/odd\"\"name\" is current", "/odd"},
                      PwdCase{"EmptyQuotes", "257 \"\" nowhere", ""},
                      PwdCase{"PathWithBlanks", "257 \"/My Files\"", "/My Files"},
                      PwdCase{"FirstLineOfMultiLine", "257-\"/first\" here\r\n257 \"/second\"", "/first"}),
    CaseName());

// A size of -1 means that no size could be read, whether the server refused or its text was no
// plain number.
struct SizeCase {
  std::string name;
  std::string reply;
  int64_t size;
};

class RemoteFileSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Unlike the commands above, SIZE does not throw on a 550. The caller gets -1, and the NOOP
// afterwards shows that the refusal was read as a normal reply.
TEST_P(RemoteFileSizeTest, ReadsTheSizeOrGivesMinusOne) {
  const SizeCase& c = GetParam();
  ScriptedClient s;
  s.server.Reply("220 Hi").ExpectAndReply("SIZE big file.iso", c.reply).ExpectAndReply("NOOP", "200 OK");
  s.StartAndConnect();

  EXPECT_EQ(s.client.RemoteFileSize("big file.iso"), c.size);
  ExpectSessionUsable(s);
  EXPECT_TRUE(s.server.Completed());
}

// Only code 213 counts, so "200 1234" gives -1. Blanks around the digits are ignored, but anything
// else beside them spoils the value, as in "1234 bytes", "0x10" or "-5". 3221225472 is 3 GiB and
// would not fit a signed 32-bit integer. 9223372036854775807 is the largest signed 64-bit value;
// one more gives -1 instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Replies, RemoteFileSizeTest,
                         ::testing::Values(SizeCase{"Plain", "213 1234", 1234}, SizeCase{"Zero", "213 0", 0},
                                           SizeCase{"ExtraBlanks", "213   1234  ", 1234},
                                           SizeCase{"NotFound", "550 No such file", -1},
                                           SizeCase{"OtherSuccessCode", "200 1234", -1},
                                           SizeCase{"WithUnit", "213 1234 bytes", -1},
                                           SizeCase{"NotANumber", "213 twelve", -1},
                                           SizeCase{"Hexadecimal", "213 0x10", -1},
                                           SizeCase{"Empty", "213", -1},
                                           // Sizes are 64-bit: beyond 2 GiB the value comes back as it is.
                                           SizeCase{"Above2GiB", "213 3221225472", 3221225472},
                                           SizeCase{"Largest", "213 9223372036854775807", INT64_MAX},
                                           SizeCase{"Overflowing", "213 9223372036854775808", -1},
                                           SizeCase{"Negative", "213 -5", -1}),
                         CaseName());

// No code is checked for a raw command: 500 comes back as a return value where the other commands
// would throw, so the caller has to look at it.
TEST(SendRawCommandTest, SendsTheLineAsItIsAndReturnsAnyCode) {
  ScriptedClient s;
  s.server.Reply("220 Hi")
      .ExpectAndReply("SITE CHMOD 644 a b", "200 Done")
      .ExpectAndReply("XYZZY", "500 Unknown command")
      .ExpectAndReply("HELP", "214-Commands:\r\n USER PASS\r\n214 End");
  s.StartAndConnect();

  EXPECT_EQ(s.client.SendRawCommand("SITE CHMOD 644 a b"), 200);
  EXPECT_EQ(s.client.SendRawCommand("XYZZY"), 500);
  EXPECT_EQ(s.client.SendRawCommand("HELP"), 214);
  // The line between "214-Commands:" and "214 End" carries no code, yet it counts as a line of the
  // reply, which makes three.
  EXPECT_EQ(s.client.LastReply().Text().size(), 3u);
  EXPECT_TRUE(s.server.Completed());
}

// The function receives the complete bad argument and passes it to one command, so adding a
// command that takes an argument needs only one more entry in the table below.
struct RefusalCase {
  std::string name;
  std::function<void(TIdFTP&, const std::string& argument)> run;
};

class CommandArgumentTest : public ::testing::TestWithParam<std::tuple<RefusalCase, std::string>> {};

// A line end or NUL in an argument would put a second command on the control connection: the command
// is refused before anything is sent, and the next command goes through.
TEST_P(CommandArgumentTest, RefusedBeforeAnythingIsSent) {
  // Each test gets one command paired with one forbidden character. Twelve commands and three
  // characters make 36 tests.
  const auto& [c, bad] = GetParam();
  ScriptedClient s;
  // NOOP is the only command in the script, so anything sent by the refused call would arrive in
  // its place.
  s.server.Reply("220 Hi").ExpectAndReply("NOOP", "200 OK");
  s.StartAndConnect();

  try {
    // For a CR the argument is "a\rDELE precious". The character is held in a std::string, so a
    // NUL keeps its length of one and does not cut the argument short.
    c.run(s.client, "a" + bad + "DELE precious");
    ADD_FAILURE() << "the command was sent";
  } catch (const EIdInvalidCommandArgument& e) {
    EXPECT_EQ(e.Message(), "Invalid character in command argument.");
  }
  EXPECT_TRUE(s.client.IsConnected());
  ExpectSessionUsable(s);
  EXPECT_TRUE(s.server.Completed());
  // The exact bytes matter: neither the start of the refused command nor, for the two listings,
  // any command to prepare a data connection may have gone out.
  EXPECT_EQ(s.server.Received(), "NOOP\r\n");
}

// The listings that take a path, into a stream of their own.
void ListMachine(TIdFTP& c, const std::string& path) {
  // The stream lasts for this call only. The listing is expected to throw, so nothing is ever read
  // from it.
  TMemoryStream listing;
  c.ListMachineToStream(listing, path);
}

void ListEveryEntry(TIdFTP& c, const std::string& path) {
  TMemoryStream listing;
  c.ListEveryEntryToStream(listing, path);
}

// RawEndingInIt picks the character at index 1 of the argument, right after the "a", and so sends
// "NOOP" plus just that character, without the DELE part.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandArgumentTest,
    ::testing::Combine(
        ::testing::Values(
            RefusalCase{"Cwd", [](TIdFTP& c, const std::string& a) { c.ChangeRemoteDir(a); }},
            RefusalCase{"Mkd", [](TIdFTP& c, const std::string& a) { c.MakeRemoteDir(a); }},
            RefusalCase{"Rmd", [](TIdFTP& c, const std::string& a) { c.RemoveRemoteDir(a); }},
            RefusalCase{"Dele", [](TIdFTP& c, const std::string& a) { c.DeleteRemoteFile(a); }},
            RefusalCase{"Size", [](TIdFTP& c, const std::string& a) { c.RemoteFileSize(a); }},
            RefusalCase{"Mdtm", [](TIdFTP& c, const std::string& a) { c.RemoteFileTime(a); }},
            RefusalCase{"Mlst", [](TIdFTP& c, const std::string& a) { c.MachineFacts(a); }},
            RefusalCase{"Mfmt", [](TIdFTP& c, const std::string& a) { c.SetModificationTime(a, 0); }},
            RefusalCase{"Mlsd", ListMachine}, RefusalCase{"ListA", ListEveryEntry},
            RefusalCase{"Raw", [](TIdFTP& c, const std::string& a) { c.SendRawCommand("SITE " + a); }},
            // A line end at the very end would end the raw line early and still add one.
            RefusalCase{"RawEndingInIt",
                        [](TIdFTP& c, const std::string& a) { c.SendRawCommand("NOOP" + a.substr(1, 1)); }}),
        ForbiddenCharacters()),
    CaseAndCharacterName());

TEST(CommandStateTest, CommandsNeedAnOpenConnection) {
  // The same list runs against a client that was never connected and against one whose server has
  // gone, so both states are checked for the same commands.
  const std::vector<Command> commands = {
      [](TIdFTP& c) { c.ChangeRemoteDir("/"); },  [](TIdFTP& c) { c.ReadRemoteDir(); },
      [](TIdFTP& c) { c.MakeRemoteDir("d"); },    [](TIdFTP& c) { c.RemoveRemoteDir("d"); },
      [](TIdFTP& c) { c.DeleteRemoteFile("f"); }, [](TIdFTP& c) { c.RemoteFileSize("f"); },
      [](TIdFTP& c) { c.SendRawCommand("NOOP"); }};
  TIdFTP client;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The index in the message tells which lambda failed, counting from 0 for ChangeRemoteDir.
    EXPECT_THROW(commands[i](client), EIdNotConnected) << "command " << i;
  }

  // Once a read has met the server's close, every command fails before sending.
  ScriptedClient s;
  // The server reads SIZE and closes without answering, so it is the wait for the reply that meets
  // the close.
  s.server.Reply("220 Hi").Expect("SIZE f").CloseControl();
  s.StartAndConnect();
  EXPECT_THROW(s.client.RemoteFileSize("f"), EIdConnClosedGracefully);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The error differs from that of a client that never connected: the lost connection is
    // reported as a graceful close again on each further call.
    EXPECT_THROW(commands[i](s.client), EIdConnClosedGracefully) << "command " << i;
  }
  EXPECT_TRUE(s.server.Completed());
}

// The reply is used for both REST commands of the probe.
struct ProbeCase {
  std::string name;
  std::string restReply;
  bool supported;
};

class ProbeResumeTest : public ::testing::TestWithParam<ProbeCase> {};

// The probe runs once per client object: later calls, also on a new connection, send nothing.
TEST_P(ProbeResumeTest, ProbesOncePerClient) {
  const ProbeCase& c = GetParam();
  ScriptedClient s;
  // REST 0 follows REST 1 even when the first was refused, which puts the restart position back to
  // the beginning for later transfers. QUIT gets no answer here, so the client has to close on its
  // own. The second connection has no REST in its script, so a repeated probe would be met by the
  // wrong step.
  s.server.Reply("220 Hi")
      .ExpectAndReply("REST 1", c.restReply)
      .ExpectAndReply("REST 0", c.restReply)
      .ExpectAndReply("NOOP", "200 OK")
      .Expect("QUIT")
      .ExpectClose()
      .NextConnection()
      .Reply("220 Again")
      .ExpectAndReply("NOOP", "200 OK");
  s.StartAndConnect();

  EXPECT_FALSE(s.client.ResumeProbed());
  EXPECT_EQ(s.client.ProbeResumeSupport(), c.supported);
  EXPECT_TRUE(s.client.ResumeProbed());
  EXPECT_EQ(s.client.ResumeSupported(), c.supported);
  EXPECT_EQ(s.client.ProbeResumeSupport(), c.supported);
  ExpectSessionUsable(s);

  s.client.QuitSession();
  s.client.ConnectAndLogin(false);
  EXPECT_EQ(s.client.ProbeResumeSupport(), c.supported);
  ExpectSessionUsable(s);
  EXPECT_TRUE(s.server.Completed());
}

// Only 350 means support; a 200 is a success code but still gives false.
INSTANTIATE_TEST_SUITE_P(Answers, ProbeResumeTest,
                         ::testing::Values(ProbeCase{"Supported", "350 Restarting at 1", true},
                                           ProbeCase{"Refused", "502 REST not implemented", false},
                                           ProbeCase{"OtherSuccess", "200 OK", false}),
                         CaseName());

TEST(TransferTypeTest, SentAtOnceWhileConnectedAndOnlyWhenItChanges) {
  ScriptedClient s;
  // Connecting without a log-in sends no TYPE, so TYPE A comes from the first setter call. It
  // stands in the script once although ftASCII is set twice.
  s.server.Reply("220 Hi")
      .ExpectAndReply("TYPE A", "200 Type set to A")
      .ExpectAndReply("TYPE I", "504 Not now")
      .ExpectAndReply("NOOP", "200 OK");
  s.StartAndConnect();

  s.client.SetTransferType(ftASCII);
  EXPECT_EQ(s.client.TransferType(), ftASCII);
  s.client.SetTransferType(ftASCII);  // the same value: nothing goes out
  try {
    s.client.SetTransferType(ftBinary);
    ADD_FAILURE() << "504 was accepted";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 504);
  }
  // The value is taken before the server is told.
  EXPECT_EQ(s.client.TransferType(), ftBinary);
  ExpectSessionUsable(s);
  EXPECT_TRUE(s.server.Completed());
}

TEST(TransferTypeTest, KeptWhileNotConnectedAndSentAtTheNextLogin) {
  ScriptedClient s;
  // A 230 to USER already completes the log-in, so no PASS follows. The stored type goes out next,
  // before SYST and FEAT, and the refused FEAT does not make the log-in fail.
  s.server.Reply("220 Hi")
      .ExpectAndReply("USER alice", "230 OK")
      .ExpectAndReply("TYPE A", "200 OK")
      .ExpectAndReply("SYST", "215 UNIX")
      .ExpectAndReply("FEAT", "500 No");

  s.client.SetTransferType(ftASCII);
  EXPECT_EQ(s.client.TransferType(), ftASCII);
  // An empty log shows that setting the type did not try to connect, as that would have reported a
  // status.
  EXPECT_TRUE(s.events.empty());

  s.server.Start();
  s.client.ConnectAndLogin();
  EXPECT_TRUE(s.server.Completed());
}

}  // namespace
