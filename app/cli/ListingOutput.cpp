/*
 * Rewrites a listing for standard output block by block. Write passes on runs of text and puts one
 * LF for each line end; its state flags carry over between calls, so a line or a CR LF pair may be
 * split across blocks. Finish must follow the last block.
 */
#include "ListingOutput.h"

#include <string_view>

#include "IdException.h"

int64_t TListingOutput::Read(void*, int64_t) {
  return 0;
}

int64_t TListingOutput::Write(const void* buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  received_ += count;
  const char* bytes = static_cast<const char*>(buffer);
  int64_t runStart = 0;  // the start of the line text not yet handed on
  const auto flushRun = [&](int64_t end) {
    if (end > runStart) {
      out_.Write(bytes + runStart, end - runStart);
      lineOpen_ = true;
    }
  };
  for (int64_t i = 0; i < count && !ended_; ++i) {
    const char c = bytes[i];
    if (c != '\0' && c != '\r' && c != '\n') {
      afterCR_ = false;
      continue;
    }
    // For "a\r" and then "\nb", the first block prints "a" and LF, the second skips its LF and
    // prints "b", and Finish adds the last LF.
    flushRun(i);
    runStart = i + 1;
    if (c == '\0') {
      ended_ = true;
    } else if (c == '\n' && afterCR_) {
      afterCR_ = false;  // the LF of a CR LF pair: the CR ended the line already
    } else {
      out_.WriteText("\n");
      lineOpen_ = false;
      afterCR_ = c == '\r';
    }
  }
  if (!ended_) {
    flushRun(count);
  }
  // Bytes after a NUL are dropped but still reported as written, so the sender sees no short
  // write.
  return count;
}

int64_t TListingOutput::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset != 0 || origin == TSeekOrigin::soBeginning) {
    throw EWriteError("the listing goes to standard output as it arrives");
  }
  return received_;
}

void TListingOutput::SetSize(int64_t newSize) {
  if (newSize != received_) {
    throw EWriteError("the listing goes to standard output as it arrives");
  }
}

void TListingOutput::Finish() {
  if (lineOpen_) {
    out_.WriteText("\n");
    lineOpen_ = false;
  }
}
