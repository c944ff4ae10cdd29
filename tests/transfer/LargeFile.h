#pragma once
// A 3 GiB file that neither side holds: its content is zeros with patterned blocks at the start, across
// the 2 GiB line and at the end, where a count that wrapped or a block out of place would show. The
// server's copy is sparse with those blocks written; the client makes the content as it reads it and
// compares what arrives as it goes by.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "IdComponent.h"
#include "Stream.h"
#include "TransferTestSupport.h"

namespace large_file {

constexpr int64_t kSize = int64_t{3} << 30;

class LargeContent {
 public:
  LargeContent() {
    for (const int64_t offset : {int64_t{0}, (int64_t{1} << 31) - 3000, kSize - 5000}) {
      blocks_.push_back({offset, transfer_test::Pattern(5000, static_cast<unsigned>(offset % 9973))});
    }
  }

  void Fill(int64_t offset, char* out, int64_t count) const {
    std::memset(out, 0, static_cast<size_t>(count));
    for (const auto& [start, bytes] : blocks_) {
      const int64_t from = std::max(offset, start);
      const int64_t to = std::min(offset + count, start + static_cast<int64_t>(bytes.size()));
      if (from < to) {
        std::memcpy(out + (from - offset), bytes.data() + (from - start), static_cast<size_t>(to - from));
      }
    }
  }

  // The server's copy under name: sparse, with the blocks written. Any of the real servers of the
  // fixtures will do.
  template <class Server>
  void PutOn(Server& server, const std::string& name) const {
    server.PutFile(name, "");
    const int fd = open((server.Root() / name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    for (const auto& [start, bytes] : blocks_) {
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), start), static_cast<ssize_t>(bytes.size()));
    }
    close(fd);
  }

 private:
  std::vector<std::pair<int64_t, std::string>> blocks_;
};

// A destination that keeps nothing: it compares what is written with the content at the same place.
class CheckingSink : public TStream {
 public:
  explicit CheckingSink(const LargeContent& content) : content_(content) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    expected_.resize(static_cast<size_t>(std::max<int64_t>(count, static_cast<int64_t>(expected_.size()))));
    content_.Fill(position_, expected_.data(), count);
    if (firstDifference < 0 && std::memcmp(buffer, expected_.data(), static_cast<size_t>(count)) != 0) {
      firstDifference = position_;
    }
    position_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return position_; }
  void SetSize(int64_t) override {}
  int64_t Size() override { return position_; }

  // Passes the server's copy under name through the check, read from its disk.
  template <class Server>
  void CheckCopyOn(const Server& server, const std::string& name) {
    const int fd = open((server.Root() / name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(1 << 20);
    ssize_t got = 0;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0) {
      Write(chunk.data(), got);
    }
    close(fd);
  }

  int64_t firstDifference = -1;

 private:
  const LargeContent& content_;
  std::vector<char> expected_;
  int64_t position_ = 0;
};

// A source that makes the content as it is read.
class GeneratedSource : public TStream {
 public:
  explicit GeneratedSource(const LargeContent& content) : content_(content) {}
  int64_t Read(void* buffer, int64_t count) override {
    count = std::max<int64_t>(0, std::min(count, kSize - position_));
    content_.Fill(position_, static_cast<char*>(buffer), count);
    position_ += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                         : origin == TSeekOrigin::soCurrent ? position_
                                                            : kSize;
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
  }
  void SetSize(int64_t) override {}
  int64_t Size() override { return kSize; }

 private:
  const LargeContent& content_;
  int64_t position_ = 0;
};

// The work events of one transfer, without keeping millions of them.
struct Progress {
  void Watch(TIdComponent& component) {
    component.OnWorkBegin = [this](TIdComponent*, TWorkMode, int64_t workMax) {
      ++begins;
      max = workMax;
    };
    component.OnWork = [this](TIdComponent*, TWorkMode, int64_t count) {
      wentBack = wentBack || count <= last;
      last = count;
      ++reports;
    };
    component.OnWorkEnd = [this](TIdComponent*, TWorkMode) { ++ends; };
  }

  int begins = 0;
  int ends = 0;
  int64_t max = -1;
  int64_t last = 0;
  int64_t reports = 0;
  bool wentBack = false;
};

}  // namespace large_file
