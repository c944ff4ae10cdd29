// A listing printed as it arrives gives the same lines as the window's split of the whole text, however
// the text is cut into blocks.

#include "ListingLines.h"
#include "ListingOutput.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace {

// Text goes through TListingOutput in two blocks into an in-memory file and is read back, then
// compared with the lines SplitListing finds in the whole text, each ended by a line feed. Finish
// comes before Flush, so that whatever it still writes reaches the file before the read.
std::string Printed(const std::string& text, size_t cut) {
  const int fd = memfd_create("listing", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  {
    TStdoutStream out(fd);
    TListingOutput lines(out);
    lines.Write(text.data(), static_cast<int64_t>(cut));
    lines.Write(text.data() + cut, static_cast<int64_t>(text.size() - cut));
    lines.Finish();
    out.Flush();
  }
  std::string printed(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(pread(fd, printed.data(), printed.size(), 0), static_cast<ssize_t>(printed.size()));
  close(fd);
  return printed;
}

std::string Expected(const std::string& text) {
  std::string expected;
  for (const std::string& line : SplitListing(text)) {
    expected += line + "\n";
  }
  return expected;
}

TEST(ListingOutputTest, PrintsTheLinesOfTheWholeTextWhereverABlockEnds) {
  // The explicit lengths keep the embedded null bytes; the length 10 also takes in the literal's
  // own terminator.
  const std::string texts[] = {
      "",
      "a\r\nb\r\n",
      "a\r\nb",
      "a\rb\nc\r\n\r\nd",
      "a\r\rb\n\n",
      "a\r",
      "\r\n",
      std::string("a\r\nb\0c\r\nd", 10),
      std::string("\0a", 2),
      "-rw-r--r-- 1 u g 6 Dec 17 00:09 \xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.txt\r\n",
  };
  for (const std::string& text : texts) {
    // Both ends are included, so either block may be empty, and "a\r\nb" cut at 2 parts the CR
    // from its LF.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(Printed(text, cut), Expected(text)) << "text of " << text.size() << " bytes cut at " << cut;
    }
  }
}

}  // namespace
