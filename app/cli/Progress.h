#pragma once
// The progress line of a transfer on standard error: percent when the size is known, bytes so far and
// the average speed. On a terminal the line is redrawn in place about ten times a second; elsewhere
// (a log file) a new line is written at most once a second.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TransferProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using TimeSource = std::function<Clock::time_point()>;
  using Sink = std::function<void(const std::string& text)>;

  TransferProgress(Sink sink, bool terminal, TimeSource now = Clock::now);

  // Before the transfer: the size of the whole file (-1 when unknown) and how much of it the local
  // side already holds (a resumed download).
  void Expect(int64_t total, int64_t alreadyThere);
  // The transfer's work events: its start and its bytes so far.
  void Begin();
  void Update(int64_t transferred);
  // After the transfer, with what it really moved: the work events leave out a download's last short
  // block. Draws the final line when the transfer had begun.
  void Finish(int64_t transferred);
  // A batch of files (get -r, put -r): how many are done of how many were found, shown before the
  // bytes, which then count the whole batch.
  void SetFiles(int done, int found);
  int64_t Transferred() const { return transferred_; }

  static std::string FormatLine(int64_t done, int64_t total, int64_t transferred, double seconds);
  static std::string FormatBytes(double bytes);

 private:
  void Draw(bool final);
  double Seconds() const;

  Sink sink_;
  bool terminal_;
  TimeSource now_;
  int64_t total_ = -1;
  int64_t alreadyThere_ = 0;
  int64_t transferred_ = 0;
  int filesDone_ = 0;
  int filesFound_ = -1;  // -1: a single file
  bool running_ = false;
  Clock::time_point started_{};
  Clock::time_point lastDrawn_{};
};
