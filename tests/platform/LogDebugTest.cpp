// The traffic trace: the lines it writes for blocks and disconnects, line ends made visible, and the
// password kept out of it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "IdLogDebug.h"
#include "MemoryStream.h"

namespace {

// Feeds blocks to the traffic trace and compares the lines that reach its sink. The fixture
// switches the time off, which makes whole lines comparable, and collects them in order; its two
// helpers wrap a text in a stream, pass it to the send or receive hook and return what the stream
// holds afterwards. A test can therefore check the traced line and the untouched bytes separately.
class LogDebugTest : public ::testing::Test {
 protected:
  LogDebugTest() {
    trace.Active = true;
    trace.LogTime = false;
    trace.Sink = [this](const std::string& line) { lines.push_back(line); };
  }

  // Hands the block to the send hook and returns what the hook left in it.
  std::string Sent(const std::string& data) {
    TMemoryStream block;
    block.Write(data.data(), static_cast<int64_t>(data.size()));
    // Writing moves the position to the end, so the block is rewound for the hook to get it from
    // its start.
    block.SetPosition(0);
    trace.Send(block);
    return block.ToString();
  }

  std::string Received(const std::string& data) {
    TMemoryStream block;
    block.Write(data.data(), static_cast<int64_t>(data.size()));
    block.SetPosition(0);
    trace.Receive(block);
    return block.ToString();
  }

  TIdLogDebug trace;
  std::vector<std::string> lines;
};

TEST_F(LogDebugTest, BlocksAndDisconnectsWithoutTime) {
  EXPECT_EQ(Sent("USER x\r\n"), "USER x\r\n");
  // One block gives one traced line however many line ends it holds; the trailing 2, the start of
  // an unfinished line, is shown as it came.
  EXPECT_EQ(Received("331 Password required\r\n230 Logged in\r\n2"),
            "331 Password required\r\n230 Logged in\r\n2");
  trace.Disconnect();

  const std::vector<std::string> expected = {
      "Sent : USER x<EOL>", "Recv : 331 Password required<EOL>230 Logged in<EOL>2", "Stat Disconnected."};
  EXPECT_EQ(lines, expected);
}

TEST_F(LogDebugTest, ThePasswordNeverAppearsButStillGoesOut) {
  // The trace hides the argument; the bytes on the wire are left alone.
  EXPECT_EQ(Sent("PASS secret\r\n"), "PASS secret\r\n");
  // The password sits in the middle of a block: only the text up to its own line end is dropped,
  // and the commands before and after it stay readable.
  Sent("USER anna\r\nPASS s3cr3t\r\nTYPE I\r\n");
  Sent("PASS \r\n");
  // A lone CR does not end the hidden argument. If it did, the b after it would show up in the
  // trace.
  Sent("PASS a\rb\r\n");

  const std::vector<std::string> expected = {"Sent : PASS <EOL>",
                                             "Sent : USER anna<EOL>PASS <EOL>TYPE I<EOL>",
                                             "Sent : PASS <EOL>", "Sent : PASS <EOL>"};
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos);
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos);
  }
}

struct LineEndCase {
  std::string data;
  std::string shown;
};

std::ostream& operator<<(std::ostream& out, const LineEndCase& c) {
  return out << c.shown;
}

class LineEndTest : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEndTest, CrLfFirstThenLoneCrAndLf) {
  EXPECT_EQ(TIdLogDebug::ShowLineEnds(GetParam().data), GetParam().shown);
}

// In a\r\r\n the first CR has no LF after it and shows as <CR>, while the second pairs up as
// <EOL>. Replacing lone characters before pairs would turn every <EOL> into <CR><LF>. The reversed
// order \n\r is not a pair.
INSTANTIATE_TEST_SUITE_P(Data, LineEndTest,
                         ::testing::Values(LineEndCase{"a\r\nb\r\n", "a<EOL>b<EOL>"},
                                           LineEndCase{"a\r\r\n", "a<CR><EOL>"},
                                           LineEndCase{"a\nb", "a<LF>b"}, LineEndCase{"\n\r", "<LF><CR>"},
                                           LineEndCase{"x\ry\r", "x<CR>y<CR>"}, LineEndCase{"", ""}));

TEST_F(LogDebugTest, RawDataWhenLineEndsAreNotReplaced) {
  trace.ReplaceCRLF = false;
  Received("220 ok\r\n");
  EXPECT_EQ(lines, std::vector<std::string>{"Recv : 220 ok\r\n"});
}

TEST_F(LogDebugTest, TimeGoesBetweenTheDirectionAndTheColon) {
  trace.LogTime = true;
  Sent("NOOP\r\n");
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  const std::string tail = ": NOOP<EOL>";
  EXPECT_EQ(line.rfind("Sent ", 0), 0u) << line;
  // The time varies, so only both ends of the line are compared. The fixed parts take 5 and 11
  // characters, and a line of 16 or fewer would have no time in it. Stopping here also keeps the
  // substr below from starting at a wrapped-around position.
  ASSERT_GT(line.size(), std::string("Sent ").size() + tail.size()) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

TEST_F(LogDebugTest, NothingWhileInactive) {
  trace.Active = false;
  Sent("USER x\r\n");
  Received("220 ok\r\n");
  trace.Disconnect();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
