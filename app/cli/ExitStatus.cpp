/*
 * Turns the exception that ended a command into an exit status and a single line of text.
 * DescribeFailure rethrows it and lets the catch clauses sort it by type; engine exceptions go on
 * to EngineFailure, which tells them apart by dynamic_cast. In both places the first match wins,
 * so the special cases must stay ahead of the general ones. What nothing recognises ends as a
 * network failure.
 */
#include "ExitStatus.h"

#include <filesystem>

#include "CommandLine.h"
#include "IdException.h"
#include "IdFTP.h"
#include "IdRFCReply.h"
#include "IdSSHException.h"
#include "StdoutStream.h"

std::string OneLine(const std::string& text, const std::string& separator) {
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      end = text.size();
    }
    // Skips empty pieces, so CR LF or a blank line yields one separator and leading breaks yield
    // none: "a\r\n\r\nb" with ": " becomes "a: b".
    if (end > start) {
      line += (line.empty() ? "" : separator) + text.substr(start, end - start);
    }
    start = end + 1;
  }
  return line;
}

namespace {

FailureReport Report(int status, const std::string& message) {
  return {status, OneLine(message, ": ")};
}

// The lines of a reply are joined by spaces here, not by the colon Report uses: code 550 with "No
// such\r\nfile" reads "server refused: 550 No such file".
FailureReport ServerRefusal(const EIdProtocolReplyError& refusal) {
  return {kExitServerRefused,
          "server refused: " + std::to_string(refusal.ReplyCode()) + " " + OneLine(refusal.Message(), " ")};
}

// dynamic_cast also matches derived classes, so a new exception type under one of these gets the
// local file status without a change here.
bool IsLocalFileFailure(const EIdException& failure) {
  return dynamic_cast<const EFCreateError*>(&failure) != nullptr ||
         dynamic_cast<const EFOpenError*>(&failure) != nullptr ||
         dynamic_cast<const EWriteError*>(&failure) != nullptr ||
         dynamic_cast<const EReadError*>(&failure) != nullptr ||
         dynamic_cast<const EIdFTPFileAlreadyExists*>(&failure) != nullptr ||
         dynamic_cast<const EIdNoDataToRead*>(&failure) != nullptr;
}

FailureReport EngineFailure(const EIdException& failure) {
  // Tested first, so that no broader test below can attach a message to it.
  if (dynamic_cast<const EStdoutClosed*>(&failure) != nullptr) {
    // The reader went away (head, a closed pager): like any filter, end without a word.
    return {kExitLocalFile, {}};
  }
  if (dynamic_cast<const EIdInvalidCommandArgument*>(&failure) != nullptr) {
    return Report(kExitUsage, failure.Message());
  }
  if (IsLocalFileFailure(failure)) {
    return Report(kExitLocalFile, failure.Message());
  }
  if (dynamic_cast<const EIdSSHAuthenticationFailed*>(&failure) != nullptr) {
    return Report(kExitServerRefused, failure.Message());
  }
  if (const auto* refusal = dynamic_cast<const EIdSSHHostKeyRefused*>(&failure); refusal != nullptr) {
    // A changed host key gets no --pin advice, since it may mean that another machine is
    // answering. For other problems the message offers the fingerprint to pin.
    const std::string advice = refusal->Problem() == TIdHostKeyProblem::Changed
                                   ? std::string()
                                   : " Give --pin " + refusal->Fingerprint() +
                                         " to accept it, but only once you know it is the server's.";
    return Report(kExitNetwork, refusal->Message() + advice);
  }
  if (dynamic_cast<const EIdFTPTLSRefused*>(&failure) != nullptr) {
    return Report(kExitServerRefused, failure.Message());
  }
  // Without a fingerprint there is nothing to pin; such a refusal falls through to the last
  // return, with the same status but no advice.
  if (const auto* refusal = dynamic_cast<const EIdTLSCertificateRefused*>(&failure);
      refusal != nullptr && !refusal->Fingerprint().empty()) {
    return Report(kExitNetwork, refusal->Message() + ". Give --pin " + refusal->Fingerprint() +
                                    " to accept it, but only once you know it is the server's.");
  }
  // Everything else the engine raises happened on the way to or from the server: a socket error, a
  // refused or timed-out connect, a connection the server closed, an accept time-out, a passive reply
  // naming no usable port.
  return Report(kExitNetwork, failure.Message());
}

}  // namespace

// The pointer must hold an exception, as rethrowing a null one is undefined. The program's own
// error classes derive from std::runtime_error, so their clauses must stand before the one for
// std::exception, which would otherwise take them and report a network failure.
FailureReport DescribeFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const EIdProtocolReplyError& refusal) {
    return ServerRefusal(refusal);
  } catch (const EIdException& engineFailure) {
    return EngineFailure(engineFailure);
  } catch (const UsageError& usage) {
    FailureReport report = Report(kExitUsage, usage.what());
    // Only a UsageError points to the help. A RefusedArgument shares its exit status but not the
    // hint.
    report.suggestHelp = true;
    return report;
  } catch (const RefusedArgument& refused) {
    return Report(kExitUsage, refused.what());
  } catch (const BatchIncomplete& incomplete) {
    return Report(incomplete.Status(), incomplete.what());
  } catch (const LimitReached& limit) {
    return Report(kExitNetwork, limit.what());
  } catch (const LocalFileError& local) {
    return Report(kExitLocalFile, local.what());
  } catch (const std::filesystem::filesystem_error& local) {
    return Report(kExitLocalFile, local.what());
  } catch (const std::exception& other) {
    return Report(kExitNetwork, other.what());
  } catch (...) {
    return Report(kExitNetwork, "unknown failure");
  }
}
