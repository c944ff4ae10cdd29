// Server text as the window shows it: the engine's reading of the bytes, handed over as a QString.

#include <gtest/gtest.h>

#include <string>

#include <QByteArrayView>

#include "ServerText.h"

namespace {

TEST(ServerText, ShowsUtf8AndCodePageBytesWithEveryByteKept) {
  const std::string reportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
  const std::string reportKoi8 = "\xEF\xD4\xDE\xA3\xD4.txt";
  for (const TServerCodePage codePage : {TServerCodePage::Windows1251, TServerCodePage::Koi8R}) {
    EXPECT_EQ(ServerText(reportUtf8, codePage), QStringLiteral("Отчёт.txt"));
  }
  EXPECT_EQ(ServerText(reportKoi8, TServerCodePage::Koi8R), QStringLiteral("Отчёт.txt"));
  // A byte cp1251 leaves unassigned, a NUL and a truncated UTF-8 sequence survive the conversion.
  EXPECT_EQ(ServerText(std::string("a\x98\0b\xD0", 5), TServerCodePage::Windows1251),
            QStringLiteral("a\uFFFD") + QChar(0) + QStringLiteral("bР"));
}

// The window took Qt's view of which bytes are UTF-8 before the engine had its own; every lead byte with
// every second byte, and the tails that can end a longer sequence, must still be judged the same way.
TEST(ServerText, EngineJudgesUtf8AsQtDoes) {
  const std::string tails[] = {"", "\x80", "\xBF", "\x80\x80", "\xBF\xBF", "\x80\xC0", "A", "\xC0"};
  int disagreements = 0;
  for (int lead = 0; lead < 256; ++lead) {
    for (int second = 0; second < 256; ++second) {
      for (const std::string& tail : tails) {
        const std::string bytes = std::string{static_cast<char>(lead), static_cast<char>(second)} + tail;
        const bool qt = QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
        if (IsValidUtf8(bytes) != qt && ++disagreements <= 5) {
          ADD_FAILURE() << "lead " << lead << ", second " << second << ", tail of " << tail.size()
                        << ": Qt says " << qt;
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
