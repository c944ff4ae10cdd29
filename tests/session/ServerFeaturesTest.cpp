// What a server offers, from its answer to FEAT: the answers of real servers read into features, FEAT
// and "OPTS UTF8 ON" in the log-in, and a log-in that goes on whatever the server makes of FEAT.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedClient.h"
#include "ServerFeatures.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kPyftpdlibFeatures =
    "211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
    " MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;\r\n"
    " REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End FEAT.";

struct FeaturesCase {
  std::string name;
  Lines reply;
  bool utf8;
  bool mlst;
  Lines mlstFacts;
  bool mfmt;
  bool mdtm;
  bool size;
};

class ParseFeatures : public ::testing::TestWithParam<FeaturesCase> {};

TEST_P(ParseFeatures, ReadsTheFeatureLines) {
  const FeaturesCase& c = GetParam();
  const TServerFeatures features = TServerFeatures::Parse(c.reply);
  EXPECT_EQ(features.Utf8, c.utf8);
  EXPECT_EQ(features.Mlst, c.mlst);
  EXPECT_EQ(features.MlstFacts, c.mlstFacts);
  EXPECT_EQ(features.Mfmt, c.mfmt);
  EXPECT_EQ(features.Mdtm, c.mdtm);
  EXPECT_EQ(features.Size, c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ParseFeatures,
    ::testing::Values(
        FeaturesCase{"Proftpd",
                     {"211-Features:", " LANG en-US*", " MDTM", " MFMT", " TVFS", " UTF8",
                      " MFF modify;UNIX.group;UNIX.mode;",
                      " MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.mode*;UNIX.owner*;",
                      " SITE MKDIR", " SIZE", "211 End"},
                     true,
                     true,
                     {"modify", "perm", "size", "type", "unique", "unix.group", "unix.mode", "unix.owner"},
                     true,
                     true,
                     true},
        FeaturesCase{
            "PureFtpd",
            {"211-Extensions supported:", " EPRT", " IDLE", " MDTM", " SIZE", " MFMT", " REST STREAM",
             " MLST type*;size*;sizd*;modify*;UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;", " MLSD", " AUTH TLS",
             " UTF8", " TVFS", "211 End."},
            true,
            true,
            {"type", "size", "sizd", "modify", "unix.mode", "unix.uid", "unix.gid", "unique"},
            true,
            true,
            true},
        FeaturesCase{"Vsftpd",
                     {"211-Features:", " EPRT", " EPSV", " MDTM", " PASV", " REST STREAM", " SIZE", " TVFS",
                      "211 End"},
                     false,
                     false,
                     {},
                     false,
                     true,
                     true},
        // Names in any case; an MLST without facts; blanks around an argument.
        FeaturesCase{"CaseAndBlanks",
                     {"211-Features", "  utf8", " Mlst", " mfmt  ", "211 End"},
                     true,
                     true,
                     {},
                     true,
                     false,
                     false},
        FeaturesCase{"FactsWithoutStarsOrSeparators",
                     {"211-Features", " MLST  Type;;SIZE**;*;modify", "211 End"},
                     false,
                     true,
                     {"type", "size", "modify"},
                     false,
                     false,
                     false},
        // Only lines between the first and the last that start with a blank are features.
        FeaturesCase{"OnlyInnerBlankLines",
                     {" UTF8", "211-MFMT", "MDTM", "211-SIZE", " MLST", "211 End"},
                     false,
                     true,
                     {},
                     false,
                     false,
                     false},
        FeaturesCase{"LastLineIsNoFeature", {"211-Features", " UTF8"}, false, false, {}, false, false, false},
        FeaturesCase{"OneLine", {"211 No features"}, false, false, {}, false, false, false},
        FeaturesCase{"Nothing", {}, false, false, {}, false, false, false}),
    CaseName());

TEST(FeaturesAtLogIn, UTF8IsSwitchedOnBeforeTheFirstPath) {
  ScriptedClient s;
  ScriptLogIn(s.server, kPyftpdlibFeatures)
      .ExpectAndReply("OPTS UTF8 ON", "200 OK")
      .ExpectAndReply("CWD /путь", "250 OK");
  s.server.Start();

  s.client.ConnectAndLogin();
  EXPECT_EQ(s.events.back(), "Connection established");
  s.client.ChangeRemoteDir("/путь");

  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(CommandsAfter(s.server, "SYST"), (Lines{"FEAT", "OPTS UTF8 ON", "CWD /путь"}));
  const TServerFeatures& features = s.client.Features();
  EXPECT_TRUE(features.Utf8 && features.Mlst && features.Mfmt && features.Mdtm && features.Size);
}

// Whatever the server makes of FEAT, the log-in goes on without features, and nothing is switched on.
TEST(FeaturesAtLogIn, AnyOtherAnswerMeansNoFeatures) {
  for (const char* reply : {"500 FEAT not understood", "502 Command not implemented", "211 No features",
                            "211-Features:\r\n211 End", "530 Please login with USER and PASS",
                            "211-Features:\r\nUTF8\r\nMLST type*;\r\n211 End"}) {
    SCOPED_TRACE(reply);
    ScriptedClient s;
    ScriptLogIn(s.server, reply).ExpectAndReply("PWD", "257 \"/\"");
    s.server.Start();

    s.client.ConnectAndLogin();
    EXPECT_EQ(s.events.back(), "Connection established");
    EXPECT_EQ(s.client.ReadRemoteDir(), "/");

    EXPECT_TRUE(s.server.Completed());
    EXPECT_EQ(CommandsAfter(s.server, "SYST"), (Lines{"FEAT", "PWD"}));
    const TServerFeatures& features = s.client.Features();
    EXPECT_FALSE(features.Utf8 || features.Mlst || features.Mfmt || features.Mdtm || features.Size);
  }
}

// A feature line is content whatever follows its blank, even a reply's code; blank lines are passed
// over; the reply ends at the line that ends it, and the next reply is the next command's.
TEST(FeaturesAtLogIn, FeatureLinesThatLookLikeTheEndAreFeatures) {
  ScriptedClient s;
  ScriptLogIn(s.server, "211-Features:\r\n 211 End\r\n\r\n   \r\n MFMT\r\n211 End")
      .ExpectAndReply("NOOP", "200 OK");
  s.server.Start();

  s.client.ConnectAndLogin();
  EXPECT_TRUE(s.client.Features().Mfmt);
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);
  EXPECT_TRUE(s.server.Completed());
}

// A second log-in, to this server or another, asks again and forgets what the first server offered.
TEST(FeaturesAtLogIn, EveryLogInAsksAgain) {
  ScriptedClient s;
  ScriptLogIn(s.server, kPyftpdlibFeatures).ExpectAndReply("OPTS UTF8 ON", "200 OK").Expect("QUIT");
  s.server.NextConnection();
  ScriptLogIn(s.server, "502 Not implemented").ExpectAndReply("NOOP", "200 OK");
  s.server.Start();

  s.client.ConnectAndLogin();
  EXPECT_TRUE(s.client.Features().Mlst);
  s.client.QuitSession();
  s.client.ConnectAndLogin();
  EXPECT_FALSE(s.client.Features().Mlst || s.client.Features().Utf8);
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);

  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.server.ReceivedOn(1).find("OPTS"), std::string::npos);
}

// Connecting without the log-in sends nothing of it, and leaves no features of an earlier server.
TEST(FeaturesAtLogIn, NoLogInNoQuestion) {
  ScriptedClient s;
  ScriptLogIn(s.server, kPyftpdlibFeatures).ExpectAndReply("OPTS UTF8 ON", "200 OK").Expect("QUIT");
  s.server.NextConnection().Reply("220 Hi").ExpectAndReply("NOOP", "200 OK");
  s.server.Start();

  s.client.ConnectAndLogin();
  s.client.QuitSession();
  s.client.ConnectAndLogin(false);
  EXPECT_FALSE(s.client.Features().Mlst);
  EXPECT_EQ(s.client.SendRawCommand("NOOP"), 200);
  EXPECT_TRUE(s.server.Completed());
}

}  // namespace
