// How fast a connection reads a transfer until the peer closes, set against a bare recv loop fed by the
// same loopback sender. The ratio engine/plain is what matters: it isolates the cost of the engine's
// receive path from the speed of the machine's loopback, which varies far more between machines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "IdTCPClient.h"
#include "Stream.h"

namespace {

constexpr int kSmallBlock = 1024;
constexpr int kLargeBlock = 32768;
// Long enough for any healthy run on a slow machine, short enough that a stuck one ends by itself.
constexpr int kStallSeconds = 20;
const std::array<char, 1 << 20> kPayload{};

// 1 GiB by default; QUORVEL_BENCH_MIB shrinks it so that a run under callgrind finishes in minutes.
int64_t TransferBytes() {
  int64_t mib = 1024;
  if (const char* text = std::getenv("QUORVEL_BENCH_MIB")) {
    mib = std::max<int64_t>(1, std::strtoll(text, nullptr, 10));
  }
  return mib << 20;
}

// Counts what it is given and keeps none of it, so that memory stays flat however much arrives.
class CountingSink : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    count_ += count;
    return count;
  }
  // Nothing is kept, so the position is always the end of what was counted.
  int64_t Seek(int64_t, TSeekOrigin) override { return count_; }
  void SetSize(int64_t) override {}
  int64_t Count() const { return count_; }

 private:
  int64_t count_ = 0;
};

void SetTimeout(int fd, int option) {
  const timeval limit{kStallSeconds, 0};
  setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Serves exactly one connection on an ephemeral loopback port: accepts it, sends the bytes, closes.
class Sender {
 public:
  explicit Sender(int64_t bytes) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error(std::string("sender cannot listen: ") + std::strerror(errno));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, bytes] { Serve(bytes); });
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    Finish();
    close(listener_);
  }

  int Port() const { return port_; }
  // Waits for the sender to finish; true when every byte went out.
  bool Finish() {
    if (thread_.joinable()) {
      thread_.join();
    }
    return sentAll_;
  }

 private:
  void Serve(int64_t bytes) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, kStallSeconds * 1000) != 1) {
      return;
    }
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    // A reader that gives up closes its end, and the send fails instead of blocking; the timeout
    // covers a reader that stops reading without closing.
    SetTimeout(fd, SO_SNDTIMEO);
    int64_t left = bytes;
    while (left > 0) {
      const auto chunk = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kPayload.size())));
      const ssize_t sent = send(fd, kPayload.data(), chunk, MSG_NOSIGNAL);
      if (sent <= 0) {
        break;
      }
      left -= sent;
    }
    sentAll_ = left == 0;
    close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  bool sentAll_ = false;  // read only after the join
  std::thread thread_;
};

int64_t ReadWithEngine(int port, int block) {
  CountingSink sink;
  TIdTCPClient client;
  client.Host = "127.0.0.1";
  client.Port = port;
  client.RecvBufferSize = block;
  client.OpenConnection();
  client.ReadIntoStream(sink, -1, true);
  return sink.Count();
}

int64_t ReadWithRecv(int port, int block) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  }
  SetTimeout(fd, SO_RCVTIMEO);
  const sockaddr_in address = Loopback(port);
  int64_t total = 0;
  std::vector<char> buffer(static_cast<size_t>(block));
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
  }
  while (error == 0) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0) {
      break;
    }
    if (n < 0) {
      error = errno;
    } else {
      total += n;
    }
  }
  close(fd);
  if (error != 0) {
    throw std::runtime_error(std::string("plain read: ") + std::strerror(error));
  }
  return total;
}

// The sender's socket and thread are set up before the clock runs; its join stays inside, but costs
// nothing, since the sender has closed before the reader can see the end.
void MeasureRead(benchmark::State& state, int64_t (*read)(int port, int block)) {
  const int64_t bytes = TransferBytes();
  const int block = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto sender = std::make_unique<Sender>(bytes);
    state.ResumeTiming();
    int64_t received = -1;
    std::string failure;
    try {
      received = read(sender->Port(), block);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const bool sentAll = sender->Finish();
    if (failure.empty() && (!sentAll || received != bytes)) {
      failure = "received " + std::to_string(received) + " bytes of " + std::to_string(bytes);
    }
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void EngineRead(benchmark::State& state) {
  MeasureRead(state, ReadWithEngine);
}
void PlainRecv(benchmark::State& state) {
  MeasureRead(state, ReadWithRecv);
}

// Every read is the same 1 GiB, so three rounds already give a steady figure within the minute.
void Configure(benchmark::internal::Benchmark* b) {
  b->Arg(kSmallBlock)->Arg(kLargeBlock)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(EngineRead)->Apply(Configure);
BENCHMARK(PlainRecv)->Apply(Configure);

// Prints the usual table and keeps each run's figures, so that the ratios can follow it. Both ratios
// are engine over plain, so below 1 means the engine is behind. The wall-clock one is what a user sees;
// the reader's CPU time is steadier, since on two cores the sender can hold back both readers alike.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so that a saved log stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && rate != run.counters.end()) {
        figures_[{run.run_name.function_name, run.run_name.args}] = {rate->second.value,
                                                                     run.GetAdjustedCPUTime()};
      }
    }
  }

  void PrintRatios() const {
    std::printf("ratio %d: %s, ratio %d: %s\n", kSmallBlock, Ratio(kSmallBlock, false).c_str(), kLargeBlock,
                Ratio(kLargeBlock, false).c_str());
    std::printf("reader cpu ratio %d: %s, reader cpu ratio %d: %s\n", kSmallBlock,
                Ratio(kSmallBlock, true).c_str(), kLargeBlock, Ratio(kLargeBlock, true).c_str());
  }

 private:
  struct Figures {
    double bytesPerSecond;
    double cpuTime;
  };

  std::string Ratio(int block, bool byCpu) const {
    const auto engine = figures_.find({"EngineRead", std::to_string(block)});
    const auto plain = figures_.find({"PlainRecv", std::to_string(block)});
    if (engine == figures_.end() || plain == figures_.end()) {
      return "n/a";
    }
    // Time per byte runs the other way from bytes per second.
    const double ratio = byCpu ? plain->second.cpuTime / engine->second.cpuTime
                               : engine->second.bytesPerSecond / plain->second.bytesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
  }

  std::map<std::pair<std::string, std::string>, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
