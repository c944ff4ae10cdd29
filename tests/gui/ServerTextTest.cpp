// Server text as the window shows it: UTF-8 where valid, else the legacy Russian code page the listing
// is judged to be in.

#include <gtest/gtest.h>

#include "ServerText.h"

namespace {

constexpr auto kWindows1251 = TServerCodePage::Windows1251;
constexpr auto kKoi8R = TServerCodePage::Koi8R;

// "Отчёт.txt" and "Документы" in each encoding.
const std::string kReportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
const std::string kReport1251 = "\xCE\xF2\xF7\xB8\xF2.txt";
const std::string kDocumentsKoi8 = "\xE4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xD9";

TEST(ServerText, ValidUtf8IsShownAsUtf8InEitherCodePage) {
  for (const TServerCodePage codePage : {kWindows1251, kKoi8R}) {
    EXPECT_EQ(ServerText(kReportUtf8, codePage), QStringLiteral("Отчёт.txt"));
    EXPECT_EQ(ServerText("plain ascii", codePage), QStringLiteral("plain ascii"));
  }
}

TEST(ServerText, OtherBytesAreReadInTheCodePageWithEveryByteKept) {
  struct TCase {
    std::string bytes;
    TServerCodePage codePage;
    QString shown;
  };
  const TCase cases[] = {
      {kReport1251, kWindows1251, QStringLiteral("Отчёт.txt")},
      {kDocumentsKoi8, kKoi8R, QStringLiteral("Документы")},
      // Letters at both ends of each alphabet, Ё and ё, and bytes that are no letters.
      {"\xC0\xDF\xE0\xFF\xA8\xB8\xB9", kWindows1251, QStringLiteral("АЯаяЁё№")},
      {"\xE1\xF1\xC1\xD1\xB3\xA3\x80", kKoi8R, QStringLiteral("АЯаяЁё─")},
      // A byte cp1251 leaves unassigned, a NUL and a truncated UTF-8 sequence: nothing is dropped.
      {std::string("a\x98\0b\xD0", 5), kWindows1251,
       QStringLiteral("a\uFFFD") + QChar(0) + QStringLiteral("bР")},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(ServerText(item.bytes, item.codePage), item.shown) << item.shown.toStdString();
  }
}

TEST(ServerText, ListingCodePageIsJudgedByItsLowerCaseLetters) {
  struct TCase {
    const char* what;
    std::vector<std::string> lines;
    TServerCodePage fallback;
    TServerCodePage judged;
  };
  const TCase cases[] = {
      {"cp1251 name", {"-rw 1 u g 5 Jan 1 2024 " + kReport1251}, kKoi8R, kWindows1251},
      {"KOI8-R name", {"drwx 2 u g 4096 Jan 1 2024 " + kDocumentsKoi8}, kWindows1251, kKoi8R},
      {"UTF-8 lines do not count", {kReportUtf8, kReportUtf8, kDocumentsKoi8}, kWindows1251, kKoi8R},
      {"the majority of letters decides",
       {kDocumentsKoi8, kReport1251, kReport1251, kReport1251},
       kKoi8R,
       kWindows1251},
      {"a tie is cp1251", {"\xC1\xE1"}, kKoi8R, kWindows1251},
      {"no Cyrillic keeps the fallback", {"total 0", kReportUtf8, "\x80\x81"}, kKoi8R, kKoi8R},
      {"nothing keeps the fallback", {}, kKoi8R, kKoi8R},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(GuessServerCodePage(item.lines, item.fallback), item.judged) << item.what;
  }
}

}  // namespace
