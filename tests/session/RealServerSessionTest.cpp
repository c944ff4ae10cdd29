// The session and the remote commands against real FTP servers on loopback: whatever holds against one
// server must hold against every one of them.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IdFTP.h"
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
