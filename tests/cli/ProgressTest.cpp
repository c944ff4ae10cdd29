// The progress line: its text, and how often it is drawn on a terminal and in a log.

#include "Progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LineCase {
  int64_t done;
  int64_t total;
  int64_t transferred;
  double seconds;
  std::string line;
};

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, ShowsPercentBytesAndAverageSpeed) {
  const LineCase& c = GetParam();
  EXPECT_EQ(TransferProgress::FormatLine(c.done, c.total, c.transferred, c.seconds), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    ::testing::Values(LineCase{0, 1000, 0, 0.0, "0%  0 B"},
                      LineCase{512, 1024, 512, 1.0, "50%  512 B  512 B/s"},
                      LineCase{3 << 20, 4 << 20, 3 << 20, 2.0, "75%  3.0 MiB  1.5 MiB/s"},
                      // A resumed download: the percent counts what was there, the speed only what came.
                      LineCase{1 << 30, 1 << 30, 1 << 29, 4.0, "100%  1.0 GiB  128.0 MiB/s"},
                      // Unknown size: no percent.
                      LineCase{1536, -1, 1536, 0.5, "1.5 KiB  3.0 KiB/s"},
                      LineCase{5LL << 40, -1, 5LL << 40, 0.0, "5.0 TiB"},
                      // More than the server said it had: never above 100.
                      LineCase{2000, 1000, 2000, 1.0, "100%  2.0 KiB  2.0 KiB/s"}));

class ProgressDrawingTest : public ::testing::Test {
 protected:
  TransferProgress Make(bool terminal) {
    return TransferProgress([this](const std::string& text) { drawn_.push_back(text); }, terminal,
                            [this] { return now_; });
  }
  void Advance(int ms) { now_ += std::chrono::milliseconds(ms); }

  std::vector<std::string> drawn_;
  TransferProgress::Clock::time_point now_{};
};

TEST_F(ProgressDrawingTest, ATerminalLineIsRedrawnInPlaceAtMostTenTimesASecond) {
  TransferProgress progress = Make(true);
  progress.Expect(1000, 0);
  progress.Begin();
  progress.Update(100);  // at once: too soon
  Advance(60);
  progress.Update(200);  // still too soon
  Advance(60);
  progress.Update(300);  // 120 ms after the start
  Advance(10);
  progress.Update(400);  // 10 ms after the last drawing
  Advance(870);
  progress.Finish(400);
  ASSERT_EQ(drawn_.size(), 2u);
  EXPECT_EQ(drawn_[0], "\r30%  300 B  2.4 KiB/s\x1b[K");
  EXPECT_EQ(drawn_[1], "\r40%  400 B  400 B/s\x1b[K\n");
}

TEST_F(ProgressDrawingTest, ALogGetsWholeLinesAtMostOnceASecond) {
  TransferProgress progress = Make(false);
  progress.Expect(-1, 0);
  progress.Begin();
  for (int i = 1; i <= 25; ++i) {
    Advance(100);
    progress.Update(i * 1024);
  }
  // The last short block of a download comes without a work event: the final count says it.
  progress.Finish(25 * 1024 + 512);
  EXPECT_EQ(drawn_, (std::vector<std::string>{"10.0 KiB  10.0 KiB/s\n", "20.0 KiB  10.0 KiB/s\n",
                                              "25.5 KiB  10.2 KiB/s\n"}));
}

TEST_F(ProgressDrawingTest, NothingIsDrawnOutsideATransfer) {
  TransferProgress progress = Make(true);
  Advance(1000);
  progress.Update(10);
  progress.Finish(10);
  EXPECT_TRUE(drawn_.empty());
}

}  // namespace
