// The command line as the user types it, parsed into the record the program runs from.

#include "CommandLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One accepted command line. name becomes part of the test's name, so it must be unique and hold
// no blanks or punctuation; arguments start after the program's own name.
struct ValidCase {
  std::string name;
  std::vector<std::string> arguments;
  std::function<void(CommandLine&)> expectedChanges;  // applied to the defaults
};

// Starts from a default CommandLine with the host that the cases share, then lets the case change
// what its arguments change. A case that changes nothing still passes an empty lambda, because
// calling an empty std::function throws.
CommandLine Expected(const ValidCase& c) {
  CommandLine expected;
  expected.host = "127.0.0.1";
  c.expectedChanges(expected);
  return expected;
}

class ValidCommandLineTest : public ::testing::TestWithParam<ValidCase> {};

// Compares the whole record, so an option that also disturbs an unrelated field fails its case,
// and a new field is covered as soon as the comparison operator includes it.
TEST_P(ValidCommandLineTest, ParsesIntoTheRecord) {
  const ParsedCommandLine parsed = ParseCommandLine(GetParam().arguments);
  EXPECT_EQ(parsed.outcome, ParseOutcome::Run);
  EXPECT_EQ(parsed.options, Expected(GetParam()));
}

// Each case lists just the fields that differ from the defaults. Those ending in ls set no
// command, because listing is the default; a change of that default would break them together.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidCommandLineTest,
    ::
        testing::
            Values(ValidCase{"Defaults", {"127.0.0.1", "ls"}, [](CommandLine&) {}},
                   ValidCase{"ListWithPath",
                             {"127.0.0.1", "ls", "/pub"},
                             [](CommandLine& o) { o.arguments = {"/pub"}; }},
                   ValidCase{"ListEveryEntry",
                             {"127.0.0.1", "ls", "/pub", "-a"},
                             [](CommandLine& o) {
                               // The option stands after the operand here: a command's own options
                               // may come on either side of its operands and do not count among
                               // them.
                               o.arguments = {"/pub"};
                               o.allEntries = true;
                             }},
                   ValidCase{"TimesLeftAsTheyArrive",
                             {"--no-times", "127.0.0.1", "put", "-r", "site"},
                             [](CommandLine& o) {
                               // --no-times belongs before the host. The same word after the
                               // command is refused, as NoTimesAfterTheCommand checks below.
                               o.keepTimes = false;
                               o.command = CommandKind::Put;
                               // One operand was typed, yet the record holds two: the parser fills
                               // in the missing remote name, so code that uses the record finds
                               // both in place.
                               o.arguments = {"site", "site"};
                               o.recursive = true;
                             }},
                   ValidCase{"PortAfterHost",
                             {"127.0.0.1:2121", "pwd"},
                             [](CommandLine& o) {
                               // The text after the ':' becomes a number and the host keeps what
                               // stands before it, here the shared 127.0.0.1.
                               o.port = 2121;
                               o.command = CommandKind::PrintDir;
                             }},
                   ValidCase{"EveryLongOption",
                             {"--user", "bob", "--password-file", "/run/pw", "--active", "--ascii", "--cwd",
                              "/in", "--verbose", "--trace", "--progress", "--buffer", "65536",
                              "--connect-timeout", "5000", "--timeout", "30000", "127.0.0.1", "nlst"},
                             [](CommandLine& o) {
                               // Takes in one command line the long options that stand before the
                               // host, values in the next argument, so one option swallowing its
                               // neighbour would show.
                               o.user = "bob";
                               o.passwordFile = "/run/pw";
                               // The four flags take no value; the argument after each must be
                               // read as the next option.
                               o.active = o.ascii = o.verbose = o.trace = true;
                               o.remoteDir = "/in";
                               o.progress = ProgressMode::On;
                               o.bufferSize = 65536;
                               // The connect limit and the silence limit are separate fields with
                               // different values here, so mixing them up would fail the case.
                               o.connectTimeoutMs = 5000;
                               o.timeoutMs = 30000;
                               o.command = CommandKind::NameList;
                             }},
                   ValidCase{"LongOptionsWithEquals",
                             {"--user=bob", "--cwd=/a b", "--buffer=1", "--no-progress", "127.0.0.1", "ls"},
                             [](CommandLine& o) {
                               // With '=' the value is the rest of the same argument, so host and
                               // command follow directly.
                               o.user = "bob";
                               // The blank stays in the value: the shell has already split the
                               // words, and the parser does not split them again.
                               o.remoteDir = "/a b";
                               // 1 is the smallest size accepted; BufferZero below covers the
                               // refusal of 0.
                               o.bufferSize = 1;
                               o.progress = ProgressMode::Off;
                             }},
                   ValidCase{"NoSilenceLimit",
                             {"--timeout=0", "127.0.0.1", "ls"},
                             [](CommandLine& o) { o.timeoutMs = 0; }},
                   ValidCase{"Retries",
                             {"--retries", "2", "127.0.0.1", "get", "a"},
                             [](CommandLine& o) {
                               o.retries = 2;
                               o.command = CommandKind::Get;
                               // A plain name has no directory to cut off, so the local file gets
                               // the same name as the remote one.
                               o.arguments = {"a", "a"};
                             }},
                   // The pin is kept in the one form the engine compares, whatever form it was typed in.
                   ValidCase{"TlsWithAuthorityAndPin",
                             {"--tls", "--cacert", "/etc/ca.pem", "--pin",
                              "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9", "127.0.0.1",
                              "ls"},
                             [](CommandLine& o) {
                               // --cacert and --pin are accepted because --tls is there; without
                               // it each is a usage error, as two cases below check.
                               o.tls = true;
                               o.caFile = "/etc/ca.pem";
                               // The 64 digits become 32 pairs in upper case: 0a1b2c turns into
                               // 0A:1B:2C. A pin stored as typed would not equal a fingerprint in
                               // this form.
                               o.pin =
                                   "0A:1B:2C:3D:4E:5F:60:71:82:93:A4:B5:C6:D7:E8:F9:0A:1B:2C:3D:4E:5F:60:71:"
                                   "82:93:A4:B5:"
                                   "C6:D7:E8:F9";
                             }},
                   ValidCase{"ShortOptionsSeparateAttachedAndClustered",
                             {"-u", "bob", "-vC/in", "127.0.0.1", "ls"},
                             [](CommandLine& o) {
                               // A short option's value may be the next argument, as bob is for
                               // -u.
                               o.user = "bob";
                               o.verbose = true;
                               // In -vC/in the v is a flag, so reading goes on to C, which takes a
                               // value and claims the rest, /in. An option with a value therefore
                               // has to come last in a cluster.
                               o.remoteDir = "/in";
                             }},
                   ValidCase{"GetNamesTheLocalFileAfterTheLastElement",
                             {"127.0.0.1", "get", "/pub/dir/file.tar.gz"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Get;
                               // The local name is what follows the last '/', with both extensions
                               // kept: /pub/dir/file.tar.gz gives file.tar.gz. The remote path
                               // stays as typed.
                               o.arguments = {"/pub/dir/file.tar.gz", "file.tar.gz"};
                             }},
                   ValidCase{"GetToStandardOutputWithForce",
                             {"127.0.0.1", "get", "--force", "a.txt", "-"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Get;
                               // A single dash is an operand that stands for standard output, not
                               // an option, and it is kept as text in the record.
                               o.arguments = {"a.txt", "-"};
                               o.force = true;
                             }},
                   ValidCase{"GetResumeAfterTheOperands",
                             {"127.0.0.1", "get", "a.txt", "b.txt", "--resume"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Get;
                               // Both names were typed, so nothing is derived, and --resume after
                               // them is still read as an option.
                               o.arguments = {"a.txt", "b.txt"};
                               o.resume = true;
                             }},
                   ValidCase{"PutNamesTheRemoteFileAfterTheLocalOne",
                             {"127.0.0.1", "put", "--append", "/tmp/x/Отчёт.txt"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Put;
                               // The name is cut at the last '/' and its bytes outside ASCII pass
                               // through unchanged, so the remote name is the same UTF-8 text.
                               o.arguments = {"/tmp/x/Отчёт.txt", "Отчёт.txt"};
                               o.append = true;
                             }},
                   ValidCase{"RecursiveGetNamesTheFolderAfterTheDirectory",
                             {"127.0.0.1", "get", "-r", "--resume", "pub/photos/"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Get;
                               // The closing '/' is skipped when the local name is derived, since
                               // otherwise the last element would be empty. The remote operand
                               // keeps it.
                               o.arguments = {"pub/photos/", "photos"};
                               o.recursive = o.resume = true;
                             }},
                   ValidCase{"RecursivePutNamesTheDirectoryAfterTheFolder",
                             {"127.0.0.1", "put", "site/", "--recursive"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Put;
                               // The same rule in the other direction: site/ goes to the remote
                               // directory site. --recursive after the operand means the same as
                               // -r.
                               o.arguments = {"site/", "site"};
                               o.recursive = true;
                             }},
                   ValidCase{"DoubleDashEndsTheOptionsOfTheCommand",
                             {"127.0.0.1", "rm", "--", "--force"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Remove;
                               // After -- a word with dashes is an operand, which is how a file
                               // named --force can be removed. The -- itself is dropped.
                               o.arguments = {"--force"};
                             }},
                   ValidCase{"DoubleDashEndsTheOptionsBeforeTheHost",
                             {"-v", "--", "127.0.0.1", "size", "f"},
                             [](CommandLine& o) {
                               // Here -- ends the options before the host, so the next word is
                               // HOST and the command follows as usual.
                               o.verbose = true;
                               o.command = CommandKind::Size;
                               o.arguments = {"f"};
                             }},
                   ValidCase{"QuoteJoinsItsWordsAndTakesDashesAsText",
                             {"127.0.0.1", "quote", "SITE", "CHMOD", "-R", "f"},
                             [](CommandLine& o) {
                               o.command = CommandKind::Quote;
                               // The words are joined with single blanks into one operand, the
                               // line to send. -R is not looked up as an option, or a server
                               // command with dashes could not be typed.
                               o.arguments = {"SITE CHMOD -R f"};
                             }},
                   ValidCase{"HostName",
                             {"localhost:21", "mkdir", "new"},
                             [](CommandLine& o) {
                               // Overrides the shared host. Port 21 is typed but not listed here,
                               // so the case also holds the default port to 21.
                               o.host = "localhost";
                               o.command = CommandKind::MakeDir;
                               o.arguments = {"new"};
                             }},
                   // The engine takes an IPv6 address without its brackets.
                   ValidCase{"IPv6InBracketsWithPort",
                             {"[::1]:2121", "ls"},
                             [](CommandLine& o) {
                               o.host = "::1";
                               // The port is what follows "]:"; the colons inside the brackets
                               // belong to the address.
                               o.port = 2121;
                             }},
                   ValidCase{
                       "IPv6InBracketsWithoutPort", {"[::1]", "ls"}, [](CommandLine& o) { o.host = "::1"; }},
                   // Without brackets the last group belongs to the address: it is never read as a port.
                   ValidCase{"BareIPv6KeepsItsLastGroup",
                             {"fe80::1:21", "ls"},
                             [](CommandLine& o) { o.host = "fe80::1:21"; }},
                   ValidCase{
                       "IPv6WithZone",
                       {"[fe80::1%lo]:990", "ls"},
                       [](CommandLine& o) {
                         // The zone after '%' is part of the host text and stays in it, while the
                         // brackets go.
                         o.host = "fe80::1%lo";
                         o.port = 990;
                       }}),
    [](const ::testing::TestParamInfo<ValidCase>& testCase) { return testCase.param.name; });

// One refused command line, with a piece of the message it must produce. A piece leaves the
// wording around it free to change while still telling one reason from another.
struct InvalidCase {
  std::string name;
  std::vector<std::string> arguments;
  std::string messagePart;
};

class InvalidCommandLineTest : public ::testing::TestWithParam<InvalidCase> {};

// Only a UsageError counts as the right refusal. Another exception is not caught here and fails
// the test, and so does a command line that is accepted, through FAIL.
TEST_P(InvalidCommandLineTest, IsAUsageErrorThatSaysWhy) {
  try {
    ParseCommandLine(GetParam().arguments);
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    // The whole message is printed on a mismatch, so a reworded text can be told from a wrong
    // reason.
    EXPECT_NE(std::string(error.what()).find(GetParam().messagePart), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidCommandLineTest,
    ::testing::Values(
        InvalidCase{"Nothing", {}, "missing HOST"},
        InvalidCase{"NoCommand", {"127.0.0.1"}, "missing COMMAND"},
        InvalidCase{"UnknownCommand", {"127.0.0.1", "fetch", "x"}, "unknown command 'fetch'"},
        InvalidCase{"UnknownLongOption", {"--passive", "127.0.0.1", "ls"}, "unknown option '--passive'"},
        InvalidCase{"UnknownShortOption", {"-x", "127.0.0.1", "ls"}, "unknown option '-x'"},
        InvalidCase{"OptionWithoutItsValue", {"127.0.0.1", "ls", "--user"}, "no option '--user'"},
        InvalidCase{"ValueMissingAtTheEnd", {"--user"}, "--user needs a value"},
        InvalidCase{"FlagGivenAValue", {"--active=yes", "127.0.0.1", "ls"}, "--active takes no value"},
        InvalidCase{"EmptyUser", {"--user=", "127.0.0.1", "ls"}, "--user needs a non-empty value"},
        InvalidCase{"PortNotANumber", {"127.0.0.1:ftp", "ls"}, "PORT: 'ftp'"},
        InvalidCase{"PortZero", {"127.0.0.1:0", "ls"}, "from 1 to 65535"},
        InvalidCase{"PortTooLarge", {"127.0.0.1:65536", "ls"}, "from 1 to 65535"},
        InvalidCase{"EmptyHost", {":21", "ls"}, "HOST is empty"},
        InvalidCase{"BlankInHost", {"ftp example.com:21", "ls"}, "holds a blank or a control character"},
        InvalidCase{"BracketNotClosed", {"[::1", "ls"}, "HOST '[::1': the '[' is not closed"},
        InvalidCase{"BracketsAroundAName", {"[example.com]:21", "ls"}, "brackets hold an IPv6 address only"},
        InvalidCase{"BracketsAroundADottedQuad", {"[127.0.0.1]", "ls"}, "brackets hold an IPv6 address only"},
        InvalidCase{"EmptyBrackets", {"[]:21", "ls"}, "brackets hold an IPv6 address only"},
        InvalidCase{"TextAfterTheBracket", {"[::1]x", "ls"}, "only ':PORT' may follow the ']'"},
        InvalidCase{"EmptyPortAfterTheBracket", {"[::1]:", "ls"}, "PORT: ''"},
        InvalidCase{"EmptyPortAfterAName", {"localhost:", "ls"}, "PORT: ''"},
        InvalidCase{"IPv6PortTooLarge", {"[::1]:65536", "ls"}, "from 1 to 65535"},
        InvalidCase{"IPv6PortZero", {"[::1]:0", "ls"}, "from 1 to 65535"},
        // A second ':' makes the text an IPv6 address or nothing.
        InvalidCase{"TwoPortsAfterADottedQuad", {"127.0.0.1:21:22", "ls"}, "is no IPv6 address"},
        InvalidCase{"MistypedBareIPv6", {"fe80::1::2", "ls"}, "is no IPv6 address"},
        InvalidCase{"BufferZero", {"--buffer", "0", "127.0.0.1", "ls"}, "--buffer: '0'"},
        InvalidCase{"BufferWithUnit", {"--buffer", "32k", "127.0.0.1", "ls"}, "--buffer: '32k'"},
        InvalidCase{
            "NegativeTimeout", {"--connect-timeout", "-5", "127.0.0.1", "ls"}, "--connect-timeout: '-5'"},
        // 0 is no limit for the server's silence, never for a connect.
        InvalidCase{"ConnectTimeoutZero", {"--connect-timeout", "0", "127.0.0.1", "ls"}, "from 1 to"},
        InvalidCase{"NegativeSilenceLimit", {"--timeout", "-1", "127.0.0.1", "ls"}, "from 0 to 86400000"},
        InvalidCase{"NegativeRetries",
                    {"--retries", "-1", "127.0.0.1", "ls"},
                    "--retries: '-1' is not a whole number from 0 to 100"},
        InvalidCase{"RetriesBeyondTheLimit", {"--retries=101", "127.0.0.1", "ls"}, "from 0 to 100"},
        InvalidCase{"RetriesWithoutANumber", {"--retries", "127.0.0.1", "ls"}, "--retries: '127.0.0.1'"},
        InvalidCase{
            "PinTooShort", {"--tls", "--pin", "0A:1B", "127.0.0.1", "ls"}, "not a SHA-256 fingerprint"},
        InvalidCase{
            "PinWithoutTls",
            {"--pin", "0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9", "127.0.0.1", "ls"},
            "--pin applies to --tls only"},
        InvalidCase{
            "AuthoritiesWithoutTls", {"--cacert", "ca.pem", "127.0.0.1", "ls"}, "--cacert applies to --tls"},
        InvalidCase{"GetWithoutOperand", {"127.0.0.1", "get"}, "missing operand"},
        InvalidCase{"RmWithTwoOperands", {"127.0.0.1", "rm", "a", "b"}, "'b' is one too many"},
        InvalidCase{"PwdWithAnOperand", {"127.0.0.1", "pwd", "/"}, "'/' is one too many"},
        InvalidCase{"QuoteWithoutALine", {"127.0.0.1", "quote"}, "missing operand"},
        InvalidCase{"ForceOnPut", {"127.0.0.1", "put", "--force", "a"}, "no option '--force'"},
        InvalidCase{"AppendOnGet", {"127.0.0.1", "get", "--append", "a"}, "no option '--append'"},
        InvalidCase{"ForceAndResume", {"127.0.0.1", "get", "--force", "--resume", "a"}, "exclude each other"},
        InvalidCase{"ResumeToStandardOutput", {"127.0.0.1", "get", "--resume", "a", "-"}, "standard output"},
        InvalidCase{"GetOfADirectoryName", {"127.0.0.1", "get", "/pub/"}, "names no file"},
        InvalidCase{"RecursiveGetOfTheRoot", {"127.0.0.1", "get", "-r", "/"}, "names no file"},
        InvalidCase{"RecursiveGetToStandardOutput", {"127.0.0.1", "get", "-r", "pub", "-"}, "local folder"},
        InvalidCase{"RecursiveAppend", {"127.0.0.1", "put", "-r", "--append", "site"}, "--append cannot"},
        InvalidCase{"RecursiveList", {"127.0.0.1", "ls", "-r"}, "no option '-r'"},
        InvalidCase{"EveryNameOfNlst", {"127.0.0.1", "nlst", "-a"}, "no option '-a'"},
        InvalidCase{
            "NoTimesAfterTheCommand", {"127.0.0.1", "get", "--no-times", "a"}, "no option '--no-times'"},
        InvalidCase{"LineBreakInARemoteName", {"127.0.0.1", "rm", "a\r\nDELE b"}, "line break"},
        InvalidCase{"LineBreakInTheUser", {"-u", "a\nb", "127.0.0.1", "ls"}, "line break"},
        InvalidCase{"LineBreakInTheDirectory", {"-C", "a\nb", "127.0.0.1", "ls"}, "line break"},
        InvalidCase{"LineBreakInAQuotedLine", {"127.0.0.1", "quote", "NOOP\r\nDELE x"}, "line break"},
        InvalidCase{"LineBreakInTheDerivedRemoteName", {"127.0.0.1", "put", "dir/a\nb"}, "line break"}),
    [](const ::testing::TestParamInfo<InvalidCase>& testCase) { return testCase.param.name; });

// The counterpart to the line break cases above: the second operand of get names a local file and
// does not go into an FTP command, so it is accepted and kept as typed.
TEST(CommandLineTest, ALineBreakInALocalNameIsNoConcernOfTheServer) {
  const ParsedCommandLine parsed = ParseCommandLine({"127.0.0.1", "get", "remote", "odd\nname"});
  EXPECT_EQ(parsed.options.arguments[1], "odd\nname");
}

// Neither request needs a host or a command, so the checks for missing words must not run first;
// with --help alone they would end in a usage error.
TEST(CommandLineTest, HelpAndVersionNeedNothingElse) {
  EXPECT_EQ(ParseCommandLine({"--help"}).outcome, ParseOutcome::ShowHelp);
  // A host without a command is an error elsewhere, yet -h before it still gives the help.
  EXPECT_EQ(ParseCommandLine({"-h", "127.0.0.1"}).outcome, ParseOutcome::ShowHelp);
  EXPECT_EQ(ParseCommandLine({"--version"}).outcome, ParseOutcome::ShowVersion);
  // Help wins although --version comes first, so the parser cannot simply stop at the first of the
  // two.
  EXPECT_EQ(ParseCommandLine({"--version", "--help"}).outcome, ParseOutcome::ShowHelp);
  // The exact text with its line break is part of the contract, so a new version number has to be
  // entered here too.
  EXPECT_STREQ(VersionText(), "quorvel-ftp 4.0\n");
}

// Keeps the help in step with the parser: a new option or command should get an entry in this
// list. The words are searched for anywhere in the text, so neither their order nor the layout is
// fixed.
TEST(CommandLineTest, HelpNamesEveryOptionAndCommand) {
  const std::string help = HelpText();
  // Several entries include the operand to be exact: rm FILE is not satisfied by the line for
  // rmdir, and get REMOTE is not satisfied by get -r REMOTE_DIR.
  for (const char* word : {"--user",
                           "--password-file",
                           "--active",
                           "--ascii",
                           "--cwd",
                           "--verbose",
                           "--trace",
                           "--progress",
                           "--no-progress",
                           "--buffer",
                           "--connect-timeout",
                           "--timeout MS",
                           "--retries N",
                           "--version",
                           "ls [PATH]",
                           "-a, --all",
                           "--no-times",
                           "nlst",
                           "get REMOTE",
                           "get -r REMOTE_DIR [LOCAL_DIR]",
                           "put -r LOCAL_DIR [REMOTE_DIR]",
                           "--force",
                           "--resume",
                           "put LOCAL",
                           "--append",
                           "mkdir",
                           "rmdir",
                           "rm FILE",
                           "size FILE",
                           "pwd",
                           "quote LINE",
                           "QUORVEL_PASSWORD",
                           "Exit status",
                           "[::1]:2121"}) {
    // EXPECT lets the loop go on after a miss, so one run names all the missing words.
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
}

}  // namespace
