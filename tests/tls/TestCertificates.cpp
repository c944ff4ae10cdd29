/*
 * Fills a fresh temporary directory with keys and certificates by running the openssl command, and
 * removes the directory when the object goes. The constructor makes the authority first, because
 * Make hands ca.pem and ca.key to openssl for the certificates the authority signs. Make writes to
 * the paths that Pair derives from a name, so a later Pair call with that name finds the same
 * files. The constructor, Make and Fingerprint start openssl through RunOrThrow, which turns a
 * failed run into an exception carrying that run's output.
 */
#include "TestCertificates.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Runs openssl with the arguments, its output in outputFile; its exit status, or -1 when it had to be
// killed after 60 s.
int RunOpenssl(const std::vector<std::string>& arguments, const std::string& outputFile) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // posix_spawnp takes an array of char pointers ended by a null. These point into the strings of
  // argv, so argv must not change between here and the spawn.
  std::vector<char*> pointers;
  for (std::string& argument : argv) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must come after the opening of standard output, which it copies: the actions run in the order
  // they were added, and error messages then land in the same file.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start openssl (Debian package openssl)");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  // Polled every 10 ms, as a blocking waitpid could not keep the deadline. After SIGKILL the
  // second waitpid collects the child, so that no zombie stays behind.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal has no exit status and gives -1 too.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RunOrThrow(const std::vector<std::string>& arguments, const std::string& outputFile) {
  if (RunOpenssl(arguments, outputFile) != 0) {
    throw std::runtime_error("openssl " + arguments.front() + " failed: " + ReadText(outputFile));
  }
}

}  // namespace

TestCertificates::TestCertificates() {
  // mkdtemp replaces the six X in place, so pattern holds the real directory name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-tls-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary directory");
  }
  directory_ = pattern;
  // Servers started by the tests may run as another user: the files must be readable to them.
  std::filesystem::permissions(directory_, std::filesystem::perms(0755));
  const std::string log = (directory_ / "openssl.log").string();
  RunOrThrow({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
              (directory_ / "ca.key").string(), "-out", AuthorityFile(), "-subj",
              "/CN=Quorvel test authority", "-days", "2", "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign"},
             log);
  Make("loopback", "127.0.0.1", "IP:127.0.0.1,IP:::1,DNS:localhost", true);
  Make("other", "other.invalid", "DNS:other.invalid", true);
  Make("self", "127.0.0.1", "IP:127.0.0.1,DNS:localhost", false);
  Make("subject", "localhost", "", true);
}

TestCertificates::~TestCertificates() {
  // With an error_code a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

TestCertificates::TPair TestCertificates::Pair(const std::string& name) const {
  return {(directory_ / (name + ".pem")).string(), (directory_ / (name + ".key")).string()};
}

// An empty alternativeNames leaves the subjectAltName extension out altogether. Without
// signedByAuthority the certificate is signed with its own new key.
void TestCertificates::Make(const std::string& name, const std::string& subjectName,
                            const std::string& alternativeNames, bool signedByAuthority) const {
  const TPair pair = Pair(name);
  std::vector<std::string> arguments = {"req",
                                        "-x509",
                                        "-newkey",
                                        "ec",
                                        "-pkeyopt",
                                        "ec_paramgen_curve:P-256",
                                        "-nodes",
                                        "-keyout",
                                        pair.Key,
                                        "-out",
                                        pair.Certificate,
                                        "-subj",
                                        "/CN=" + subjectName,
                                        "-days",
                                        "2",
                                        "-addext",
                                        "basicConstraints=critical,CA:FALSE"};
  if (!alternativeNames.empty()) {
    arguments.insert(arguments.end(), {"-addext", "subjectAltName=" + alternativeNames});
  }
  if (signedByAuthority) {
    arguments.insert(arguments.end(), {"-CA", AuthorityFile(), "-CAkey", (directory_ / "ca.key").string()});
  }
  RunOrThrow(arguments, (directory_ / "openssl.log").string());
  // openssl creates a key file that only its owner can read.
  std::filesystem::permissions(pair.Key, std::filesystem::perms(0644));
}

std::string TestCertificates::Fingerprint(const std::string& certificateFile) {
  const std::string output = certificateFile + ".fingerprint";
  RunOrThrow({"x509", "-in", certificateFile, "-noout", "-fingerprint", "-sha256"}, output);
  const std::string text = ReadText(output);
  const size_t equals = text.find('=');
  // For "sha256 Fingerprint=AB:CD" and a line end, equals is 18 and end is 24, so 24 - 18 - 1 = 5
  // characters are kept: "AB:CD". Without a line end the rest of the text is taken.
  const size_t end = text.find_first_of("\r\n", equals);
  if (equals == std::string::npos) {
    throw std::runtime_error("openssl printed no fingerprint: " + text);
  }
  return text.substr(equals + 1, end - equals - 1);
}
