/*
 * Finds the login password in a file, the environment or a terminal prompt, in that order.
 * ResolvePassword makes the choice from a PasswordSources record, so it touches the environment
 * and terminal only through what SystemPasswordSources put there. The prompt turns echo off
 * through an EchoOff object, which shares savedTerminal with the signal handler.
 */
#include "PasswordSource.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "ExitStatus.h"
#include "ScopeExit.h"

namespace {

// The terminal settings to put back when a signal ends the program during the prompt; a signal
// handler can reach nothing else.
termios savedTerminal;

// The signal is blocked while its handler runs, so the raised one takes effect on return, now with
// the default action; the parent process sees a death by that signal.
void RestoreTerminalAndDie(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Echo is off while this lives, and comes back however the prompt ends.
class EchoOff {
 public:
  EchoOff() {
    active_ = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    // Without terminal settings to save there is nothing to restore, and the destructor must leave
    // the handlers alone.
    if (!active_) {
      return;
    }
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    // The handlers go in before echo goes off, and the destructor undoes this in reverse order, so
    // a signal at any point between finds its way to the saved settings.
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kSignals[i], &restore, &previous_[i]);
    }
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still shows the newline of the Enter key, so later output starts on a line of its own.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~EchoOff() {
    if (!active_) {
      return;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kSignals[i], &previous_[i], nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static constexpr int kSignalCount = 4;
  static constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  bool active_ = false;
  struct sigaction previous_[kSignalCount] {};
};

std::string ReadLineFromStdin() {
  std::string line;
  char c = 0;
  while (true) {
    // Reads one byte at a time so that nothing after the line end is taken from standard input.
    // End of input or an error returns what has come so far.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || c == '\n') {
      break;
    }
    line += c;
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::string PromptWithoutEcho(const std::string& prompt) {
  // Goes to standard error, which keeps the prompt out of redirected output.
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, prompt.data(), prompt.size());
  const EchoOff echoOff;
  return ReadLineFromStdin();
}

}  // namespace

PasswordSources SystemPasswordSources() {
  PasswordSources sources;
  sources.environmentValue = std::getenv("QUORVEL_PASSWORD");
  sources.stdinIsTerminal = isatty(STDIN_FILENO) == 1;
  sources.prompt = PromptWithoutEcho;
  return sources;
}

bool IsAnonymousUser(const std::string& user) {
  return strcasecmp(user.c_str(), "anonymous") == 0 || strcasecmp(user.c_str(), "ftp") == 0;
}

std::string ReadPasswordFile(const std::string& path) {
  const auto failure = [&path] {
    return LocalFileError("cannot read the password file '" + path +
                          "': " + std::system_category().message(errno));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw failure();
  }
  const ScopeExit closeFile([fd] { ::close(fd); });
  // Only the first line counts; reading stops there, or at a sane bound for a file that has none.
  constexpr size_t kLimit = 64 * 1024;
  std::string text;
  char block[4096];
  // The limit is tested before each read, so the text can pass it by less than one block.
  while (text.find('\n') == std::string::npos && text.size() < kLimit) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw failure();
    }
    if (n == 0) {
      break;
    }
    text.append(block, static_cast<size_t>(n));
  }
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

std::string ResolvePassword(const CommandLine& options, const PasswordSources& sources) {
  if (!options.passwordFile.empty()) {
    return ReadPasswordFile(options.passwordFile);
  }
  // A variable that is set but empty still counts: it gives an empty password and no prompt.
  if (sources.environmentValue != nullptr) {
    return sources.environmentValue;
  }
  if (sources.stdinIsTerminal && !IsAnonymousUser(options.user) && sources.prompt) {
    return sources.prompt("Password for " + options.user + "@" + options.host + ": ");
  }
  return std::string();
}
