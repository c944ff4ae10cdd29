#pragma once
// A listing on its way to standard output: the server's lines, each ended by a plain LF, written as
// they arrive so that a listing of any length needs no more memory than one block. Lines end at
// CR LF, at a lone CR and at a lone LF; a NUL ends the listing, as it does for the window's list.

#include <cstdint>

#include "StdoutStream.h"
#include "Stream.h"

class TListingOutput : public TStream {
 public:
  explicit TListingOutput(TStdoutStream& out) : out_(out) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only the current position can be asked for or kept: what arrives is printed at once.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return received_; }

  // Ends an unterminated last line.
  void Finish();

 private:
  TStdoutStream& out_;
  int64_t received_ = 0;
  bool afterCR_ = false;
  bool lineOpen_ = false;
  bool ended_ = false;
};
