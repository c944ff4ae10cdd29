// A remote file's time read and set through what the server offers: MLST's modify fact where FEAT lists
// MLST, MDTM otherwise or where MLST gives none; MFMT only where FEAT lists it.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IdFTPSession.h"
#include "ScriptedClient.h"

namespace {

using Lines = std::vector<std::string>;

// 2026-12-17 03:00:00 UTC.
constexpr int64_t kDecember17 = 1797476400;
// The feature lines stand indented between the 211- opener and the closing 211 line. A test that
// hands this to ScriptLogIn gets a client that uses MLST and MFMT; one that leaves it out gets a
// client that uses neither.
const std::string kMlstAndMfmt = "211-Features:\r\n MDTM\r\n MFMT\r\n MLST type*;size*;modify*;\r\n211 End";

class FileTimeCommandsTest : public ::testing::Test {
 protected:
  // Called once the whole exchange is scripted, because the server starts playing its script here.
  void LogIn() {
    s.server.Start();
    s.client.ConnectAndLogin();
  }

  // Declared before session, whose initializer takes s.client: members are built in the order they
  // are declared.
  ScriptedClient s;
  TIdFTPSession session{s.client};
};

TEST_F(FileTimeCommandsTest, MfmtSendsTheUtcTimeAndTheName) {
  ScriptLogIn(s.server, kMlstAndMfmt)
      .ExpectAndReply("MFMT 20261217030000 a b.txt", "213 Modify=20261217030000; a b.txt")
      .ExpectAndReply("MFMT 20240229235959 \xcf\xf0.txt", "213 Modify=20240229235959; x")
      .ExpectAndReply("MFMT 20261217030000 locked", "550 Permission denied");
  LogIn();

  EXPECT_TRUE(session.SetRemoteFileTime("a b.txt", kDecember17));
  // 1709251199 is 2024-02-29 23:59:59 UTC, the last second of a leap day. The two bytes above 0x7f
  // in the name have to reach the server unchanged.
  EXPECT_TRUE(s.client.SetModificationTime("\xcf\xf0.txt", 1709251199));
  try {
    session.SetRemoteFileTime("locked", kDecember17);
    ADD_FAILURE() << "the refusal passed";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 550);
    EXPECT_EQ(e.Message(), "Permission denied\r\n");
  }
  // A time that no four-digit year can write is not sent at all.
  EXPECT_FALSE(s.client.SetModificationTime("a", -62135596800));
  EXPECT_FALSE(s.client.SetModificationTime("a", INT64_MAX));
  EXPECT_TRUE(s.server.Completed());
  // The three are the MFMT lines scripted above, the refused one included; the two times turned
  // down by the client add nothing.
  EXPECT_EQ(CommandsAfter(s.server, "FEAT").size(), 3u);
}

// Without MFMT in the features, setting the time returns false instead of raising, and reading it
// goes straight to MDTM.
TEST_F(FileTimeCommandsTest, WithoutFeaturesTheTimeIsNeitherSetNorAskedByMlst) {
  ScriptLogIn(s.server).ExpectAndReply("MDTM a.txt", "213 20261217030000").ExpectAndReply("NOOP", "200 OK");
  LogIn();

  EXPECT_FALSE(session.SetRemoteFileTime("a.txt", kDecember17));
  EXPECT_EQ(session.RemoteFileTime("a.txt"), kDecember17);
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(CommandsAfter(s.server, "FEAT"), (Lines{"MDTM a.txt", "NOOP"}));
}

struct MlstCase {
  std::string name;
  std::string mlstReply;
  std::string mdtmReply;  // empty: MDTM is not asked
  std::optional<int64_t> time;
};

// The fixture derives from plain Test, so the parameter comes in through WithParamInterface rather
// than TestWithParam.
class MlstTimeTest : public FileTimeCommandsTest, public ::testing::WithParamInterface<MlstCase> {};

TEST_P(MlstTimeTest, TakesTheModifyFactOrFallsBackToMdtm) {
  const MlstCase& c = GetParam();
  ScriptLogIn(s.server, kMlstAndMfmt).ExpectAndReply("MLST my file", c.mlstReply);
  if (!c.mdtmReply.empty()) {
    s.server.ExpectAndReply("MDTM my file", c.mdtmReply);
  }
  // NOOP closes the script as a marker: an MDTM sent where the case scripts none would arrive in
  // its place.
  s.server.ExpectAndReply("NOOP", "200 OK");
  LogIn();

  EXPECT_EQ(session.RemoteFileTime("my file"), c.time);
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);
  EXPECT_TRUE(s.server.Completed());
}

// Where MDTM answers with a time, it is one second later than the modify fact used in these rows,
// so the expected value tells which reply was taken: kDecember17 comes from MLST, kDecember17 + 1
// from MDTM. A refusal of both gives no time rather than an exception, and a fact line without a
// type counts as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Replies, MlstTimeTest,
    ::testing::Values(
        MlstCase{
            "Pyftpdlib",
            "250-Listing \"my file\":\r\n type=file;size=12;modify=20261217030000;unique=8012; /my file\r\n"
            "250 End MLST.",
            "", kDecember17},
        MlstCase{"FractionOfASecond", "250-Start\r\n Type=file;Modify=20261217030000.250; my file\r\n250 End",
                 "", kDecember17},
        MlstCase{"NoModifyFact", "250-Start\r\n type=file;size=12; my file\r\n250 End", "213 20261217030001",
                 kDecember17 + 1},
        MlstCase{"ModifyThatIsNoTime", "250-Start\r\n type=file;modify=2026; my file\r\n250 End",
                 "213 20261217030001", kDecember17 + 1},
        MlstCase{"Refused", "550 No such file", "550 No such file", std::nullopt},
        MlstCase{"NoFactLine", "250 Listed", "213 20261217030001", kDecember17 + 1},
        // Facts on a line without the leading blank are no fact line.
        MlstCase{"FactsWithoutBlank", "250-type=file;modify=20261217030000; my file\r\n250 End",
                 "213 20261217030001", kDecember17 + 1},
        MlstCase{"UnreadableFactLine", "250-Start\r\n modify=20261217030000; my file\r\n250 End",
                 "500 Unknown command", std::nullopt}),
    CaseName());

TEST_F(FileTimeCommandsTest, MachineFactsGivesTheFactsOfTheBlankLine) {
  ScriptLogIn(s.server, kMlstAndMfmt)
      .ExpectAndReply(
          "MLST sub",
          "250-Listing sub\r\n type=dir;perm=flcdmpe;UNIX.mode=0755;modify=20261217030000; /sub\r\n"
          "250 End")
      .ExpectAndReply("MLST .", "250-Listing .\r\n type=cdir;modify=20261217030000; /\r\n250 End");
  LogIn();

  const std::optional<TListingEntry> facts = s.client.MachineFacts("sub");
  // The assertion has to stop the test on an empty result, since the lines below dereference it.
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->IsDirectory);
  // The name is the one the server wrote on the fact line, not the "sub" that was asked for.
  EXPECT_EQ(facts->Name, "/sub");
  EXPECT_EQ(facts->Permissions, "flcdmpe");
  // The mode is read as octal: the text 0755 gives 0755, which is 493 in decimal.
  EXPECT_EQ(facts->Mode, 0755u);
  EXPECT_EQ(facts->ModifiedTime, kDecember17);
  EXPECT_EQ(s.client.LastReply().NumericCode(), 250);
  // The directory itself is no entry.
  EXPECT_FALSE(s.client.MachineFacts("."));
  EXPECT_TRUE(s.server.Completed());
}

}  // namespace
