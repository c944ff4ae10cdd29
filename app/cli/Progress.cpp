/*
 * Turns byte counts into a text line and hands it to a sink. Begin starts the clock, Update draws
 * only when enough time has passed since the last line, and Finish draws once more whatever the
 * interval. Both are ignored unless Begin came first, and Finish ends the run. Expect and SetFiles
 * draw nothing themselves.
 */
#include "Progress.h"

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kTerminalInterval{100};
constexpr std::chrono::milliseconds kLogInterval{1000};

}  // namespace

TransferProgress::TransferProgress(Sink sink, bool terminal, TimeSource now)
    : sink_(std::move(sink)), terminal_(terminal), now_(std::move(now)) {}

void TransferProgress::Expect(int64_t total, int64_t alreadyThere) {
  total_ = total;
  alreadyThere_ = alreadyThere;
}

void TransferProgress::Begin() {
  running_ = true;
  transferred_ = 0;
  started_ = now_();
  // The first line therefore waits a full interval, and a shorter transfer may show only the one
  // from Finish.
  lastDrawn_ = started_;
}

void TransferProgress::Update(int64_t transferred) {
  if (!running_) {
    return;
  }
  transferred_ = transferred;
  const auto interval = terminal_ ? kTerminalInterval : kLogInterval;
  if (now_() - lastDrawn_ >= interval) {
    Draw(false);
  }
}

void TransferProgress::Finish(int64_t transferred) {
  if (!running_) {
    return;
  }
  running_ = false;
  transferred_ = transferred;
  Draw(true);
}

double TransferProgress::Seconds() const {
  return std::chrono::duration<double>(now_() - started_).count();
}

void TransferProgress::SetFiles(int done, int found) {
  filesDone_ = done;
  filesFound_ = found;
}

void TransferProgress::Draw(bool final) {
  lastDrawn_ = now_();
  const std::string files = filesFound_ < 0
                                ? std::string()
                                : std::to_string(filesDone_) + "/" + std::to_string(filesFound_) + " files  ";
  // Bytes held beforehand count towards the percentage but not the speed: with 600 held and 200
  // moved of 1000, the line says 80% and divides only 200 by the time.
  const std::string line = files + FormatLine(alreadyThere_ + transferred_, total_, transferred_, Seconds());
  if (!terminal_) {
    sink_(line + "\n");
    return;
  }
  // Back to the start of the line, the new text, the rest of the old one erased.
  sink_("\r" + line + "\x1b[K" + (final ? "\n" : ""));
}

std::string TransferProgress::FormatBytes(double bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) {
    return std::to_string(static_cast<int64_t>(bytes)) + " B";
  }
  int unit = 0;
  bytes /= 1024;
  // 1572864 bytes are 1536 KiB, then 1.5 MiB. The limit on unit keeps the index inside kUnits, so
  // larger values stay in TiB.
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string TransferProgress::FormatLine(int64_t done, int64_t total, int64_t transferred, double seconds) {
  std::string line;
  if (total > 0) {
    // Rounds down, so 999 of 1000 is 99%; 100% needs the full total.
    const int64_t percent = done >= total ? 100 : done * 100 / total;
    line = std::to_string(percent) + "%  ";
  }
  line += FormatBytes(static_cast<double>(done));
  if (seconds > 0) {
    line += "  " + FormatBytes(static_cast<double>(transferred) / seconds) + "/s";
  }
  return line;
}
