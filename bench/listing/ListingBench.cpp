// A large directory read into entries by the engine, as the walk of a folder transfer reads it: over
// MLSD (the facts, times to the second) or over LIST -a (the "ls -l" lines), on the same server in the
// same run. Prints "name value" lines for bench/listing/compare.sh to collect.
//
// Usage: listing_bench PORT DIRECTORY mlsd|list
//   logs in anonymously on 127.0.0.1:PORT, enters DIRECTORY and reads it once.
// Figures:
//   entries           entries read
//   seconds           the reading alone (the data transfer and the parsing)
//   cpu_s             the process's CPU time for the reading
//   peak_rss_kib      the program's peak resident size (getrusage): the listing's text and its entries
// Exit status 0 when the directory was read with the facts its way gives, 1 when not, 2 for a wrong
// command line.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "IdFTP.h"
#include "IdFTPSession.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[3]) != "mlsd" && std::string(argv[3]) != "list")) {
    std::fprintf(stderr, "usage: listing_bench PORT DIRECTORY mlsd|list\n");
    return 2;
  }
  const bool machineListing = std::string(argv[3]) == "mlsd";
  try {
    TIdFTP ftp;
    ftp.Passive = true;
    TIdFTPSession session(ftp);
    session.SetLogin("127.0.0.1", std::stoi(argv[1]), "anonymous", "bench@example.org");
    session.ConnectAndLogin(-1);
    session.ChangeRemoteDir(argv[2]);

    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = CpuSeconds();
    // The base session's reading is the one for servers without MLSD: LIST -a, line by line.
    const TDirectoryEntries listed =
        machineListing ? session.ListEntries() : session.TIdFileSession::ListEntries();
    const double cpu = CpuSeconds() - cpuBefore;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    session.QuitSession();

    std::printf("entries %zu\nseconds %.3f\ncpu_s %.3f\npeak_rss_kib %ld\n", listed.Entries.size(),
                elapsed.count(), cpu, PeakRssKib());
    const bool exact = !listed.Entries.empty() && listed.Entries.back().ModifiedTime.has_value();
    return listed.Entries.empty() || exact != machineListing ? 1 : 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "listing_bench: %s\n", failure.what());
    return 1;
  }
}
