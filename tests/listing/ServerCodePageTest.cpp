// The text of a server's bytes: UTF-8 where valid, else the legacy Russian code page the listing is
// judged to be in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerCodePage.h"

namespace {

constexpr auto kWindows1251 = TServerCodePage::Windows1251;
constexpr auto kKoi8R = TServerCodePage::Koi8R;

// "Отчёт.txt" and "Документы" in each encoding.
const std::string kReportUtf8 = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
const std::string kReport1251 = "\xCE\xF2\xF7\xB8\xF2.txt";
const std::string kDocumentsKoi8 = "\xE4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xD9";

TEST(ServerCodePage, ValidUtf8IsKeptInEitherCodePage) {
  for (const TServerCodePage codePage : {kWindows1251, kKoi8R}) {
    EXPECT_EQ(ServerTextUtf8(kReportUtf8, codePage), "Отчёт.txt");
    EXPECT_EQ(ServerTextUtf8("plain ascii", codePage), "plain ascii");
  }
}

TEST(ServerCodePage, OtherBytesAreReadInTheCodePageWithEveryByteKept) {
  struct TCase {
    std::string bytes;
    TServerCodePage codePage;
    std::string shown;
  };
  const TCase cases[] = {
      {kReport1251, kWindows1251, "Отчёт.txt"},
      {kDocumentsKoi8, kKoi8R, "Документы"},
      // Letters at both ends of each alphabet, Ё and ё, and bytes that are no letters.
      {"\xC0\xDF\xE0\xFF\xA8\xB8\xB9", kWindows1251, "АЯаяЁё№"},
      {"\xE1\xF1\xC1\xD1\xB3\xA3\x80", kKoi8R, "АЯаяЁё─"},
      // A byte cp1251 leaves unassigned, a NUL and a truncated UTF-8 sequence: nothing is dropped.
      {std::string("a\x98\0b\xD0", 5), kWindows1251, std::string("a\uFFFD\0bР", 8)},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(ServerTextUtf8(item.bytes, item.codePage), item.shown) << item.shown;
  }
}

TEST(ServerCodePage, ListingCodePageIsJudgedByItsLowerCaseLetters) {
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

// The edges of well-formed UTF-8. A sequence refused here is read in the code page instead, so a
// malformed one must never pass for text.
TEST(ServerCodePage, TakesOnlyWellFormedUtf8) {
  struct TCase {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const TCase cases[] = {
      {"empty", "", true},
      {"NUL", std::string("\0", 1), true},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", true},
      {"overlong two bytes", "\xC1\xBF", false},
      {"three bytes, lowest", "\xE0\xA0\x80", true},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"surrogate", "\xED\xA0\x80", false},
      {"noncharacter U+FFFF", "\xEF\xBF\xBF", true},
      {"four bytes, lowest", "\xF0\x90\x80\x80", true},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"no lead byte above F4", "\xF5\x80\x80\x80", false},
      {"lone continuation", "a\x80", false},
      {"cut short at the end", "\xE2\x82", false},
      {"ASCII where a continuation belongs", std::string("\xE2\x82") + 'A', false},
      {"bad last continuation of four", "\xF0\x90\x80\xC0", false},
  };
  for (const TCase& item : cases) {
    EXPECT_EQ(IsValidUtf8(item.bytes), item.valid) << item.what;
  }
}

}  // namespace
