// Numeric replies: how the lines of one reply are found, how its code and text are read, and how a
// caller's accepted codes are checked, against a scripted server that sends exactly the bytes below.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IdRFCReply.h"
#include "ScriptedClient.h"

namespace {

using Lines = std::vector<std::string>;

// The number and the code text are two values, and setting one normally updates the other. The
// exceptions are checked in turn, each on the state left by the step before.
TEST(RFCReplyTest, CodeAndCodeTextFollowEachOther) {
  TIdRFCReply reply;
  reply.SetTextCode("421");
  EXPECT_EQ(reply.NumericCode(), 421);
  // Text that is no number is kept as it is, while the number becomes 0 instead of staying at 421.
  reply.SetTextCode("4x1");
  EXPECT_EQ(reply.NumericCode(), 0);
  EXPECT_EQ(reply.TextCode(), "4x1");

  reply.SetNumericCode(250);
  EXPECT_EQ(reply.TextCode(), "250");
  // Zero and below leave the code text alone; so does an empty code text the number.
  reply.SetNumericCode(0);
  EXPECT_EQ(reply.TextCode(), "250");
  // This first makes the code text "331", so that emptying it next shows the number surviving on
  // its own.
  reply.SetNumericCode(331);
  reply.SetTextCode("");
  EXPECT_EQ(reply.NumericCode(), 331);
  EXPECT_EQ(reply.TextCode(), "");

  // The text is filled so that clearing it can be seen. Parsing no lines resets all three parts,
  // including the 331 left from above.
  reply.SetText({"a", "b"});
  reply.ParseReplyLines({});
  EXPECT_EQ(reply.NumericCode(), 0);
  EXPECT_EQ(reply.TextCode(), "");
  EXPECT_TRUE(reply.Text().empty());
}

// The code is 0 where the reply does not begin with digits. The code text comes from the first
// four characters: "230-" gives "230", but "hello there" gives "hell". The text holds one entry
// for each line that was not blank, without those four characters.
struct ReplyCase {
  std::string name;
  Lines pieces;  // sent as separate segments when there is more than one
  int code;
  std::string textCode;
  Lines text;
};

class ReadReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Each case is followed by a second reply, which must come out whole: the first reply took exactly its
// own lines.
TEST_P(ReadReplyTest, ReadsOneWholeReply) {
  const ReplyCase& c = GetParam();
  ScriptedClient s;
  if (c.pieces.size() == 1) {
    s.server.Send(c.pieces.front());
  } else {
    s.server.SendSplit(c.pieces, 50);
  }
  // This reply may already wait in the receive buffer while the first one is being read, so
  // reading too far would show up.
  s.server.Reply("299 next");
  s.server.Start();
  // Small receives make every reply span several blocks.
  s.client.RecvBufferSize = 7;
  // The bare connection reads no greeting, which leaves the first bytes from the server to the
  // ReadReply under test.
  s.client.OpenConnection();

  EXPECT_EQ(s.client.ReadReply(), c.code);
  EXPECT_EQ(s.client.LastReply().NumericCode(), c.code);
  EXPECT_EQ(s.client.LastReply().TextCode(), c.textCode);
  EXPECT_EQ(s.client.LastReply().Text(), c.text);

  EXPECT_EQ(s.client.ReadReply(), 299);
  EXPECT_EQ(s.client.LastReply().Text(), Lines{"next"});
  EXPECT_TRUE(s.server.Completed());
}

// A dash as fourth character opens a multi-line reply. It ends at a line that starts with the same
// code and a blank, or at one shorter than four characters once trimmed, such as "12" or "230". So
// "231 not the end" and "2300" continue it. Each line is cut at the fifth character whether or not
// it has a code, which turns "Hello world" into "o world". The last case breaks the bytes inside
// the code and between CR and LF.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadReplyTest,
    ::testing::Values(
        ReplyCase{"OneLine", {"220 Ready\r\n"}, 220, "220", {"Ready"}},
        ReplyCase{"CodeAlone", {"220\r\n"}, 220, "220", {""}},
        ReplyCase{"CodeAndDashAloneBeginsMultiLine", {"220-\r\n220 Done\r\n"}, 220, "220", {"", "Done"}},
        ReplyCase{"ContinuationCutFromFifthCharacter",
                  {"230-Welcome\r\nHello world\r\n230 Done\r\n"},
                  230,
                  "230",
                  {"Welcome", "o world", "Done"}},
        ReplyCase{
            "DashLinesOfTheSameCodeContinue", {"230-A\r\n230-B\r\n230 C\r\n"}, 230, "230", {"A", "B", "C"}},
        ReplyCase{"BlankLinesSkippedBeforeAndInside",
                  {"\r\n \t\x01\r\n230-Welcome\r\n\r\n   \r\n230 Done\r\n"},
                  230,
                  "230",
                  {"Welcome", "Done"}},
        ReplyCase{"LineEndsAndOuterBlanksTrimmed",
                  {"   230-Welcome  \n\t230 Done \t\r\n"},
                  230,
                  "230",
                  {"Welcome", "Done"}},
        ReplyCase{"OtherCodeDoesNotEnd",
                  {"230-Welcome\r\n231 not the end\r\n230 Done\r\n"},
                  230,
                  "230",
                  {"Welcome", "not the end", "Done"}},
        ReplyCase{"ShortLineEnds", {"230-Welcome\r\n  12  \r\n"}, 230, "230", {"Welcome", ""}},
        ReplyCase{"BareCodeEnds", {"230-Welcome\r\n230\r\n"}, 230, "230", {"Welcome", ""}},
        ReplyCase{"FourCharacterLineContinues",
                  {"230-Welcome\r\n2300\r\n230 Done\r\n"},
                  230,
                  "230",
                  {"Welcome", "", "Done"}},
        ReplyCase{"EndComparedIgnoringCase", {"abc-First\r\nABC Last\r\n"}, 0, "abc", {"First", "Last"}},
        ReplyCase{"FirstLineWithoutDigits", {"hello there\r\n"}, 0, "hell", {"o there"}},
        ReplyCase{"SplitAcrossBlocks",
                  {"23", "0-Wel", "come\r", "\n230", " Done\r\n"},
                  230,
                  "230",
                  {"Welcome", "Done"}}),
    CaseName());

// The code is needed for rejected cases too, where it is compared with both the error and the last
// reply.
struct CheckCase {
  std::string name;
  std::string reply;
  std::function<int(TIdFTP&)> call;
  bool rejected;
  int code;
  std::string message;  // of the error, when rejected
};

class CheckReplyTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckReplyTest, AcceptsOrRejectsTheCode) {
  const CheckCase& c = GetParam();
  ScriptedClient s;
  // Send puts out the bytes as they are, so the replies in the table carry their own line ends,
  // unlike those given to Reply.
  s.server.Reply("220 Hi").Expect("CMD").Send(c.reply).ExpectAndReply("NOOP", "200 Still here");
  s.StartAndConnect();

  if (c.rejected) {
    try {
      c.call(s.client);
      ADD_FAILURE() << "the reply was accepted";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
    }
  } else {
    // An accepted call returns the code it received, which is how callers tell several accepted
    // codes apart.
    EXPECT_EQ(c.call(s.client), c.code);
  }
  // The rejected reply is the last one read, and the connection goes on.
  EXPECT_EQ(s.client.LastReply().NumericCode(), c.code);
  EXPECT_EQ(s.client.ExecuteCommand("NOOP", {200}), 200);
  EXPECT_TRUE(s.server.Completed());
}

// Braces choose the overload with a list of codes, and int16_t the one with a single code. -1 or
// no list at all switches the check off, even for a reply without digits, whose code is 0. With a
// list that same reply is rejected, since 0 is not in it. The error message joins the text lines,
// each with a line end: "550-No such" and "550 file" give "No such\r\nfile\r\n".
INSTANTIATE_TEST_SUITE_P(
    Codes, CheckReplyTest,
    ::testing::Values(
        CheckCase{"RejectedByList", "530 Login incorrect.\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD", {230}); }, true, 530,
                  "Login incorrect.\r\n"},
        CheckCase{"MultiLineRejected", "550-No such\r\n550 file\r\n",
                  [](TIdFTP& c) {
                    return c.ExecuteCommand("CMD", {200, 250});
                  },
                  true, 550, "No such\r\nfile\r\n"},
        CheckCase{"NoDigitsFailsAnyList", "hello there\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD", {220}); }, true, 0, "o there\r\n"},
        CheckCase{"RejectedBySingleCode", "550 Nope\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD", int16_t{250}); }, true, 550, "Nope\r\n"},
        CheckCase{"AcceptedByList", "250 Fine\r\n",
                  [](TIdFTP& c) {
                    // 250 is the second entry, so the match must not stop at the first.
                    return c.ExecuteCommand("CMD", {200, 250});
                  },
                  false, 250, ""},
        CheckCase{"AcceptedBySingleCode", "226 Done\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD", int16_t{226}); }, false, 226, ""},
        CheckCase{"MinusOneAcceptsAny", "550 Nope\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD", int16_t{-1}); }, false, 550, ""},
        CheckCase{"EmptyListAcceptsEvenNoDigits", "hello there\r\n",
                  [](TIdFTP& c) { return c.ExecuteCommand("CMD"); }, false, 0, ""}),
    CaseName());

TEST(ReplyLinesTest, CloseInsideAReplyKeepsThePreviousReply) {
  ScriptedClient s;
  // Neither line ends the reply, so the client is still collecting lines when the connection
  // closes.
  s.server.Reply("220 Hi").Expect("STAT").Send("211-Status of the server\r\nStill going\r\n").CloseControl();
  s.StartAndConnect();

  EXPECT_THROW(s.client.ExecuteCommand("STAT", {211}), EIdConnClosedGracefully);
  // The last reply is replaced only once a new one is complete; the 211 lines already read are
  // dropped and the greeting stays.
  EXPECT_EQ(s.client.LastReply().NumericCode(), 220);
  EXPECT_EQ(s.client.LastReply().Text(), Lines{"Hi"});
  EXPECT_TRUE(s.server.Completed());
}

TEST(ReplyLinesTest, OverlongLineInsideAReplyKeepsThePreviousReply) {
  ScriptedClient s;
  // The first line is fine and only the second is too long, so the failure comes when part of the
  // reply has already been read.
  s.server.Reply("220 Hi").Expect("HELP").Send("214-Commands:\r\n214-").SendRepeated('x', 20000).Send("\r\n");
  s.StartAndConnect();

  // No codes are given, so the error can only come from reading the line and not from a rejected
  // code.
  EXPECT_THROW(s.client.ExecuteCommand("HELP"), EIdReadLnMaxLineLengthExceeded);
  EXPECT_EQ(s.client.LastReply().NumericCode(), 220);
  EXPECT_TRUE(s.server.Completed());
}

TEST(ReplyLinesTest, ReadNonBlankLineSkipsBlankAndControlOnlyLines) {
  ScriptedClient s;
  // Three lines are skipped: an empty one, one with only a blank, a tab and control characters,
  // and one ended by a lone LF. The fourth loses its outer blanks and its tab, but the blanks
  // inside it stay.
  s.server.Send("\r\n \t\x01\x1f\r\n\n \x7f hello world \t\r\nnext\r\n");
  s.server.Start();
  s.client.OpenConnection();

  // Only bytes up to the blank count as white space; DEL does not.
  EXPECT_EQ(s.client.ReadNonBlankLine(), "\x7f hello world");
  // The line after is still there, so skipping took no more than the blank lines.
  EXPECT_EQ(s.client.ReadNonBlankLine(), "next");
  EXPECT_TRUE(s.server.Completed());
}

}  // namespace
