#pragma once
// How a failure ends the program: its exit status and the one line that explains it.

#include <exception>
#include <stdexcept>
#include <string>

// The name every message of the program starts with.
inline constexpr const char* kProgramName = "quorvel-ftp";

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitServerRefused = 1,
  kExitUsage = 2,
  kExitNetwork = 3,
  kExitLocalFile = 4,
};

// A local file the command cannot use, found before or after connecting.
class LocalFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value that cannot travel to the server as it is, found before connecting (a line break in the
// password).
class RefusedArgument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wait that a time limit of the command line ended: a stalled server, a dead network path.
class LimitReached : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A get -r or put -r after which not every file arrived; each one was named on its own line already.
class BatchIncomplete : public std::runtime_error {
 public:
  BatchIncomplete(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const noexcept { return status_; }

 private:
  int status_;
};

struct FailureReport {
  int status = kExitSuccess;
  std::string message;       // one line without a line end; empty: end quietly
  bool suggestHelp = false;  // the command line itself was wrong
};

// Sorts the exception in flight (any type) into an exit status and a message.
FailureReport DescribeFailure(const std::exception_ptr& failure);

// Joins a multi-line text into one line: every line break becomes separator, a trailing one goes.
std::string OneLine(const std::string& text, const std::string& separator);
