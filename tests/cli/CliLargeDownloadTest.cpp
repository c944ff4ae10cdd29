// quorvel-ftp get of a 3 GiB file into a local file, from both real servers in both modes: the kernel
// moves the bytes socket → pipe → file, and the file must come out whole and byte-exact. The server's
// copy is sparse; the local one is compared a piece at a time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliRunChecks.h"
#include "CliTestSupport.h"
#include "LargeFile.h"
#include "RealFtpServer.h"

namespace {

using namespace large_file;

// The first offset where the file differs from the content, kSize when it is the content, or its
// size when it is shorter.
int64_t FirstDifference(const LargeContent& content, const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  std::vector<char> got(1 << 20);
  std::vector<char> expected(got.size());
  int64_t offset = 0;
  ssize_t n = 0;
  while ((n = read(fd, got.data(), got.size())) > 0) {
    content.Fill(offset, expected.data(), n);
    if (offset + n > kSize || std::memcmp(got.data(), expected.data(), static_cast<size_t>(n)) != 0) {
      break;
    }
    offset += n;
  }
  close(fd);
  return offset;
}

class CliLargeDownloadTest : public ::testing::TestWithParam<Setup> {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(GetParam().kind);
    server_ = RealFtpServer::Start(GetParam().kind);
  }

  std::unique_ptr<RealFtpServer> server_;
  TemporaryDirectory local_;
};

TEST_P(CliLargeDownloadTest, ThreeGibibytesArriveWholeInTheFile) {
  const LargeContent content;
  content.PutOn(*server_, "large.bin");
  std::vector<std::string> arguments{"--user", server_->User()};
  if (!GetParam().passive) {
    arguments.push_back("--active");
  }
  arguments.insert(arguments.end(),
                   {server_->Host() + ":" + std::to_string(server_->Port()), "get", "large.bin"});
  CliEnvironment environment;
  environment.variables = {{"QUORVEL_PASSWORD", server_->Password()}};
  environment.workingDirectory = local_.Path().string();
  environment.timeoutMs = 600000;

  const CliRun run = RunQuorvelFtp(arguments, environment);
  ASSERT_TRUE(EndedWith(run, 0));
  const std::string local = local_ / "large.bin";
  EXPECT_EQ(std::filesystem::file_size(local), static_cast<uintmax_t>(kSize));
  EXPECT_EQ(FirstDifference(content, local), kSize);
}

INSTANTIATE_TEST_SUITE_P(Servers, CliLargeDownloadTest,
                         ::testing::Values(Setup{FtpServerKind::Vsftpd, true},
                                           Setup{FtpServerKind::Vsftpd, false},
                                           Setup{FtpServerKind::Pyftpdlib, true},
                                           Setup{FtpServerKind::Pyftpdlib, false}),
                         SetupName);

}  // namespace
