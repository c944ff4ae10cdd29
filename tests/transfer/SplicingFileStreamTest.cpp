// Downloads that the kernel moves from the socket into the file: the file and the work events must be
// exactly those of the ordinary reads, also when the file refuses splice at the first move and when a
// work handler aborts. (A time-out in the middle of a block: the command line's stall tests.)

#include "SplicingFileStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "IdTCPClient.h"
#include "LocalFiles.h"
#include "ScriptedServer.h"
#include "TransferTestSupport.h"

namespace {

using transfer_test::Pattern;

// Refuses splice into the file as a file system without it does, at the first move only if asked.
class CountingSplicingFile : public TSplicingFileStream {
 public:
  CountingSplicingFile(const std::string& path, bool refuse)
      : TSplicingFileStream(path, TMode::Create), refuse_(refuse) {}
  int splices = 0;

 protected:
  int64_t SpliceFromPipe(int pipe, int file, int64_t* offset, int64_t count) override {
    if (refuse_) {
      errno = EINVAL;
      return -1;
    }
    ++splices;
    return TSplicingFileStream::SpliceFromPipe(pipe, file, offset, count);
  }

 private:
  bool refuse_;
};

class SplicingFileStreamTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path); }

  std::string FileContent() const { return ReadLocal(path); }

  // A client connected to a server that sends data in pieces of the given sizes (all at once when
  // empty), then closes.
  void Connect(ScriptedServer& server, TIdTCPClient& client, const std::string& data,
               std::vector<size_t> pieces = {}) {
    server.SendGenerated([&data, pieces, sent = size_t{0}, piece = size_t{0}](std::string& chunk) mutable {
      if (sent == data.size()) {
        return false;
      }
      const size_t n =
          pieces.empty() ? data.size() : std::min(pieces[piece++ % pieces.size()], data.size() - sent);
      chunk = data.substr(sent, n);
      sent += n;
      if (!pieces.empty() && piece < 64) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    });
    server.CloseControl();
    server.Start();
    client.RecvBufferSize = 1024;
    client.Host = server.Address();
    client.Port = server.Port();
    client.OpenConnection();
  }

  const std::string path = ::testing::TempDir() + "quorvel_splicing_file_" + std::to_string(getpid());
  const transfer_test::Watchdog watchdog;
};

// One work event per full block and none for the short last one, however the bytes arrive and whether
// the file takes them by splice or refuses at once.
TEST_F(SplicingFileStreamTest, TheFileAndTheWorkEventsAreThoseOfOrdinaryReads) {
  for (const size_t size :
       {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{1025}, size_t{10 * 1024 * 1024 + 7}}) {
    for (const bool trickle : {false, true}) {
      for (const bool refuse : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (trickle ? " in pieces" : " at once") +
                     (refuse ? ", splice refused" : ", spliced"));
        const std::string data = Pattern(size);
        ScriptedServer server;
        TIdTCPClient client;
        Connect(server, client, data,
                trickle ? std::vector<size_t>{1, 700, 333, 2049, 4093} : std::vector<size_t>{});
        std::vector<int64_t> counts;
        client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { counts.push_back(count); };
        {
          CountingSplicingFile file(path, refuse);
          client.ReadIntoStream(file, -1, true);
          file.Flush();
          EXPECT_EQ(file.splices > 0, !refuse && size > 0);
        }

        ASSERT_EQ(counts.size(), size / 1024);
        for (size_t i = 0; i < counts.size(); ++i) {
          ASSERT_EQ(counts[i], static_cast<int64_t>((i + 1) * 1024)) << i;
        }
        EXPECT_TRUE(FileContent() == data);
      }
    }
  }
}

// Many blocks arrive in one move; an abort at a block keeps exactly the blocks up to it.
TEST_F(SplicingFileStreamTest, AnAbortKeepsOnlyTheBlocksReportedSoFar) {
  for (const int abortAt : {1, 3, 7}) {
    SCOPED_TRACE(abortAt);
    const std::string data = Pattern(64 * 1024);
    ScriptedServer server;
    TIdTCPClient client;
    Connect(server, client, data);
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
      if (count == abortAt * 1024) {
        client.DropSocket();
      }
    };
    {
      CountingSplicingFile file(path, false);
      client.ReadIntoStream(file, -1, true);
    }

    EXPECT_TRUE(FileContent() == data.substr(0, static_cast<size_t>(abortAt) * 1024));
  }
}

}  // namespace
