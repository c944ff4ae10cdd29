// Every failure the program can meet, sorted into its exit status with one line of explanation.

#include "ExitStatus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "CommandLine.h"
#include "IdFTP.h"
#include "IdRFCReply.h"
#include "IdSimpleServer.h"
#include "StdoutStream.h"

namespace {

// Each case throws one exception, and DescribeFailure turns it into an exit status and a message
// that must match exactly. The parameterized test runs four groups of cases, one per status: 1
// when the server refuses, 2 for usage, 3 for the network and 4 for local files. A case holds a
// callable rather than an exception object, so the throw happens inside the test's own try block.
// Two plain tests follow for what the table leaves out: the suggestHelp flag, and OneLine called
// directly.
struct FailureCase {
  std::string name;
  std::function<void()> raise;
  int status;
  std::string message;
};

class ExitStatusTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExitStatusTest, MapsTheFailureToItsStatusAndOneLine) {
  const FailureCase& c = GetParam();
  FailureReport report;
  try {
    c.raise();
    // FAIL returns from the test body, so a case that throws nothing stops here and its empty
    // report is never compared.
    FAIL() << "nothing raised";
  } catch (...) {
    report = DescribeFailure(std::current_exception());
  }
  EXPECT_EQ(report.status, c.status);
  EXPECT_EQ(report.message, c.message);
  // The comparison above already fixes the text; this one catches a line break written into the
  // expected message itself.
  EXPECT_EQ(report.message.find_first_of("\r\n"), std::string::npos);
}

// The lambda delays the expression until raise() is called. Commas inside parentheses are fine,
// but one outside them would split the macro's arguments. The name becomes part of the test's
// name, so it must be unique in its suite and hold no spaces or dashes.
#define CASE(name, expression, status, message)     \
  FailureCase {                                     \
    name, [] { throw expression; }, status, message \
  }

INSTANTIATE_TEST_SUITE_P(
    ServerRefusals, ExitStatusTest,
    ::testing::Values(CASE("OneLine", EIdProtocolReplyError(550, "Failed to open file.\r\n"), 1,
                           "server refused: 550 Failed to open file."),
                      CASE("SeveralLines", EIdProtocolReplyError(530, "Login incorrect.\r\nGoodbye.\r\n"), 1,
                           "server refused: 530 Login incorrect. Goodbye."),
                      CASE("NoTls", EIdFTPTLSRefused(500, "AUTH not understood"), 1,
                           "The server refused AUTH TLS: 500 AUTH not understood. It does not offer FTP over "
                           "TLS.")),
    [](const auto& testCase) { return testCase.param.name; });

INSTANTIATE_TEST_SUITE_P(Usage, ExitStatusTest,
                         ::testing::Values(CASE("CommandLine", UsageError("missing HOST"), 2, "missing HOST"),
                                           CASE("LineBreakInAnArgument", EIdInvalidCommandArgument(), 2,
                                                "Invalid character in command argument."),
                                           CASE("LineBreakInThePassword", RefusedArgument("no line breaks"),
                                                2, "no line breaks")),
                         [](const auto& testCase) { return testCase.param.name; });

// A line break here becomes a colon and a space, not the plain space of a server reply:
// "10065\r\nNo route" gives "10065: No route". An empty fingerprint drops both the fingerprint
// sentence and the --pin advice.
INSTANTIATE_TEST_SUITE_P(
    Network, ExitStatusTest,
    ::testing::Values(
        CASE("SocketErrorOnOneLine", EIdSocketError(10061), 3, "Socket Error # 10061: Connection refused."),
        CASE("ConnectFailed", EIdConnectException("Socket Error # 10065\r\nNo route to host."), 3,
             "Socket Error # 10065: No route to host."),
        CASE("ConnectTimedOut", EIdConnectTimeout(), 3, "Connect timed out."),
        CASE("ClosedByTheServer", EIdConnClosedGracefully(), 3, "Connection Closed Gracefully."),
        CASE("NotConnected", EIdNotConnected(), 3, "Not Connected"),
        CASE("ReadTimedOut", EIdReadTimeout(), 3, "Read Timeout"),
        CASE("LimitReached", LimitReached("the server sent nothing for 500 ms (--timeout)"), 3,
             "the server sent nothing for 500 ms (--timeout)"),
        CASE("ClosedSocket", EIdClosedSocket(), 3, "Disconnected."),
        CASE("AcceptTimedOut", EIdAcceptTimeout(), 3, "Accept timed out."),
        CASE("PassivePortOutOfRange", EIdInvalidPassivePort(70000), 3,
             "Invalid port in the passive mode reply: 70000."),
        CASE("PassiveReplyNotANumber", EConvertError("x"), 3, "'x' is not a valid integer value"),
        CASE("LineTooLong", EIdReadLnMaxLineLengthExceeded(), 3, "Max line length exceeded."),
        CASE(
            "CertificateRefused", EIdTLSCertificateRefused("self-signed certificate", "AB:CD"), 3,
            "The server's certificate was refused: self-signed certificate. SHA-256 fingerprint: AB:CD. Give "
            "--pin AB:CD to accept it, but only once you know it is the server's."),
        CASE("NoCertificate", EIdTLSCertificateRefused("the server sent no certificate", ""), 3,
             "The server's certificate was refused: the server sent no certificate."),
        CASE("TlsBroken", EIdTLSError("The TLS handshake failed (wrong version number)"), 3,
             "The TLS handshake failed (wrong version number)")),
    [](const auto& testCase) { return testCase.param.name; });

// The FileSystem case expects text that the standard library composes in what(), so its exact
// match depends on that library's wording.
INSTANTIATE_TEST_SUITE_P(
    LocalFiles, ExitStatusTest,
    ::testing::Values(
        CASE("CannotCreate", EFCreateError("/ro/a", "Permission denied"), 4,
             "Cannot create file \"/ro/a\". Permission denied"),
        CASE("CannotOpen", EFOpenError("a", "No such file or directory"), 4,
             "Cannot open file \"a\". No such file or directory"),
        CASE("CannotWrite", EWriteError("No space left on device"), 4,
             "Stream write error. No space left on device"),
        CASE("CannotRead", EReadError("Input/output error"), 4, "Stream read error. Input/output error"),
        CASE("AlreadyExists", EIdFTPFileAlreadyExists(), 4, "Destination file already exists."),
        CASE("CheckedBeforeConnecting", LocalFileError("'a' exists"), 4, "'a' exists"),
        CASE("FileSystem",
             std::filesystem::filesystem_error("cannot stat", std::make_error_code(std::errc::io_error)), 4,
             "filesystem error: cannot stat: Input/output error"),
        // A reader that went away ends the program quietly, like any filter in a pipe.
        CASE("StandardOutputClosed", EStdoutClosed(), 4, "")),
    [](const auto& testCase) { return testCase.param.name; });

#undef CASE

// The status alone cannot decide this: all of the first three failures have status 2, yet only
// UsageError sets the flag.
TEST(ExitStatusTest, OnlyACommandLineMistakeSuggestsTheHelp) {
  // The auto parameter keeps each exception's own type; a common base type would slice it before
  // the throw.
  const auto suggests = [](auto failure) {
    try {
      throw failure;
    } catch (...) {
      return DescribeFailure(std::current_exception()).suggestHelp;
    }
  };
  EXPECT_TRUE(suggests(UsageError("missing HOST")));
  EXPECT_FALSE(suggests(EIdInvalidCommandArgument()));
  EXPECT_FALSE(suggests(RefusedArgument("line break")));
  EXPECT_FALSE(suggests(EIdSocketError(10061)));
}

// The separator goes only between pieces that hold text, so the final line end in the first case
// and the blank line in the second add nothing.
TEST(ExitStatusTest, OneLineJoinsLinesAndDropsEmptyOnes) {
  EXPECT_EQ(OneLine("a\r\nb\r\n", " "), "a b");
  EXPECT_EQ(OneLine("a\n\nb", "; "), "a; b");
  EXPECT_EQ(OneLine("", " "), "");
}

}  // namespace
