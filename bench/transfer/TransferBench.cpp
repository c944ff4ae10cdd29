// Whole FTP transfers through TIdFTP beside curl, against the same vsftpd on loopback in the same run:
// download and upload of one file in passive mode, with the window's buffer sizes (1024 / 8092) and
// with the class defaults (32768 / 32768). Each case runs in a child process of its own, so that its
// peak memory (the child's maximum resident size) is its own; the case is timed from the fork to the
// child's end, log-in included, for TIdFTP and curl alike.
//
// Usage: transfer_bench [--mib N] [--small-mib N] [--rounds N] [--only TEXT]
//   --mib        size of the file, default 1024
//   --small-mib  a second, smaller file for TIdFTP only, to show that memory does not grow with the
//                file; default 64, 0 leaves it out
//   --rounds     runs of each case; the median is reported; default 3
//   --only       runs only the cases whose name contains TEXT (for a profiler: one case, one round)
// Needs root (vsftpd runs as a system user with chroot) and curl.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "RealFtpServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int64_t mib = 1024;
  int64_t smallMib = 64;
  int rounds = 3;
  std::string only;
};

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // the child's user and system time
  long peakKib = 0;
  bool ok = false;
};

// Runs body in a child process; the child's exit status 0 means success.
Measure RunInChild(const std::function<int()>& body) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return {};
  }
  if (pid == 0) {
    int status = 1;
    try {
      status = body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "case failed: %s\n", error.what());
    }
    std::fflush(nullptr);
    _exit(status);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    return {};
  }
  Measure measure;
  measure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  measure.peakKib = usage.ru_maxrss;
  const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  measure.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  measure.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return measure;
}

int RunCurl(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::perror("execvp curl");
  return 127;
}

// Pseudo-random content written once, in pieces, so that no case holds the file in memory.
void MakeFile(const std::filesystem::path& path, int64_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(42);
  std::vector<uint64_t> chunk(1 << 17);  // 1 MiB
  for (int64_t written = 0; written < bytes;) {
    for (uint64_t& word : chunk) {
      word = random();
    }
    const int64_t n =
        std::min<int64_t>(bytes - written, static_cast<int64_t>(chunk.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(chunk.data()), n);
    written += n;
  }
}

class Bench {
 public:
  Bench(RealFtpServer& server, const std::filesystem::path& netrc) : server_(server), netrc_(netrc) {}

  // TIdFTP with the given buffer sizes: a download into /dev/null through the file stream, as the
  // window downloads into a file, or an upload of the server's own copy of the file.
  Measure Engine(bool download, const std::string& name, int recvBuffer, int sendBuffer) {
    return RunInChild([&] {
      TIdFTP ftp;
      ftp.RecvBufferSize = recvBuffer;
      ftp.SendBufferSize = sendBuffer;
      ftp.Passive = true;
      ftp.Host = server_.Host();
      ftp.Port = server_.Port();
      ftp.Username = server_.User();
      ftp.Password = server_.Password();
      ftp.ConnectAndLogin();
      if (download) {
        ftp.RetrieveToFile(name, "/dev/null", true, false);
      } else {
        ftp.StoreFromFile((server_.Root() / name).string(), "up.bin", false);
      }
      ftp.QuitSession();
      return 0;
    });
  }

  Measure Curl(bool download, const std::string& name) {
    const std::string base = "ftp://" + server_.Host() + ":" + std::to_string(server_.Port()) + "/";
    std::vector<std::string> arguments = {"curl", "-s", "-S", "--ftp-pasv", "--netrc-file", netrc_.string()};
    if (download) {
      arguments.insert(arguments.end(), {"-o", "/dev/null", base + name});
    } else {
      arguments.insert(arguments.end(), {"-T", (server_.Root() / name).string(), base + "up.bin"});
    }
    return RunInChild([&] { return RunCurl(arguments); });
  }

 private:
  RealFtpServer& server_;
  std::filesystem::path netrc_;
};

Measure Median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  Measure median = runs[runs.size() / 2];
  for (const Measure& run : runs) {
    median.ok = median.ok && run.ok;
    median.peakKib = std::max(median.peakKib, run.peakKib);
  }
  return median;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int64_t value = std::strtoll(argv[i + 1], nullptr, 10);
    if (flag == "--mib") {
      options.mib = std::max<int64_t>(1, value);
    } else if (flag == "--small-mib") {
      options.smallMib = std::max<int64_t>(0, value);
    } else if (flag == "--only") {
      options.only = argv[i + 1];
    } else if (flag == "--rounds") {
      options.rounds = static_cast<int>(std::clamp<int64_t>(value, 1, 25));
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      std::exit(2);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!RealFtpServer::Available(FtpServerKind::Vsftpd)) {
    std::fprintf(stderr, "%s\n", RealFtpServer::UnavailableReason(FtpServerKind::Vsftpd).c_str());
    return 1;
  }
  std::unique_ptr<RealFtpServer> server = RealFtpServer::Start(FtpServerKind::Vsftpd);

  // curl reads the password from a netrc file, never from its command line.
  char scratch[] = "/tmp/quorvel-bench-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path netrc = std::filesystem::path(scratch) / "netrc";
  {
    std::ofstream out(netrc);
    out << "machine " << server->Host() << " login " << server->User() << " password " << server->Password()
        << "\n";
  }
  std::filesystem::permissions(netrc,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The files are handed to the server's user, then filled in place.
  const std::string big = "bench.bin";
  const std::string small = "small.bin";
  server->PutFile(big, "");
  MakeFile(server->Root() / big, options.mib << 20);
  if (options.smallMib > 0) {
    server->PutFile(small, "");
    MakeFile(server->Root() / small, options.smallMib << 20);
  }

  Bench bench(*server, netrc);
  struct Case {
    std::string name;
    std::function<Measure()> run;
  };
  const int window[2] = {1024, 8092};
  const int defaults[2] = {32768, 32768};
  std::vector<Case> cases;
  for (const bool download : {true, false}) {
    const std::string way = download ? "download" : "upload";
    cases.push_back({way + " curl", [&, download] { return bench.Curl(download, big); }});
    cases.push_back({way + " TIdFTP 1024/8092",
                     [&, download] { return bench.Engine(download, big, window[0], window[1]); }});
    cases.push_back({way + " TIdFTP 32768/32768",
                     [&, download] { return bench.Engine(download, big, defaults[0], defaults[1]); }});
    if (options.smallMib > 0) {
      cases.push_back({way + " TIdFTP 1024/8092, " + std::to_string(options.smallMib) + " MiB",
                       [&, download] { return bench.Engine(download, small, window[0], window[1]); }});
    }
  }

  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [&](const Case& c) { return c.name.find(options.only) == std::string::npos; }),
              cases.end());

  // Rounds go over all cases in turn, so that a slow spell of the machine does not fall on one case.
  std::map<std::string, std::vector<Measure>> runs;
  for (int round = 0; round < options.rounds; ++round) {
    for (const Case& c : cases) {
      runs[c.name].push_back(c.run());
    }
  }

  std::printf("vsftpd on loopback, passive, %lld MiB, median of %d rounds\n\n",
              static_cast<long long>(options.mib), options.rounds);
  std::printf("%-40s %10s %14s %12s\n", "case", "MiB/s", "CPU s per GiB", "peak RSS MiB");
  std::map<std::string, double> speed;
  bool allOk = true;
  for (const Case& c : cases) {
    const Measure m = Median(runs[c.name]);
    const bool isSmall = c.name.find(", ") != std::string::npos;
    const double mib = static_cast<double>(isSmall ? options.smallMib : options.mib);
    speed[c.name] = mib / m.seconds;
    allOk = allOk && m.ok;
    std::printf("%-40s %10.1f %14.2f %12.1f%s\n", c.name.c_str(), speed[c.name], m.cpuSeconds * 1024.0 / mib,
                static_cast<double>(m.peakKib) / 1024.0, m.ok ? "" : "  FAILED");
  }
  std::printf("\nratios to curl (above 1: faster than curl)\n");
  for (const std::string way : {"download", "upload"}) {
    for (const std::string sizes : {"1024/8092", "32768/32768"}) {
      if (speed.count(way + " curl") == 0 || speed.count(way + " TIdFTP " + sizes) == 0) {
        continue;
      }
      std::printf("%-40s %10.2f\n", (way + " TIdFTP " + sizes).c_str(),
                  speed[way + " TIdFTP " + sizes] / speed[way + " curl"]);
    }
  }

  server.reset();
  std::filesystem::remove_all(scratch);
  return allOk ? 0 : 1;
}
