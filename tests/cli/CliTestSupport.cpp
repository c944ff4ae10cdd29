/*
 * Runs a program as a child process with its own environment and working directory, and gathers
 * its output and exit status within one time limit. RunLoggedIn builds the argument list and
 * environment and hands them through RunQuorvelFtp to RunProgram, which forks. The parent drains
 * both pipes with Collect before WaitForExit reaps the child, because a child blocked on a full
 * pipe would not exit. Both steps share one deadline, so the limit covers the run as a whole.
 */
#include "CliTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const CliEnvironment& environment) {
  std::vector<std::string> variables;
  // A variable the run sets replaces this process's: the first of two would win in the child.
  const auto replaced = [&environment](const char* entry) {
    for (const auto& [name, value] : environment.variables) {
      // strncmp matched the whole name, so entry is at least that long and the index stays inside
      // it. The '=' keeps a run's HOME from replacing HOMEDIR.
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // 17 is the length of the text with its '='. A password in the tester's own shell thus cannot
    // reach a child unless the run sets one.
    if (std::strncmp(*entry, "QUORVEL_PASSWORD=", 17) != 0 && !replaced(*entry)) {
      variables.emplace_back(*entry);
    }
  }
  for (const auto& [name, value] : environment.variables) {
    variables.push_back(name + "=" + value);
  }
  return variables;
}

// The pointers lead into the strings' own buffers, so texts must stay alive and unchanged until
// execve; the closing nullptr is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes until both close or the deadline passes; true when they closed.
bool Collect(int outFd, int errFd, Clock::time_point deadline, CliRun& run) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    // Worked out anew each round, so steady output cannot stretch the limit. Less than a whole
    // millisecond counts as 0 and ends the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
      return false;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has fd -1, which poll skips. Any other event leads to a read, a hang-up too,
      // since bytes may still wait in the pipe before read returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char block[65536];
      const ssize_t n = ::read(fds[i].fd, block, sizeof block);
      if (n > 0) {
        targets[i]->append(block, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

int WaitForExit(pid_t pid, Clock::time_point deadline, bool& timedOut) {
  int status = 0;
  // With WNOHANG, 0 means still running; the loop looks again every 10 ms.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be ignored, so this blocking wait ends and leaves no zombie.
      waitpid(pid, &status, 0);
      timedOut = true;
      return -1;
    }
    usleep(10000);
  }
  // A child ended by a signal has no exit status and gives -1, with timedOut left false.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

CliRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                  const CliEnvironment& environment) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Everything the child needs is allocated before fork, so that it makes just system calls until
  // execve.
  std::vector<std::string> envp = ChildEnvironment(environment);
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);

  int outPipe[2];
  int errPipe[2];
  // O_CLOEXEC closes the child's spare pipe ends at execve. dup2 does not copy the flag, so
  // descriptors 0 to 2 stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    dup2(nullInput, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (!environment.workingDirectory.empty() && chdir(environment.workingDirectory.c_str()) != 0) {
      // _exit skips the exit handlers and buffered output copied from the test process. 126 marks
      // a failed chdir, 127 a failed execve.
      _exit(126);
    }
    execve(path.c_str(), argvPointers.data(), envpPointers.data());
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  CliRun run;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(environment.timeoutMs);
  if (pid > 0) {
    // The parent has closed its write ends by now; otherwise the pipes would not report their end
    // when the child exits.
    Collect(outPipe[0], errPipe[0], deadline, run);
    run.status = WaitForExit(pid, deadline, run.timedOut);
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  return run;
}

CliRun RunQuorvelFtp(const std::vector<std::string>& arguments, const CliEnvironment& environment) {
  return RunProgram(QuorvelFtpPath(), arguments, environment);
}

CliRun RunLoggedIn(const CliLogin& login, const std::vector<std::string>& options,
                   const std::vector<std::string>& command, const std::string& workingDirectory) {
  std::vector<std::string> arguments{"--user", login.user};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(login.hostAndPort);
  arguments.insert(arguments.end(), command.begin(), command.end());
  CliEnvironment environment;
  environment.variables = {{"QUORVEL_PASSWORD", login.password}};
  environment.workingDirectory = workingDirectory;
  return RunQuorvelFtp(arguments, environment);
}

std::string QuorvelFtpPath() {
  return QUORVEL_FTP_PATH;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = "/tmp/quorvel-cli-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadLocalFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::string MixedBytes(size_t count) {
  std::string bytes;
  bytes.reserve(count);
  // Any start but 0 works: xorshift would stay at 0 for good. The fixed start makes a shorter
  // result a prefix of a longer one.
  uint32_t state = 2463534242u;
  while (bytes.size() < count) {
    // xorshift: cheap, fixed, and every byte value turns up.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes += static_cast<char>(state & 0xff);
    if ((state >> 8) % 97 == 0) {
      bytes += "\r\n";
    }
  }
  // The last CR LF can overshoot by up to two bytes: with count 1, a first byte followed by the
  // pair makes three, cut back to one.
  bytes.resize(count);
  return bytes;
}
