// Downloads, listings and uploads against a scripted server, in passive and active mode: the status
// texts and work events in their order, the reply codes each step accepts, what a failure leaves
// behind, and an abort from the window's handlers at each point of a transfer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FileStream.h"
#include "IdAntiFreeze.h"
#include "IdException.h"
#include "IdFTP.h"
#include "IdSimpleServer.h"
#include "ListingLines.h"
#include "LocalFiles.h"
#include "MemoryStream.h"
#include "TransferTestSupport.h"

namespace {

using namespace transfer_test;
using Events = std::vector<std::string>;

const std::string kStart = "Starting FTP transfer";
const std::string kComplete = "Transfer complete";
const std::string kAborted = "Transfer aborted";

// One scripted session for the whole test.
class TransfersTest : public ScriptedFtpTest, public ::testing::WithParamInterface<DataMode> {};
// A fresh session for each case of a table.
class TransferCasesTest : public ::testing::TestWithParam<DataMode> {};

// A passive client has connected before the server refuses the command: it must close that
// connection again. An active client never gets as far as accepting.
void ScriptRefusedStart(ScriptedServer& server, DataMode mode, const std::string& command,
                        const std::string& reply, const std::string& rest = "") {
  ScriptStart(server, mode, command, reply, false, rest);
  if (mode == DataMode::Passive) {
    server.AcceptData().ReceiveData();
  }
}

TEST_P(TransferCasesTest, DownloadOutcomes) {
  const DataMode mode = GetParam();
  const std::string data = Pattern(2500);
  struct Case {
    const char* name;
    std::function<void(ScriptedServer&)> script;
    bool resume;
    std::string outcome;
    Events events;
    size_t kept;  // bytes of data in the destination afterwards
  };
  const Events download = {kStart, "begin read 0", "work read 1024", "work read 2048", "end read", kComplete};
  auto withData = [&](const std::string& final, const std::string& second = "") {
    return [=, &data](ScriptedServer& s) {
      ScriptStart(s, mode, "RETR file", "150 Opening");
      SendDataBytes(s, data);
      s.CloseData().Reply(final);
      if (!second.empty()) {
        s.Reply(second);
      }
    };
  };
  auto plus = [](Events events, std::initializer_list<std::string> more) {
    events.insert(events.end(), more);
    return events;
  };
  const std::vector<Case> cases = {
      {"complete", withData("226 Done"), false, "returned", plus(download, {"after get"}), 2500},
      {"426 then 226", withData("426 Aborted", "226 Closed"), false, "returned",
       plus(download, {kAborted, "after get"}), 2500},
      {"final reply refused", withData("500 Odd"), false, "reply 500", download, 2500},
      {"second reply refused", withData("426 Aborted", "550 Odd"), false, "reply 550", download, 2500},
      // A final reply RFC 959 allows alone: the transfer ends at once instead of waiting for ever.
      {"lone 426", withData("426 Connection closed; transfer aborted."), false, "returned",
       plus(download, {kAborted, "after get"}), 2500},
      {"lone 450", withData("450 Transfer stopped"), false, "returned",
       plus(download, {kAborted, "after get"}), 2500},
      {"RETR refused",
       [&](ScriptedServer& s) { ScriptRefusedStart(s, mode, "RETR file", "550 No such file"); },
       false,
       "reply 550",
       {kStart, kComplete},
       0},
      {"data set-up refused",
       [&](ScriptedServer& s) {
         s.ExpectPrefix(mode == DataMode::Passive ? "PASV" : "PORT ").Reply("500 Not here");
       },
       false,
       "reply 500",
       {kStart, kComplete},
       0},
      {"REST refused",
       [&](ScriptedServer& s) {
         s.ExpectAndReply("REST 1", "350 Ok").ExpectAndReply("REST 0", "350 Ok");
         if (mode == DataMode::Passive) {
           s.ExpectPasv().AcceptData();
         } else {
           s.ExpectPort().Reply("200 Ok");
         }
         s.ExpectAndReply("REST 0", "502 No restarts");
         if (mode == DataMode::Passive) {
           s.ReceiveData();
         }
       },
       true,
       "reply 502",
       {kStart, kComplete},
       0},
      {"data connection reset",
       [&](ScriptedServer& s) {
         ScriptStart(s, mode, "RETR file", "150 Opening");
         SendDataBytes(s, data.substr(0, 2048 + 100));
         s.WaitGate("reset").ResetData().Reply("226 Done");
       },
       false,
       "socket 10054",
       {kStart, "begin read 0", "work read 1024", "work read 2048", "end read", kComplete},
       2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession session;
    c.script(session.server);
    session.log.afterWork = [&](TWorkMode, int64_t count) {
      if (count == 2048) {
        session.server.OpenGate("reset");
      }
    };
    // Without a second reply the client waits no longer than its grace, never for its read limit.
    session.ftp.ReadTimeout = 60000;
    session.Connect(mode);

    TMemoryStream stream;
    EXPECT_EQ(Outcome([&] { session.ftp.RetrieveToStream("file", stream, c.resume); }), c.outcome);
    EXPECT_EQ(session.log.events, c.events);
    EXPECT_TRUE(stream.ToString() == data.substr(0, c.kept));
    session.ExpectCleanEnd();
    EXPECT_TRUE(session.server.Completed());
  }
}

TEST_P(TransferCasesTest, ReplyCodeSetsOfEachStep) {
  const DataMode mode = GetParam();
  struct Case {
    bool upload;
    int start;
    int final;
    int second;  // 0: none
    bool startAccepted;
    std::string outcome;
  };
  auto refused = [](int code) { return "reply " + std::to_string(code); };
  std::vector<Case> cases;
  for (const int start : {110, 125, 150, 154, 200, 226}) {
    const bool ok = start == 125 || start == 150 || start == 154;
    cases.push_back({false, start, 226, 0, ok, ok ? "returned" : refused(start)});
    // 110 starts an upload only in passive mode.
    const bool uploadOk = start == 125 || start == 150 || (start == 110 && mode == DataMode::Passive);
    cases.push_back({true, start, 226, 0, uploadOk, uploadOk ? "returned" : refused(start)});
  }
  for (const bool upload : {false, true}) {
    for (const int final : {225, 226, 250, 200, 421, 550}) {
      const bool ok = final == 225 || final == 226 || final == 250;
      cases.push_back({upload, 150, final, 0, true, ok ? "returned" : refused(final)});
    }
    for (const int first : {426, 450}) {
      for (const int second : {225, 226, 250, 426}) {
        const bool ok = second == 225 || second == 226;
        cases.push_back({upload, 150, first, second, true, ok ? "returned" : refused(second)});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upload ? "upload" : "download") + " " + std::to_string(c.start) + " " +
                 std::to_string(c.final) + " " + std::to_string(c.second));
    ScriptedSession session;
    const std::string command = c.upload ? "STOR file" : "RETR file";
    const std::string startReply = std::to_string(c.start) + " Start";
    if (!c.startAccepted) {
      ScriptRefusedStart(session.server, mode, command, startReply);
    } else {
      ScriptStart(session.server, mode, command, startReply);
      if (c.upload) {
        session.server.ReceiveData();
      } else {
        session.server.SendData("abc").CloseData();
      }
      session.server.Reply(std::to_string(c.final) + " Final");
      if (c.second != 0) {
        session.server.Reply(std::to_string(c.second) + " Second");
      }
    }
    session.Connect(mode);

    TMemoryStream stream;
    stream.Write("xyz", 3);
    stream.SetPosition(0);
    EXPECT_EQ(Outcome([&] {
                if (c.upload) {
                  session.ftp.StoreFromStream(stream, "file", false);
                } else {
                  session.ftp.RetrieveToStream("file", stream, false);
                }
              }),
              c.outcome);
    const Events& events = session.log.events;
    EXPECT_EQ(std::count(events.begin(), events.end(), kComplete), 1);
    const bool aborted = c.second != 0 && c.outcome == "returned";
    EXPECT_EQ(std::count(events.begin(), events.end(), kAborted), aborted ? 1 : 0);
    session.ExpectCleanEnd();
    EXPECT_TRUE(session.server.Completed());
  }
}

// A reply that comes when no command waits for it (a 226 long after a lone 426) is read and dropped
// before the next command goes out, in whatever pieces it arrives, so that the command gets its own.
TEST_P(TransferCasesTest, LateRepliesNeverAnswerTheNextCommand) {
  const DataMode mode = GetParam();
  const std::vector<std::vector<std::string>> lateReplies = {
      {"226 Transfer complete\r\n"},
      {"226-Transfer complete\r\n more text\r\n226 End\r\n"},
      {"\r\n226 Late\r\n225 And the answer to something else\r\n"},
      {"226-Tran", "sfer complete\r\n226 End\r\n"},
  };
  for (const std::vector<std::string>& late : lateReplies) {
    SCOPED_TRACE(late.front());
    ScriptedSession run;
    ScriptStart(run.server, mode, "RETR file", "150 Opening");
    run.server.SendData("12345").CloseData().Reply("426 Connection closed; transfer aborted.");
    run.server.WaitGate("late").SendSplit(late, 200).Mark("late sent");
    run.server.ExpectAndReply("CWD dir", "250 Changed");
    run.ftp.SecondReplyGrace = 200;
    run.Connect(mode);

    TMemoryStream stream;
    EXPECT_EQ(Outcome([&] { run.ftp.RetrieveToStream("file", stream, false); }), "returned");
    EXPECT_EQ(run.ftp.TransferReply().NumericCode(), 426);
    run.server.OpenGate("late");
    ASSERT_TRUE(run.server.WaitMark("late sent", 5000));
    // The last piece has been sent; it may still be on its way through the loopback.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Outcome([&] { run.ftp.ChangeRemoteDir("dir"); }), "returned");
    EXPECT_EQ(run.ftp.LastReply().NumericCode(), 250);
    EXPECT_TRUE(run.server.Completed());
  }
}

// Abort pressed while the server is silent: the data connection closes at once, ABOR's replies are
// waited for within AbortReplyTimeout, and a server that never answers is disconnected.
TEST_P(TransferCasesTest, AbortWhileTheServerIsSilent) {
  const DataMode mode = GetParam();
  struct Case {
    const char* name;
    bool dataFirst;     // part of the data came before the silence
    bool answersAbort;  // 426 and 226 to ABOR
  };
  const Case cases[] = {
      {"silent after 150, ABOR answered", false, true},
      {"silent in the data, ABOR answered", true, true},
      {"silent in the data, ABOR unanswered", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSession run;
    ScriptStart(run.server, mode, "RETR file", "150 Opening");
    if (c.dataFirst) {
      run.server.SendData(std::string(1024, 'd'));
    }
    run.server.Mark("silent").Expect("ABOR");
    if (c.answersAbort) {
      run.server.Reply("426 Transfer aborted").Reply("226 Abort successful");
      run.server.ExpectAndReply("NOOP", "200 Still here");
    } else {
      run.server.ExpectClose();
    }
    run.ftp.AbortReplyTimeout = 500;
    run.ftp.ReadTimeout = 0;
    TIdAntiFreeze hook;
    hook.IdleTimeOut = 50;
    hook.OnlyWhenIdle = false;
    bool pressed = false;
    // Pressed once the client reads the data connection and has all the server sent.
    const std::string reading = c.dataFirst ? "work read 1024" : "begin read 0";
    hook.Pump = [&](bool) {
      const Events& events = run.log.events;
      if (!pressed && run.server.WaitMark("silent", 0) &&
          std::find(events.begin(), events.end(), reading) != events.end()) {
        pressed = true;
        run.ftp.AbortTransfer();
      }
    };
    run.Connect(mode);

    TMemoryStream stream;
    const std::string outcome = Outcome([&] { run.ftp.RetrieveToStream("file", stream, false); });
    EXPECT_TRUE(pressed);
    EXPECT_EQ(stream.Size(), c.dataFirst ? 1024 : 0);
    if (c.answersAbort) {
      EXPECT_EQ(outcome, "returned");
      EXPECT_EQ(run.log.events.back(), "after get");
      run.ftp.SendRawCommand("NOOP");
    } else {
      EXPECT_EQ(outcome, "No reply to ABOR: the connection was closed.");
      EXPECT_FALSE(run.ftp.IsConnected());
      const Events& events = run.log.events;
      EXPECT_NE(std::find(events.begin(), events.end(), "No reply to ABOR: closing the connection"),
                events.end());
    }
    EXPECT_TRUE(run.server.Completed());
    run.ExpectCleanEnd();
  }
}

// The bytes an upload of a stream positioned at 'position' sends, and their work events in chunks of 8092.
Events UploadEvents(size_t count) {
  Events events = {kStart, "begin write " + std::to_string(count)};
  for (size_t sent = 0; sent < count;) {
    sent = std::min(count, sent + 8092);
    events.push_back("work write " + std::to_string(sent));
  }
  events.push_back("end write");
  events.push_back(kComplete);
  return events;
}

TEST_P(TransferCasesTest, UploadCommandsAndWhereTheyStart) {
  const DataMode mode = GetParam();
  struct Case {
    std::string remoteName;
    bool append;
    size_t size;
    int64_t position;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"", false, 20000, 0, "STOU "},
      {"up.bin", true, 0, 0, "APPE up.bin"},
      {"up.bin", false, 100, 30, "STOR up.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScriptedSession run;
    ScriptStart(run.server, mode, c.command, "150 Send it");
    run.server.ReceiveData().Reply("226 Stored");
    run.Connect(mode);

    const std::string data = Pattern(c.size);
    TMemoryStream source;
    source.Write(data.data(), static_cast<int64_t>(data.size()));
    source.SetPosition(c.position);
    run.ftp.StoreFromStream(source, c.remoteName, c.append);

    // A passive upload sends from the stream's position, an active one from its start.
    const size_t first = mode == DataMode::Passive ? static_cast<size_t>(c.position) : 0;
    EXPECT_EQ(run.log.events, UploadEvents(c.size - first));
    EXPECT_TRUE(run.server.Completed());
    EXPECT_TRUE(run.server.DataReceived(0) == data.substr(first));
    run.ExpectCleanEnd();
  }
}

// An upload that continues a remote file: REST with the offset right before STOR, and where the server
// refuses REST, APPE, which adds at the remote file's end.
TEST_P(TransferCasesTest, UploadContinuedFromAnOffset) {
  const DataMode mode = GetParam();
  const std::string data = Pattern(5000);
  for (const bool restAccepted : {true, false}) {
    SCOPED_TRACE(restAccepted ? "REST accepted" : "REST refused");
    ScriptedSession run;
    if (mode == DataMode::Passive) {
      run.server.ExpectPasv();
    } else {
      run.server.ExpectPort().Reply("200 PORT command successful");
    }
    run.server.ExpectAndReply("REST 1500",
                              restAccepted ? "350 Restarting at 1500" : "502 REST not implemented");
    run.server.ExpectAndReply(restAccepted ? "STOR up.bin" : "APPE up.bin", "150 Send it");
    if (mode == DataMode::Passive) {
      run.server.AcceptData();
    } else {
      run.server.ConnectData();
    }
    run.server.ReceiveData().Reply("226 Stored");
    run.Connect(mode);

    TMemoryStream source;
    source.Write(data.data(), static_cast<int64_t>(data.size()));
    // Wherever the stream stands: the offset decides what goes.
    source.SetPosition(0);
    run.ftp.StoreFromStreamAt(source, "up.bin", 1500);

    EXPECT_TRUE(run.server.Completed());
    EXPECT_TRUE(run.server.DataReceived(0) == data.substr(1500));
    EXPECT_EQ(run.log.events, UploadEvents(data.size() - 1500));
    run.ExpectCleanEnd();
  }
}

// A destination that holds bytes already cannot take the whole file again after them: where the server
// cannot resume, its refusal of REST is raised and nothing is written.
TEST(RetrieveToStreamTest, AResumeTheServerRefusesRaisesItsAnswerAndWritesNothing) {
  ScriptedSession run;
  run.server.ExpectAndReply("REST 1", "502 REST not implemented")
      .ExpectAndReply("REST 0", "502 REST not implemented");
  run.server.ExpectClose();
  run.Connect(DataMode::Passive);
  TMemoryStream destination;
  destination.Write("kept", 4);
  try {
    run.ftp.RetrieveToStream("remote", destination, true);
    ADD_FAILURE() << "no refusal";
  } catch (const EIdFTPResumeRefused& refusal) {
    EXPECT_EQ(refusal.Message(), "REST not implemented\r\n");
    EXPECT_EQ(refusal.ReplyCode(), 502);
  }
  EXPECT_EQ(destination.ToString(), "kept");
  run.ftp.CloseConnection();
  EXPECT_TRUE(run.server.Completed());
}

TEST_P(TransfersTest, ListingsReplaceTheLinesOnlyWhenTheyArrive) {
  const DataMode mode = GetParam();
  ScriptStart(server, mode, "LIST", "150 Listing");
  server.SendData("drwxr-xr-x 2 u g 4096 Jan 1 00:00 dir\r\n-rw-r--r-- 1 u g 3 Jan 1 00:00 file\r\n")
      .CloseData()
      .Reply("226 Done");
  ScriptStart(server, mode, "NLST *.txt", "150 Names");
  server.SendData("a.txt\nb.txt").CloseData().Reply("226 Done");
  ScriptRefusedStart(server, mode, "LIST", "550 Cannot list");
  Connect(mode);

  TStrings lines = {"old"};
  ftp.ListDirectory(&lines, "", true);
  EXPECT_EQ(lines,
            (TStrings{"drwxr-xr-x 2 u g 4096 Jan 1 00:00 dir", "-rw-r--r-- 1 u g 3 Jan 1 00:00 file"}));
  EXPECT_EQ(ftp.LastListing(), lines);
  // A listing is a download like any other, without OnAfterGet.
  EXPECT_EQ(log.events, (Events{kStart, "begin read 0", "end read", kComplete}));

  ftp.ListDirectory(&lines, " *.txt\t", false);
  EXPECT_EQ(lines, (TStrings{"a.txt", "b.txt"}));

  EXPECT_EQ(Outcome([&] { ftp.ListDirectory(&lines, "", true); }), "reply 550");
  EXPECT_EQ(lines, (TStrings{"a.txt", "b.txt"}));
  EXPECT_EQ(ftp.LastListing(), lines);
  EXPECT_TRUE(server.Completed());
}

TEST(ListingTextTest, SplitsAtEveryLineEndAndStopsAtNul) {
  const std::vector<std::pair<std::string, TStrings>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"a\r\r\n", {"a", ""}},
      {"\r\n", {""}},
      {std::string("a\0b\r\nc", 6), {"a"}},
      {std::string("\0a\r\n", 4), {}},
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(SplitListing(text), lines) << ::testing::PrintToString(text);
  }
}

TEST(RetrieveToFileTest, ExistingFilesOverwriteAndResume) {
  const std::string data = Pattern(3000);
  const std::string old(1000, 'o');
  struct Case {
    const char* name;
    bool exists;
    bool mayOverwrite;
    bool resume;
    bool restSupported;
    std::string rest;  // the REST line before RETR, if any
    bool transfers;
    bool refused;
    std::string outcome;
    std::string content;
  };
  const std::string exists = "Destination file already exists.";
  const std::vector<Case> cases = {
      {"new file", false, false, false, true, "", true, false, "returned", data},
      {"new file, resume asked", false, false, true, true, "REST 0", true, false, "returned", data},
      {"overwrite", true, true, false, true, "", true, false, "returned", data},
      {"resume", true, false, true, true, "REST 1000", true, false, "returned", old + data},
      {"no overwrite, no resume", true, false, false, true, "", false, false, exists, old},
      {"overwrite and resume", true, true, true, true, "", false, false, exists, old},
      // The server's own words say why it cannot continue the file.
      {"resume without REST", true, false, true, false, "", false, false, "Not implemented\r\n", old},
      {"overwrite, resume without REST", true, true, true, false, "", true, false, "returned", data},
      {"overwrite refused", true, true, false, true, "", true, true, "reply 550", ""},
      {"resume refused", true, false, true, true, "REST 1000", true, true, "reply 550", old},
  };
  const std::string path = ::testing::TempDir() + "quorvel_retrieve_" + std::to_string(getpid());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.exists) {
      std::ofstream(path, std::ios::binary) << old;
    }
    ScriptedSession run;
    TStrings commands;
    if (c.resume) {
      const std::string answer = c.restSupported ? "350 Restarting" : "502 Not implemented";
      run.server.ExpectAndReply("REST 1", answer).ExpectAndReply("REST 0", answer);
      commands = {"REST 1", "REST 0"};
    }
    if (c.transfers) {
      if (c.refused) {
        ScriptRefusedStart(run.server, DataMode::Passive, "RETR remote", "550 No such file", c.rest);
      } else {
        ScriptStart(run.server, DataMode::Passive, "RETR remote", "150 Opening", true, c.rest);
        SendDataBytes(run.server, data);
        run.server.CloseData().Reply("226 Done");
      }
      commands.push_back("PASV");
      if (!c.rest.empty()) {
        commands.push_back(c.rest);
      }
      commands.push_back("RETR remote");
    }
    run.server.ExpectClose();
    run.Connect(DataMode::Passive);

    EXPECT_EQ(Outcome([&] { run.ftp.RetrieveToFile("remote", path, c.mayOverwrite, c.resume); }), c.outcome);
    run.ExpectCleanEnd();
    run.ftp.CloseConnection();
    EXPECT_TRUE(run.server.Completed());
    EXPECT_EQ(run.server.Commands(), commands);
    EXPECT_TRUE(ReadLocal(path) == c.content);
  }
  std::filesystem::remove(path);
}

TEST(LocalFileTest, FileErrorsComeBeforeAnyCommand) {
  const std::string missing = ::testing::TempDir() + "quorvel_missing_" + std::to_string(getpid()) + "/file";
  ScriptedSession run;
  run.server.ExpectClose();
  run.Connect(DataMode::Passive);

  std::string outcome = Outcome([&] { run.ftp.RetrieveToFile("remote", missing, true, false); });
  EXPECT_EQ(outcome.rfind("Cannot create file \"", 0), 0u) << outcome;
  outcome = Outcome([&] { run.ftp.StoreFromFile(missing, "remote", false); });
  EXPECT_EQ(outcome.rfind("Cannot open file \"", 0), 0u) << outcome;
  EXPECT_TRUE(run.log.events.empty());
  run.ftp.CloseConnection();
  EXPECT_TRUE(run.server.Completed());
  EXPECT_EQ(run.server.Received(), "");
}

// The window aborts from its OnWork handler: the download stops after the block in hand, keeps what
// it has and returns normally, whether the server reports the abort or had already finished.
TEST_P(TransferCasesTest, AbortDuringDownloadKeepsThePartialFile) {
  const DataMode mode = GetParam();
  const std::string data = Pattern(6000);
  const std::string path = ::testing::TempDir() + "quorvel_abort_" + std::to_string(getpid());
  for (const bool serverAborts : {true, false}) {
    SCOPED_TRACE(serverAborts ? "426 then 226" : "226 only");
    ScriptedSession run;
    ScriptStart(run.server, mode, "RETR big", "150 Opening");
    SendDataBytes(run.server, data);
    run.server.PeerMayClose().Expect("ABOR");
    if (serverAborts) {
      run.server.Reply("426 Transfer aborted").Reply("226 Abort successful");
    } else {
      run.server.Reply("226 Done").Reply("225 No transfer to abort");
    }
    run.log.afterWork = [&](TWorkMode, int64_t) { run.ftp.AbortTransfer(); };
    run.Connect(mode);

    run.ftp.RetrieveToFile("big", path, true, false);

    Events expected = {kStart, "begin read 0", "work read 1024", "end read", kComplete};
    if (serverAborts) {
      expected.push_back(kAborted);
    }
    expected.push_back("after get");
    EXPECT_EQ(run.log.events, expected);
    EXPECT_TRUE(ReadLocal(path) == data.substr(0, 1024));
    EXPECT_TRUE(run.server.Completed());
    run.ExpectCleanEnd();
  }
  std::filesystem::remove(path);
}

// An abort during an upload fails the next chunk; one after the last chunk ends like a download. Chunks
// read from the source go out together, so the server may hold more than the chunks reported, but
// always the source's own bytes from its start.
TEST_P(TransferCasesTest, AbortDuringUpload) {
  const DataMode mode = GetParam();
  const std::string data = Pattern(20000);
  for (const int64_t abortAt : {8092, 20000}) {
    SCOPED_TRACE(abortAt);
    const bool lastChunkSent = abortAt == 20000;
    ScriptedSession run;
    ScriptStart(run.server, mode, "STOR up", "150 Send it");
    run.server.ReceiveData().Expect("ABOR");
    run.server.Reply(lastChunkSent ? "226 Stored" : "426 Aborted").Reply("226 Abort successful");
    run.log.afterWork = [&](TWorkMode, int64_t count) {
      if (count == abortAt) {
        run.ftp.AbortTransfer();
      }
    };
    run.Connect(mode);

    TMemoryStream source;
    source.Write(data.data(), static_cast<int64_t>(data.size()));
    source.SetPosition(0);
    EXPECT_EQ(Outcome([&] { run.ftp.StoreFromStream(source, "up", false); }),
              lastChunkSent ? "returned" : "Connection Closed Gracefully.");

    Events expected = UploadEvents(20000);
    if (!lastChunkSent) {
      expected = {kStart, "begin write 20000", "work write 8092", "end write", kComplete};
    }
    EXPECT_EQ(run.log.events, expected);
    EXPECT_TRUE(run.server.Completed());
    const std::string received = run.server.DataReceived(0);
    EXPECT_GE(received.size(), static_cast<size_t>(abortAt));
    EXPECT_TRUE(received == data.substr(0, received.size()));
    run.ExpectCleanEnd();
  }
}

// A handler run while the client waits closes the control connection (the window's Disconnect): the
// transfer fails, and nothing it freed is touched again.
TEST_P(TransfersTest, ControlConnectionClosedFromTheWaitHook) {
  const DataMode mode = GetParam();
  ScriptStart(server, mode, "RETR file", "150 Opening");
  server.Stall(300).SendData("late bytes").CloseData().Reply("226 Done").PeerMayClose();
  TIdAntiFreeze hook;
  hook.IdleTimeOut = 50;
  hook.OnlyWhenIdle = false;
  bool closed = false;
  hook.Pump = [&](bool) {
    if (!closed && ftp.DataChannel() != nullptr && ftp.LastReply().NumericCode() == 150) {
      closed = true;
      ftp.CloseConnection();
    }
  };
  Connect(mode);

  TMemoryStream stream;
  EXPECT_EQ(Outcome([&] { ftp.RetrieveToStream("file", stream, false); }), "Not Connected");
  EXPECT_TRUE(closed);
  EXPECT_EQ(stream.ToString(), "late bytes");
}

TEST_F(ScriptedFtpTest, AbortWhileWaitingForTheServerToConnect) {
  server.ExpectPort().Reply("200 PORT ok").ExpectAndReply("RETR file", "150 Opening").Expect("ABOR");
  TIdAntiFreeze hook;
  hook.IdleTimeOut = 50;
  hook.OnlyWhenIdle = false;
  bool aborted = false;
  hook.Pump = [&](bool) {
    // Only once the accept wait runs: the command has its 150 and the listener is up.
    if (!aborted && ftp.LastReply().NumericCode() == 150 && ftp.DataChannel() != nullptr) {
      aborted = true;
      ftp.AbortTransfer();
    }
  };
  Connect(DataMode::Active);

  TMemoryStream stream;
  EXPECT_EQ(Outcome([&] { ftp.RetrieveToStream("file", stream, false); }), "Connection Closed Gracefully.");
  EXPECT_TRUE(aborted);
  EXPECT_EQ(log.events, (Events{kStart, kComplete}));
  EXPECT_TRUE(server.Completed());
}

INSTANTIATE_TEST_SUITE_P(Modes, TransferCasesTest, ::testing::Values(DataMode::Passive, DataMode::Active),
                         PrintMode);
INSTANTIATE_TEST_SUITE_P(Modes, TransfersTest, ::testing::Values(DataMode::Passive, DataMode::Active),
                         PrintMode);

}  // namespace
