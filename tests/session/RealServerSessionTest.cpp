// The session and the remote commands against real FTP servers on loopback: whatever holds against one
// server must hold against every one of them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "IdFTPSession.h"
#include "RealFtpServer.h"

namespace {

namespace fs = std::filesystem;

class RealServerSessionTest : public ::testing::TestWithParam<FtpServerKind> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam());
    server_ = RealFtpServer::Start(GetParam());
    client_.Host = server_->Host();
    client_.Port = server_->Port();
    client_.Username = server_->User();
    client_.Password = server_->Password();
    client_.ReadTimeout = 15000;
    client_.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { events_.push_back(text); };
  }

  // Raises EIdProtocolReplyError with the expected code, and the session goes on.
  template <typename Call>
  void ExpectRejected(Call call, int code) {
    try {
      call();
      ADD_FAILURE() << "the server accepted it";
    } catch (const EIdProtocolReplyError& e) {
      EXPECT_EQ(e.ReplyCode(), code) << e.Message();
    }
    EXPECT_EQ(client_.SendRawCommand("NOOP"), 200);
  }

  std::unique_ptr<RealFtpServer> server_;
  TIdFTP client_;
  std::vector<std::string> events_;
};

TEST_P(RealServerSessionTest, WorksWithDirectoriesAndFiles) {
  client_.ConnectAndLogin();
  ASSERT_TRUE(client_.IsConnected());
  EXPECT_EQ(events_.back(), "Connection established");
  EXPECT_EQ(client_.WelcomeReply().NumericCode(), 220);
  EXPECT_EQ(client_.LoginReply().NumericCode(), 230);
  EXPECT_FALSE(client_.ServerSystem().empty());
  EXPECT_EQ(client_.ReadRemoteDir(), "/");

  client_.MakeRemoteDir("sub dir");
  EXPECT_TRUE(fs::is_directory(server_->Root() / "sub dir"));
  ExpectRejected([&] { client_.MakeRemoteDir("sub dir"); }, 550);
  client_.ChangeRemoteDir("sub dir");
  EXPECT_EQ(client_.ReadRemoteDir(), "/sub dir");
  client_.ChangeRemoteDir("..");
  EXPECT_EQ(client_.ReadRemoteDir(), "/");
  ExpectRejected([&] { client_.ChangeRemoteDir("missing"); }, 550);

  // Servers may refuse SIZE in ASCII mode; the type goes out as soon as it is set.
  client_.SetTransferType(ftASCII);
  client_.SetTransferType(ftBinary);
  server_->PutFile("data.bin", std::string(1234, 'x'));
  EXPECT_EQ(client_.RemoteFileSize("data.bin"), 1234);
  EXPECT_EQ(client_.RemoteFileSize("missing.bin"), -1);
  EXPECT_TRUE(client_.ProbeResumeSupport());

  // A smuggled second command never reaches the server.
  EXPECT_THROW(client_.DeleteRemoteFile("missing.bin\r\nDELE data.bin"), EIdInvalidCommandArgument);
  EXPECT_TRUE(fs::exists(server_->Root() / "data.bin"));
  EXPECT_EQ(client_.SendRawCommand("NOOP"), 200);

  client_.DeleteRemoteFile("data.bin");
  EXPECT_FALSE(fs::exists(server_->Root() / "data.bin"));
  ExpectRejected([&] { client_.DeleteRemoteFile("data.bin"); }, 550);
  client_.RemoveRemoteDir("sub dir");
  EXPECT_FALSE(fs::exists(server_->Root() / "sub dir"));
  ExpectRejected([&] { client_.RemoveRemoteDir("sub dir"); }, 550);

  client_.QuitSession();
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(events_.back(), "Disconnected.");
}

const TListingEntry* FindEntry(const TDirectoryEntries& entries, const std::string& name) {
  for (const TListingEntry& entry : entries.Entries) {
    if (entry.Name == name) {
      return &entry;
    }
  }
  return nullptr;
}

// Each server is listed the way it offers (MLSD on pyftpdlib, "LIST -a" on vsftpd), and the entries come
// out alike: hidden ones included, a link to a directory as a link, which pyftpdlib's MLSD calls a
// directory.
TEST_P(RealServerSessionTest, ListsEveryEntryAndNeverTakesALinkForADirectory) {
  server_->PutFile(".hidden", "h");
  server_->PutFile("a.txt", "hello");
  server_->MakeDirectory("sub");
  fs::create_directory_symlink("sub", server_->Root() / "tosub");
  client_.Passive = true;
  TIdFTPSession session(client_);
  session.ConnectAndLogin(-1);
  EXPECT_EQ(client_.Features().Mlst, GetParam() == FtpServerKind::Pyftpdlib);

  const TDirectoryEntries entries = session.ListEntries();
  EXPECT_TRUE(entries.Unreadable.empty());
  ASSERT_NE(FindEntry(entries, ".hidden"), nullptr);
  ASSERT_NE(FindEntry(entries, "a.txt"), nullptr);
  EXPECT_EQ(FindEntry(entries, "a.txt")->Size, 5);
  ASSERT_NE(FindEntry(entries, "sub"), nullptr);
  EXPECT_TRUE(FindEntry(entries, "sub")->IsDirectory);
  const TListingEntry* link = FindEntry(entries, "tosub");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->IsLink);
  EXPECT_FALSE(link->IsDirectory);
  EXPECT_EQ(link->LinkTarget, "sub");
  client_.QuitSession();
}

// A file's time is set where the server offers MFMT and reads back to the second; elsewhere nothing is
// sent and the file keeps its time.
TEST_P(RealServerSessionTest, SetsAFileTimeWhereTheServerOffersMfmt) {
  constexpr int64_t kDecember17 = 1797476400;  // 2026-12-17 03:00:00 UTC
  server_->PutFile("a.txt", "hello");
  TIdFTPSession session(client_);
  session.ConnectAndLogin(-1);

  const bool set = session.SetRemoteFileTime("a.txt", kDecember17);
  EXPECT_EQ(set, GetParam() == FtpServerKind::Pyftpdlib);
  const std::optional<int64_t> time = session.RemoteFileTime("a.txt");
  ASSERT_TRUE(time);
  EXPECT_EQ(*time == kDecember17, set);
  client_.QuitSession();
}

TEST_P(RealServerSessionTest, WrongPasswordRefusedWithTheServersText) {
  client_.Password = "not-" + server_->Password();
  try {
    client_.ConnectAndLogin();
    ADD_FAILURE() << "the log-in succeeded";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), 530);
    std::string text;
    for (const std::string& line : client_.LastReply().Text()) {
      text += line + "\r\n";
    }
    EXPECT_EQ(e.Message(), text);
    EXPECT_GT(e.Message().size(), 2u);
  }
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(events_.back(), "Disconnected.");

  // The same client then logs in with the right password.
  client_.Password = server_->Password();
  client_.ConnectAndLogin();
  EXPECT_TRUE(client_.IsConnected());
  client_.QuitSession();
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerSessionTest,
                         ::testing::Values(FtpServerKind::Pyftpdlib, FtpServerKind::Vsftpd),
                         [](const ::testing::TestParamInfo<FtpServerKind>& p) {
                           return RealFtpServer::KindName(p.param);
                         });

// Only vsftpd can be told to greet with several lines.
TEST(RealServerGreetingTest, MultiLineGreetingIsOneReply) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  RealFtpServerOptions options;
  options.multiLineBanner = true;
  const auto server = RealFtpServer::Start(FtpServerKind::Vsftpd, options);
  TIdFTP client;
  client.Host = server->Host();
  client.Port = server->Port();
  client.Username = server->User();
  client.Password = server->Password();
  client.ReadTimeout = 15000;

  client.ConnectAndLogin();
  EXPECT_EQ(client.WelcomeReply().NumericCode(), 220);
  EXPECT_EQ(client.WelcomeReply().Text(),
            (std::vector<std::string>{"Quorvel test server", "This banner has three lines",
                                      "to test multi-line greetings", ""}));
  EXPECT_EQ(client.ReadRemoteDir(), "/");
  client.QuitSession();
}

}  // namespace
