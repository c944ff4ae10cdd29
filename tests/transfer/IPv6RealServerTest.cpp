// Sessions with vsftpd and pyftpdlib listening on ::1 alone, in passive and active mode, with the
// window's buffer sizes: log-in, a listing, a download and an upload byte for byte, with the host written
// bare and in brackets. The trace shows the data commands of IPv6 (EPSV, EPRT |2|) and never their IPv4
// forms, which a server on ::1 could not follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "IdLogDebug.h"
#include "MemoryStream.h"
#include "RealFtpServer.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::DataMode;

struct ServerAndMode {
  FtpServerKind kind;
  DataMode mode;
};

std::string Name(const ::testing::TestParamInfo<ServerAndMode>& info) {
  return RealFtpServer::KindName(info.param.kind) +
         (info.param.mode == DataMode::Passive ? "Passive" : "Active");
}

// A few hundred KiB that a text-mode transfer or a C-string copy would change: CR LF, lone CR and LF and
// NUL every 4 KiB, varying bytes between them.
std::string Content(unsigned seed) {
  static constexpr char kAwkward[] = "\r\n\0\n\r\0\r\n";
  constexpr std::size_t kAwkwardSize = sizeof kAwkward - 1;
  std::string bytes = transfer_test::Pattern(300 * 1024 + 7, seed);
  for (std::size_t at = 0; at + kAwkwardSize <= bytes.size(); at += 4096) {
    bytes.replace(at, kAwkwardSize, kAwkward, kAwkwardSize);
  }
  return bytes;
}

// The command lines the client sent, taken from the trace's "Sent : " lines (one block may carry more
// than one line).
std::vector<std::string> SentCommands(const std::string& traced) {
  static const std::string kSent = "Sent : ";
  std::vector<std::string> commands;
  std::istringstream lines(traced);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kSent, 0) != 0) {
      continue;
    }
    std::string data = line.substr(kSent.size());
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t end = std::min(data.find("<EOL>", at), data.size());
      if (end > at) {
        commands.push_back(data.substr(at, end - at));
      }
      at = end + 5;
    }
  }
  return commands;
}

bool StartsWith(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0;
}

// "EPRT |2|::1|port|" with a port of 1..65535.
bool IsIPv6LoopbackEprt(const std::string& line) {
  static const std::string kPrefix = "EPRT |2|::1|";
  if (!StartsWith(line, kPrefix) || line.back() != '|') {
    return false;
  }
  const std::string port = line.substr(kPrefix.size(), line.size() - kPrefix.size() - 1);
  return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
         std::stoi(port) >= 1 && std::stoi(port) <= 65535;
}

class IPv6RealServerTest : public ::testing::TestWithParam<ServerAndMode> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_IPV6_LOOPBACK();
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server = RealFtpServer::Start(GetParam().kind, {.ipv6 = true});
  }

  transfer_test::Watchdog watchdog{std::chrono::seconds(120)};
  std::unique_ptr<RealFtpServer> server;
};

TEST_P(IPv6RealServerTest, LogsInListsAndMovesFilesByteExact) {
  const bool passive = GetParam().mode == DataMode::Passive;
  const std::string original = Content(1);
  server->PutFile("down.bin", original);
  int session = 0;
  for (const std::string host : {"::1", "[::1]"}) {
    SCOPED_TRACE("Host " + host);
    ++session;
    // Declared before the client, whose handlers and intercept point into them.
    transfer_test::EventLog log;
    TIdLogDebug trace;
    trace.Active = true;
    trace.LogTime = false;
    std::string traced;
    trace.Sink = [&](const std::string& line) { traced += line + "\n"; };
    TIdFTP ftp;
    ftp.SetIntercept(&trace);
    ftp.RecvBufferSize = 1024;
    ftp.SendBufferSize = 8092;
    ftp.ReadTimeout = 30000;
    ftp.DataTimeout = 30000;
    ftp.Passive = passive;
    ftp.Host = host;
    ftp.Port = server->Port();
    ftp.Username = server->User();
    ftp.Password = server->Password();

    ftp.ConnectAndLogin();
    EXPECT_EQ(ftp.LoginReply().NumericCode(), 230);
    log.WatchTransfers(ftp);

    TStrings names;
    ftp.ListDirectory(&names, "", false);
    EXPECT_NE(std::find(names.begin(), names.end(), "down.bin"), names.end())
        << ::testing::PrintToString(names);

    TMemoryStream downloaded;
    ftp.RetrieveToStream("down.bin", downloaded, false);
    EXPECT_TRUE(downloaded.ToString() == original)
        << downloaded.ToString().size() << " of " << original.size();

    const std::string upload = Content(1 + session);
    const std::string uploadName = "up" + std::to_string(session) + ".bin";
    TMemoryStream source;
    source.Write(upload.data(), static_cast<int64_t>(upload.size()));
    source.SetPosition(0);
    ftp.StoreFromStream(source, uploadName, false);
    EXPECT_TRUE(server->ReadFile(uploadName) == upload)
        << server->ReadFile(uploadName).size() << " of " << upload.size();

    EXPECT_EQ(ftp.DataChannel(), nullptr);
    EXPECT_TRUE(log.Balanced());
    ftp.QuitSession();
    ftp.SetIntercept(nullptr);

    // One data command for each of the three data connections (listing, download, upload), all of the
    // mode's IPv6 form.
    const std::vector<std::string> sent = SentCommands(traced);
    const auto count = [&](const std::function<bool(const std::string&)>& matches) {
      return std::count_if(sent.begin(), sent.end(), matches);
    };
    const auto startingWith = [](const char* prefix) {
      return [prefix](const std::string& line) { return StartsWith(line, prefix); };
    };
    if (passive) {
      EXPECT_EQ(count([](const std::string& line) { return line == "EPSV"; }), 3) << traced;
      EXPECT_EQ(count(startingWith("EPSV")), 3) << traced;
      EXPECT_EQ(count(startingWith("PASV")), 0) << traced;
    } else {
      EXPECT_EQ(count(IsIPv6LoopbackEprt), 3) << traced;
      EXPECT_EQ(count(startingWith("EPRT")), 3) << traced;
      EXPECT_EQ(count(startingWith("PORT")), 0) << traced;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, IPv6RealServerTest,
                         ::testing::Values(ServerAndMode{FtpServerKind::Vsftpd, DataMode::Passive},
                                           ServerAndMode{FtpServerKind::Vsftpd, DataMode::Active},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, DataMode::Passive},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, DataMode::Active}),
                         Name);

}  // namespace
