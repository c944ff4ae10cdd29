// Transfers against vsftpd and pyftpdlib on loopback, in passive and active mode, with the window's
// buffer sizes: listings, downloads and uploads arrive byte for byte, a partial download resumes, and a
// Cyrillic file name goes up and comes back unchanged.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "IdFTP.h"
#include "LocalFiles.h"
#include "MemoryStream.h"
#include "RealFtpServer.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::EventLog;

// Runs the same transfers against each pairing of server kind and data connection mode. SetUp
// starts a server of its own for each test, logs in and only then attaches the event log, so the
// log holds no events from the login. The tests put files straight into the server's directory or
// read them back from there, so each direction is checked against the disk and not against the
// client's own view. Contents are compared as digests to keep failure messages short.
struct ServerAndMode {
  FtpServerKind kind;
  bool passive;
};

// GoogleTest needs a distinct suffix for each parameter, so the kind alone would not do: each kind
// appears twice, once per mode.
std::string Name(const ::testing::TestParamInfo<ServerAndMode>& info) {
  return RealFtpServer::KindName(info.param.kind) + (info.param.passive ? "Passive" : "Active");
}

// Size and a 64-bit FNV-1a hash: equal for equal bytes, short enough to show when they differ.
std::string Digest(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xff could be sign-extended where char is signed, and would
    // then flip the upper bits of the hash as well.
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%zu bytes, hash %016llx", bytes.size(),
                static_cast<unsigned long long>(hash));
  return text;
}

class RealServerTransferTest : public ::testing::TestWithParam<ServerAndMode> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server = RealFtpServer::Start(GetParam().kind);
    // The process id keeps test processes that run side by side out of each other's directories.
    local = std::filesystem::path(::testing::TempDir()) /
            ("quorvel_real_" + std::to_string(getpid()) + "_" + server->Name());
    std::filesystem::create_directories(local);
    ftp.RecvBufferSize = 1024;
    ftp.SendBufferSize = 8092;
    ftp.ReadTimeout = 30000;
    ftp.Passive = GetParam().passive;
    ftp.Host = server->Host();
    ftp.Port = server->Port();
    ftp.Username = server->User();
    ftp.Password = server->Password();
    ftp.ConnectAndLogin();
    // Attached after the login, so that the begin and end events checked in TearDown belong to
    // transfers alone.
    log.WatchTransfers(ftp);
  }

  void TearDown() override {
    EXPECT_EQ(ftp.DataChannel(), nullptr);
    EXPECT_TRUE(log.Balanced());
    if (ftp.IsConnected()) {
      ftp.QuitSession();
    }
    // The path is still empty when SetUp stopped before choosing it, and then there is nothing to
    // remove.
    if (!local.empty()) {
      std::filesystem::remove_all(local);
    }
  }

  // Destruction runs from the bottom up: the client goes before the log its handlers write to and
  // before the server, and the watchdog goes last.
  transfer_test::Watchdog watchdog{std::chrono::seconds(120)};
  std::unique_ptr<RealFtpServer> server;
  std::filesystem::path local;
  EventLog log;
  TIdFTP ftp;
};

TEST_P(RealServerTransferTest, FilesOfEdgeSizesGoBothWaysByteExact) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"empty.bin", ""},
      {"one.bin", "\xff"},
      {"random.bin", RandomBytes(1 << 20, 7)},
      // Exactly 1024 upload chunks of 8092 bytes, and a whole number of 1024-byte download blocks.
      {"chunks.bin", RandomBytes(1024 * 8092, 8)},
  };
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    server->PutFile(name, data);
    // The log is emptied before each direction because the checks below look at the last count and
    // at a fixed index.
    log.events.clear();
    const std::filesystem::path downloaded = local / name;
    ftp.RetrieveToFile(name, downloaded.string(), true, false);
    EXPECT_EQ(Digest(ReadLocal(downloaded)), Digest(data));
    // Only whole blocks are reported; the last partial block is written but not counted.
    const std::vector<int64_t> read = log.Counts(wmRead);
    // For one.bin this is 1 - 1 % 1024 = 0, which matches an empty list of counts; random.bin has
    // 1048576 bytes, a multiple of 1024, so its last count is the full size.
    EXPECT_EQ(read.empty() ? 0 : read.back(), static_cast<int64_t>(data.size() - data.size() % 1024));

    log.events.clear();
    // The upload sends the file just downloaded, so the bytes have made the whole round trip when
    // they are compared again.
    ftp.StoreFromFile(downloaded.string(), "up_" + name, false);
    EXPECT_EQ(Digest(server->ReadFile("up_" + name)), Digest(data));
    EXPECT_EQ(log.events.at(1), "begin write " + std::to_string(data.size()));
    const std::vector<int64_t> written = log.Counts(wmWrite);
    // Uploads also count the short last chunk: one.bin ends at 1 here, while its download reported
    // nothing.
    EXPECT_EQ(written.empty() ? 0 : written.back(), static_cast<int64_t>(data.size()));
  }
}

TEST_P(RealServerTransferTest, ListingsNameEveryEntry) {
  server->PutFile("alpha.txt", "a");
  server->PutFile("beta.bin", "bb");
  server->MakeDirectory("gamma");

  TStrings names;
  ftp.ListDirectory(&names, "", false);
  // Sorting makes the comparison independent of the order in which a server lists its entries.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (TStrings{"alpha.txt", "beta.bin", "gamma"}));

  TStrings details;
  ftp.ListDirectory(&details, "", true);
  EXPECT_EQ(ftp.LastListing(), details);
  for (const char* name : {"alpha.txt", "beta.bin", "gamma"}) {
    const auto line = std::find_if(details.begin(), details.end(), [&](const std::string& text) {
      // Only the end of the line is compared, as the columns before the name may differ between
      // servers. The line must be longer than the name, which rules out a bare name without
      // details.
      return text.size() > std::strlen(name) &&
             text.compare(text.size() - std::strlen(name), std::string::npos, name) == 0;
    });
    ASSERT_NE(line, details.end()) << name << " not in " << ::testing::PrintToString(details);
    EXPECT_EQ((*line)[0], std::string(name) == "gamma" ? 'd' : '-') << *line;
  }
}

TEST_P(RealServerTransferTest, PartialDownloadResumes) {
  const std::string data = RandomBytes(300000, 9);
  server->PutFile("resume.bin", data);
  const std::filesystem::path partial = local / "resume.bin";
  WriteLocalFile(partial, data.substr(0, 100000));

  // The local file already holds the first 100000 of 300000 bytes. The digest covers the whole
  // file, so a gap or an overlap at the joint would show.
  ftp.RetrieveToFile("resume.bin", partial.string(), false, true);

  EXPECT_TRUE(ftp.ResumeSupported());
  EXPECT_EQ(Digest(ReadLocal(partial)), Digest(data));
}

TEST_P(RealServerTransferTest, CyrillicNameGoesUpAndComesBack) {
  const std::string name = "Отчёт за май.bin";
  const std::string data = RandomBytes(5000, 10);
  TMemoryStream source;
  source.Write(data.data(), static_cast<int64_t>(data.size()));
  // Writing left the position at the end; the upload is to begin at the first byte.
  source.SetPosition(0);
  ftp.StoreFromStream(source, name, false);
  EXPECT_EQ(Digest(server->ReadFile(name)), Digest(data));

  TStrings names;
  ftp.ListDirectory(&names, "", false);
  EXPECT_EQ(names, TStrings{name});

  TMemoryStream back;
  ftp.RetrieveToStream(name, back, false);
  EXPECT_EQ(Digest(back.ToString()), Digest(data));
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerTransferTest,
                         ::testing::Values(ServerAndMode{FtpServerKind::Vsftpd, true},
                                           ServerAndMode{FtpServerKind::Vsftpd, false},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, true},
                                           ServerAndMode{FtpServerKind::Pyftpdlib, false}),
                         Name);

}  // namespace
