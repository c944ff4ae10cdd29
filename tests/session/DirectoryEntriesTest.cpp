// The entries of a directory as the FTP session puts them together: "LIST -a", asked again plainly
// where the server refuses the option or answers it with nothing; MLSD where FEAT lists MLST, with its
// hostile lines reported; and a link never taken for a directory, whatever MLSD calls it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EntryName.h"
#include "IdFTPSession.h"
#include "ScriptedClient.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kMlst = "211-Features:\r\n MLST type*;size*;modify*;\r\n MDTM\r\n211 End";

std::string FileLine(const std::string& name) {
  return "-rw-r--r--   1 owner group 5 Dec 17 03:00 " + name + "\r\n";
}

std::string DirectoryLine(const std::string& name) {
  return "drwxr-xr-x   2 owner group 4096 Dec 17 03:00 " + name + "\r\n";
}

std::string LinkLine(const std::string& name, const std::string& target) {
  return "lrwxrwxrwx   1 owner group 3 Dec 17 03:00 " + name + " -> " + target + "\r\n";
}

Lines NamesOf(const TDirectoryEntries& entries) {
  Lines names;
  for (const TListingEntry& entry : entries.Entries) {
    names.push_back(entry.Name);
  }
  return names;
}

const TListingEntry* Find(const TDirectoryEntries& entries, const std::string& name) {
  const auto found = std::find_if(entries.Entries.begin(), entries.Entries.end(),
                                  [&name](const TListingEntry& entry) { return entry.Name == name; });
  return found == entries.Entries.end() ? nullptr : &*found;
}

class DirectoryEntriesTest : public ::testing::Test {
 protected:
  DirectoryEntriesTest() { s.client.Passive = true; }

  void LogIn() {
    s.server.Start();
    session.ConnectAndLogin(-1);
  }

  // The listing commands the server received, in order.
  Lines Listings() const {
    Lines listings;
    for (const std::string& command : s.server.Commands()) {
      if (command.starts_with("LIST") || command.starts_with("MLSD")) {
        listings.push_back(command);
      }
    }
    return listings;
  }

  ScriptedClient s;
  TIdFTPSession session{s.client};
};

TEST_F(DirectoryEntriesTest, WithoutFeaturesEveryEntryIsListedByListA) {
  ScriptLogIn(s.server);
  ScriptListing(s.server, "LIST -a", DirectoryLine(".") + FileLine(".hidden") + DirectoryLine("sub"));
  LogIn();

  const TDirectoryEntries entries = session.ListEntries();
  EXPECT_EQ(NamesOf(entries), (Lines{".", ".hidden", "sub"}));
  EXPECT_TRUE(Find(entries, "sub")->IsDirectory);
  EXPECT_FALSE(session.SetRemoteFileTime(".hidden", 1797476400));
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(CommandsAfter(s.server, "FEAT"), (Lines{"PASV", "LIST -a"}));
}

// A server that takes "-a" for a name lists nothing; the plain LIST shows what is there, and from then
// on is asked at once, until the next log-in.
TEST_F(DirectoryEntriesTest, AnEmptyAnswerToListAIsAskedAgainPlainly) {
  ScriptLogIn(s.server);
  ScriptListing(s.server, "LIST -a", "");
  ScriptListing(s.server, "LIST", FileLine("one") + FileLine("two"));
  ScriptListing(s.server, "LIST", FileLine("one"));
  s.server.Expect("QUIT").NextConnection();
  ScriptLogIn(s.server);
  ScriptListing(s.server, "LIST -a", FileLine("one"));
  LogIn();

  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{"one", "two"}));
  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{"one"}));
  session.QuitSession();
  session.ConnectAndLogin(-1);
  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{"one"}));
  EXPECT_TRUE(s.server.Completed());
}

TEST_F(DirectoryEntriesTest, ARefusalOfListAIsAskedAgainPlainly) {
  for (const char* refusal :
       {"500 Unknown option", "501 Syntax error", "550 -a: No such file or directory"}) {
    SCOPED_TRACE(refusal);
    ScriptedClient c;
    c.client.Passive = true;
    TIdFTPSession refusing(c.client);
    ScriptLogIn(c.server).ExpectPasv().ExpectAndReply("LIST -a", refusal);
    ScriptListing(c.server, "LIST", FileLine("one"));
    ScriptListing(c.server, "LIST", FileLine("two"));
    c.server.Start();
    refusing.ConnectAndLogin(-1);

    EXPECT_EQ(NamesOf(refusing.ListEntries()), (Lines{"one"}));
    EXPECT_EQ(NamesOf(refusing.ListEntries()), (Lines{"two"}));
    EXPECT_TRUE(c.server.Completed());
  }
}

// An empty directory answers both forms with nothing: that says nothing about the option.
TEST_F(DirectoryEntriesTest, AnEmptyDirectoryKeepsListA) {
  ScriptLogIn(s.server);
  ScriptListing(s.server, "LIST -a", "");
  ScriptListing(s.server, "LIST", "");
  ScriptListing(s.server, "LIST -a", FileLine(".profile"));
  LogIn();

  EXPECT_TRUE(session.ListEntries().Entries.empty());
  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{".profile"}));
  EXPECT_TRUE(s.server.Completed());
}

// A passing failure (4xx) and a refused data connection are no answer about the option: they reach the
// caller, and the next listing still asks with "-a".
TEST_F(DirectoryEntriesTest, OtherFailuresAreNoRefusalOfTheOption) {
  ScriptLogIn(s.server).ExpectPasv().ExpectAndReply("LIST -a", "450 Directory busy");
  s.server.ExpectAndReply("PASV", "500 PASV refused");
  ScriptListing(s.server, "LIST -a", FileLine("one"));
  LogIn();

  for (const int code : {450, 500}) {
    try {
      session.ListEntries();
      ADD_FAILURE() << "listed";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), code);
    }
  }
  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{"one"}));
  EXPECT_TRUE(s.server.Completed());
}

// Lines without a type, names holding "/" or a NUL, and facts of 100 KiB: each is passed over by the
// reader (and reported) or refused by CheckEntryName, and the other lines are read.
TEST_F(DirectoryEntriesTest, HostileMachineListingLinesArePassedOverOrReported) {
  const std::string hugeFacts(100 * 1024, 'f');
  const std::string listing =
      "type=cdir;modify=20261217030000; /pub\r\n"
      "type=file;size=5; good.txt\r\n"
      "size=5;modify=20261217030000; typeless\r\n"
      "type=file;size=5; ../escape\r\n"
      "type=file;size=5; a/b\r\n" +
      std::string("type=file;size=5; nul\0byte\r\n", 28) + "type=file;" + hugeFacts +
      "=1;size=7; huge facts\r\n" + hugeFacts + "\r\n" +
      "type=OS.unix=blkdev; sda\r\n"
      "type=file;size=9; last\r\n";
  ScriptLogIn(s.server, kMlst);
  ScriptListing(s.server, "MLSD", listing);
  LogIn();

  const TDirectoryEntries entries = session.ListEntries();
  EXPECT_EQ(NamesOf(entries), (Lines{"good.txt", "../escape", "a/b", std::string("nul\0byte", 8), "last"}));
  Lines usable;
  for (const TListingEntry& entry : entries.Entries) {
    if (CheckEntryName(entry.Name).Use == TEntryNameUse::Usable) {
      usable.push_back(entry.Name);
    }
  }
  EXPECT_EQ(usable, (Lines{"good.txt", "last"}));
  ASSERT_EQ(entries.Unreadable.size(), 4u);
  EXPECT_EQ(entries.Unreadable[0], "no type fact: typeless");
  EXPECT_EQ(entries.Unreadable[1], "facts of 102420 bytes: huge facts");
  EXPECT_EQ(entries.Unreadable[2], "no blank before the name: " + std::string(120, 'f') + "...");
  EXPECT_EQ(entries.Unreadable[3], "not a file, directory or link: sda");
  EXPECT_TRUE(s.server.Completed());
  // Without a directory among the entries there is no link to look for.
  EXPECT_EQ(Listings(), (Lines{"MLSD"}));
}

// A server that follows links in MLSD calls a link to a directory a directory; the same directory's
// "LIST -a" shows it as the link it is, and MLSD's facts are kept.
TEST_F(DirectoryEntriesTest, ADirectoryThatListAShowsAsALinkIsALink) {
  ScriptLogIn(s.server, kMlst);
  ScriptListing(s.server, "MLSD",
                "type=dir;size=4096;modify=20261217030000; sub\r\n"
                "type=dir;size=4096;modify=20261217030000; tosub\r\n"
                "type=file;size=5;modify=20261217030000; a.txt\r\n");
  ScriptListing(s.server, "LIST -a",
                DirectoryLine(".") + DirectoryLine("sub") + LinkLine("tosub", "sub") + FileLine("a.txt") +
                    LinkLine("gone", "nowhere"));
  LogIn();

  const TDirectoryEntries entries = session.ListEntries();
  EXPECT_EQ(NamesOf(entries), (Lines{"sub", "tosub", "a.txt"}));
  EXPECT_TRUE(Find(entries, "sub")->IsDirectory);
  const TListingEntry* link = Find(entries, "tosub");
  EXPECT_TRUE(link->IsLink);
  EXPECT_FALSE(link->IsDirectory);
  EXPECT_EQ(link->LinkTarget, "sub");
  EXPECT_EQ(link->ModifiedTime, 1797476400);
  EXPECT_TRUE(s.server.Completed());
}

// Once the server has marked a link itself, its directories are taken as they are: no more LIST.
TEST_F(DirectoryEntriesTest, AServerThatMarksLinksIsBelieved) {
  ScriptLogIn(s.server, kMlst);
  ScriptListing(s.server, "MLSD", "type=dir; sub\r\ntype=OS.unix=symlink; tosub\r\n");
  ScriptListing(s.server, "MLSD", "type=dir; deeper\r\n");
  LogIn();

  const TDirectoryEntries first = session.ListEntries();
  EXPECT_TRUE(Find(first, "sub")->IsDirectory);
  EXPECT_TRUE(Find(first, "tosub")->IsLink);
  EXPECT_TRUE(Find(session.ListEntries(), "deeper")->IsDirectory);
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(Listings(), (Lines{"MLSD", "MLSD"}));
}

TEST_F(DirectoryEntriesTest, ARefusedMlsdFallsBackToListA) {
  ScriptLogIn(s.server, kMlst).ExpectPasv().ExpectAndReply("MLSD", "500 Unknown command");
  ScriptListing(s.server, "LIST -a", FileLine("a.txt"));
  LogIn();

  EXPECT_EQ(NamesOf(session.ListEntries()), (Lines{"a.txt"}));
  EXPECT_TRUE(s.server.Completed());
}

}  // namespace
