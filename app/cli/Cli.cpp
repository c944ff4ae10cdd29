#include "Cli.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "ClientSession.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitStatus.h"
#include "IdException.h"
#include "IdStack.h"
#include "PasswordSource.h"
#include "Progress.h"
#include "StdoutStream.h"

namespace {

bool WantsProgress(const CommandLine& options) {
  if (options.command != CommandKind::Get && options.command != CommandKind::Put) {
    return false;
  }
  if (options.progress == ProgressMode::Auto) {
    return isatty(STDERR_FILENO) == 1;
  }
  return options.progress == ProgressMode::On;
}

std::string CheckedPassword(const CommandLine& options) {
  std::string password = ResolvePassword(options, SystemPasswordSources());
  if (password.find_first_of("\r\n") != std::string::npos) {
    throw RefusedArgument("the password may not hold a line break");
  }
  return password;
}

void WriteToStandardError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
}

// The engine's words for a wait that a limit ended ("Read Timeout", "Connect timed out.") name neither
// the wait nor the limit, and the user needs both to choose another. Rethrows the failure in flight.
// opened: the session was open when the failure came, so a connect that timed out was a data
// connection's (a connect that opens the session again leaves it closed when it fails).
[[noreturn]] void RethrowNamingTheLimit(const CommandLine& options, bool opened) {
  const std::string silence = std::to_string(options.timeoutMs) + " ms (--timeout)";
  try {
    throw;
  } catch (const EIdReadTimeout&) {
    throw LimitReached("the server sent nothing for " + silence);
  } catch (const EIdConnectTimeout&) {
    if (!opened) {
      throw;  // the control connection's: the host and port in front say which connect it was
    }
    throw LimitReached("the data connection did not open within " + std::to_string(options.connectTimeoutMs) +
                       " ms (--connect-timeout)");
  } catch (const EIdSocketError& failure) {
    // Of all sends only an upload's have a limit; the socket layer ends them as a connection time-out.
    if (options.command != CommandKind::Put || options.timeoutMs == 0 ||
        failure.SocketErrorCode() != IdSocketCode::TimedOut) {
      throw;
    }
    throw LimitReached("the server took none of the upload for " + silence);
  }
}

// context names where a failure happened when the message alone would not say it.
void RunSession(const CommandLine& options, std::string& context) {
  CheckLocalSide(options);
  ClientSession session(options, CheckedPassword(options));
  std::optional<TransferProgress> progress;
  if (WantsProgress(options)) {
    progress.emplace(WriteToStandardError, isatty(STDERR_FILENO) == 1);
  }
  TStdoutStream out;
  bool opened = false;
  try {
    // An IPv6 address keeps its brackets here, or its last group would read as the port.
    const bool ipv6 = TIdStack::IsIPv6Literal(options.host);
    context = (ipv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port);
    session.Open();
    opened = true;
    context.clear();
    RunCommand(session, options, out, progress ? &*progress : nullptr);
    out.Flush();
  } catch (...) {
    const bool open = opened && session.Files().IsConnected();
    session.Close();
    RethrowNamingTheLimit(options, open);
  }
  session.Close();
}

int Fail(const std::exception_ptr& failure, const std::string& context) {
  const FailureReport report = DescribeFailure(failure);
  if (!report.message.empty()) {
    const std::string where = context.empty() ? std::string() : context + ": ";
    const std::string hint = report.suggestHelp ? std::string(" (see '") + kProgramName + " --help')" : "";
    std::fprintf(stderr, "%s: %s%s%s\n", kProgramName, where.c_str(), report.message.c_str(), hint.c_str());
  }
  return report.status;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments) {
  std::string context;
  try {
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (parsed.outcome == ParseOutcome::ShowHelp) {
      std::fputs(HelpText(), stdout);
    } else if (parsed.outcome == ParseOutcome::ShowVersion) {
      std::fputs(VersionText(), stdout);
    } else {
      RunSession(parsed.options, context);
    }
    if (std::fflush(stdout) != 0) {
      throw EWriteError("standard output");
    }
    return kExitSuccess;
  } catch (...) {
    return Fail(std::current_exception(), context);
  }
}
