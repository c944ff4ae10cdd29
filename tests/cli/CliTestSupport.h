#pragma once
// What the command-line tests share: running the built quorvel-ftp as a child process, the way a
// script would, collecting its exit status and both outputs; and a private directory for local files.
// Every run is bounded: a child still running after the limit is killed and the run reported as timed
// out.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "LocalFiles.h"

struct CliRun {
  int status = -1;  // the exit status; -1 when the child did not exit normally
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct CliEnvironment {
  // Set in the child's environment on top of this process's (which loses QUORVEL_PASSWORD).
  std::vector<std::pair<std::string, std::string>> variables;
  std::string workingDirectory;  // empty: this process's
  int timeoutMs = 60000;
};

// The program at path run with the arguments; standard input is /dev/null.
CliRun RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                  const CliEnvironment& environment = {});

// quorvel-ftp itself.
CliRun RunQuorvelFtp(const std::vector<std::string>& arguments, const CliEnvironment& environment = {});

// Who logs in where: the password goes into the child's environment, never onto its command line.
struct CliLogin {
  std::string user;
  std::string password;
  std::string hostAndPort;  // "127.0.0.1:2121"
};

// quorvel-ftp --user USER OPTIONS... HOST:PORT COMMAND..., run in workingDirectory.
CliRun RunLoggedIn(const CliLogin& login, const std::vector<std::string>& options,
                   const std::vector<std::string>& command, const std::string& workingDirectory);

// The path of the quorvel-ftp under test.
std::string QuorvelFtpPath();

// A fresh directory under /tmp, removed with everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::string ReadLocalFile(const std::string& path);

// count bytes of every value, in an order that repeats only after a long stretch, with CR LF pairs and
// lone CRs and LFs among them: a transfer that changed a single byte shows.
std::string MixedBytes(size_t count);
