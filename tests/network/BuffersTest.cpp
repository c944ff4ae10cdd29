// The two input buffers: the simple one moves its content on every removal, the managed one lets
// removed bytes pile up at the front and moves the rest only once enough of them have gathered.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "IdException.h"
#include "IdManagedBuffer.h"
#include "IdSimpleBuffer.h"

namespace {

// Records every removal the buffer reports.
struct RemovalLog {
  // One entry per report, in the order they came, so comparing against {6, 2} checks the number of
  // reports as well as the amounts.
  std::vector<int64_t> counts;
  // The returned callback holds a pointer to this log, so the log has to outlive the buffer. The
  // tests declare it first for that reason: locals are destroyed in reverse order.
  TIdSimpleBuffer::TBytesRemovedCallback Callback() {
    return [this](TIdSimpleBuffer&, int64_t count) { counts.push_back(count); };
  }
};

// Letters repeat every 26 bytes, so content shifted by anything but a multiple of 26 compares
// unequal. Byte 100, for instance, is 'w', because 100 % 26 is 22.
std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>('a' + i % 26);
  }
  return bytes;
}

// Reads from the logical front, so bytes already removed but still lying in the block do not
// appear.
std::string Content(TIdManagedBuffer& buffer) {
  return std::string(buffer.PendingData(), static_cast<size_t>(buffer.Size()));
}

TEST(SimpleBufferTest, ExtractTakesTheFrontAndMovesTheRestToTheStart) {
  RemovalLog log;
  TIdSimpleBuffer buffer(log.Callback());
  buffer.Write("hello world", 11);

  EXPECT_EQ(buffer.ExtractBytes(6), "hello ");
  EXPECT_EQ(buffer.ToString(), "world");
  buffer.RemoveBytes(2);
  EXPECT_EQ(buffer.ToString(), "rld");
  // Extracting reports its removal just as RemoveBytes does: 6 for "hello ", then 2 for "wo".
  EXPECT_EQ(log.counts, (std::vector<int64_t>{6, 2}));
}

TEST(SimpleBufferTest, RemovingMoreThanHeldRaisesAndChangesNothing) {
  RemovalLog log;
  TIdSimpleBuffer buffer(log.Callback());
  buffer.Write("abc", 3);

  try {
    buffer.RemoveBytes(4);
    FAIL() << "no exception";
  } catch (const EIdNotEnoughDataInBuffer& e) {
    EXPECT_STREQ(e.what(), "Not enough data in buffer.");
  }
  EXPECT_THROW(buffer.ExtractBytes(4), EIdNotEnoughDataInBuffer);
  EXPECT_EQ(buffer.ToString(), "abc");
  // The size check has to come before the callback, otherwise a refused removal would be reported
  // as done.
  EXPECT_TRUE(log.counts.empty());
}

TEST(SimpleBufferTest, RemovingEverythingReleasesTheBlock) {
  RemovalLog log;
  TIdSimpleBuffer buffer(log.Callback());
  buffer.Write("abc", 3);

  EXPECT_EQ(buffer.ExtractBytes(3), "abc");
  EXPECT_EQ(buffer.Size(), 0);
  // An emptied buffer gives its block back instead of keeping it for the next write.
  EXPECT_EQ(buffer.Memory(), nullptr);
  EXPECT_EQ(log.counts, (std::vector<int64_t>{3}));
}

TEST(ManagedBufferTest, RemovalAdvancesTheFrontWithoutMovingTheRest) {
  RemovalLog log;
  TIdManagedBuffer buffer(log.Callback());
  buffer.Append("0123456789", 10);
  // Taken after the append, which may allocate. From here on an unchanged address shows that the
  // removals moved nothing.
  const char* block = buffer.Memory();

  EXPECT_EQ(buffer.ExtractBytes(3), "012");
  buffer.RemoveBytes(2);
  EXPECT_EQ(buffer.Memory(), block);
  EXPECT_EQ(buffer.ConsumedBytes(), 5);
  // 3 + 2 removed bytes put the front at offset 5, and Size counts only the 5 of 10 bytes behind
  // it.
  EXPECT_EQ(buffer.PendingData(), block + 5);
  EXPECT_EQ(buffer.Size(), 5);
  EXPECT_EQ(Content(buffer), "56789");
  EXPECT_EQ(log.counts, (std::vector<int64_t>{3, 2}));
}

TEST(ManagedBufferTest, PositionsAreLogicalAndAppendsGoToTheEnd) {
  TIdManagedBuffer buffer;
  buffer.Append("0123456789", 10);
  buffer.RemoveBytes(4);

  EXPECT_EQ(buffer.Seek(0, TSeekOrigin::soEnd), 6);
  EXPECT_EQ(buffer.Seek(2, TSeekOrigin::soBeginning), 2);
  // Logical position 2 lies behind 4 consumed bytes, so the read fetches physical byte 6, which is
  // '6'.
  char byte = 0;
  ASSERT_EQ(buffer.Read(&byte, 1), 1);
  EXPECT_EQ(byte, '6');
  // A seek before the logical start stops at it; consumed bytes are out of reach.
  EXPECT_EQ(buffer.Seek(-100, TSeekOrigin::soCurrent), 0);

  // With the position at the front, an append that wrote at the position would overwrite "45". The
  // result shows that it writes at the end.
  buffer.SetPosition(0);
  buffer.Append("ab", 2);
  EXPECT_EQ(Content(buffer), "456789ab");
}

TEST(ManagedBufferTest, RemovingExactlyTheContentReleasesTheBlock) {
  RemovalLog log;
  TIdManagedBuffer buffer(log.Callback());
  buffer.Append("0123456789", 10);
  buffer.RemoveBytes(4);

  // 4 bytes went earlier and these 6 are all that is left, so the consumed count falls back to 0
  // instead of growing to 10.
  EXPECT_EQ(buffer.ExtractBytes(6), "456789");
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.ConsumedBytes(), 0);
  EXPECT_EQ(buffer.Memory(), nullptr);
  EXPECT_EQ(log.counts, (std::vector<int64_t>{4, 6}));

  // The released buffer must allocate afresh and start at offset 0.
  buffer.Append("xy", 2);
  EXPECT_EQ(Content(buffer), "xy");
}

TEST(ManagedBufferTest, RemovingMoreThanTheLogicalContentRaisesAndChangesNothing) {
  RemovalLog log;
  TIdManagedBuffer buffer(log.Callback());
  buffer.Append("0123456789", 10);
  buffer.RemoveBytes(4);
  // Drops the report of the setup removal, so the final emptiness check concerns only the two
  // refused calls.
  log.counts.clear();

  // Seven bytes are physically there but only six remain to be read.
  EXPECT_THROW(buffer.RemoveBytes(7), EIdNotEnoughDataInBuffer);
  EXPECT_THROW(buffer.ExtractBytes(7), EIdNotEnoughDataInBuffer);
  EXPECT_EQ(Content(buffer), "456789");
  EXPECT_EQ(buffer.ConsumedBytes(), 4);
  EXPECT_TRUE(log.counts.empty());
}

TEST(ManagedBufferTest, CompactsOnceWhenConsumedBytesReachTheThreshold) {
  RemovalLog log;
  TIdManagedBuffer buffer(log.Callback());
  // The expected numbers below follow from this threshold. If the default changes, 32800 has to be
  // worked out again.
  ASSERT_EQ(buffer.CompactThreshold(), 32768);
  const std::string data = Pattern(40000);
  buffer.Append(data.data(), static_cast<int64_t>(data.size()));

  // 32768 is no multiple of 100: after 327 pieces 32700 bytes are consumed, after 328 it is 32800,
  // the first total to reach the threshold.
  const int64_t piece = 100;
  int64_t removed = 0;
  int compactions = 0;
  // Stops at 39900 with 100 bytes left. Removing those too would empty the buffer, which also sets
  // the consumed count to 0 and would be counted as a second compaction.
  while (removed < 40000 - piece) {
    const char* blockBefore = buffer.Memory();
    buffer.RemoveBytes(piece);
    removed += piece;
    if (buffer.ConsumedBytes() == 0) {
      ++compactions;
      EXPECT_EQ(removed, 32800) << "compaction must wait for 32768 consumed bytes";
      EXPECT_EQ(buffer.PendingData(), buffer.Memory());
    } else {
      EXPECT_EQ(buffer.Memory(), blockBefore) << "moved before the threshold at " << removed;
      // After the compaction the count starts again from 0 and ends at 39900 - 32800 = 7100, too
      // little for another one.
      EXPECT_EQ(buffer.ConsumedBytes(), removed - 32800 * compactions);
    }
    // Appending left the position at the end; it stays at the logical end whether or not the block moved.
    EXPECT_EQ(buffer.Position(), buffer.Size());
    ASSERT_EQ(Content(buffer), data.substr(static_cast<size_t>(removed)));
  }
  EXPECT_EQ(compactions, 1);
  // 399 removals give 399 reports; the compaction adds none of its own.
  EXPECT_EQ(log.counts.size(), static_cast<size_t>(removed / piece));
}

TEST(ManagedBufferTest, ClearingEmptiesWithoutReportingARemoval) {
  RemovalLog log;
  TIdManagedBuffer buffer(log.Callback());
  buffer.Append("0123456789", 10);
  buffer.RemoveBytes(3);
  log.counts.clear();

  // Clearing also drops the 3 consumed bytes, so a later append starts with an empty front.
  buffer.ClearBuffer();
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.ConsumedBytes(), 0);
  EXPECT_TRUE(log.counts.empty());
}

}  // namespace
