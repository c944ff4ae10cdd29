#include "ListingMonth.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace {

struct TMonthName {
  std::u32string_view Name;  // lower case, as the words are compared after folding
  int Month;
};

// Kept as a table, several to a line.
// clang-format off
constexpr TMonthName kMonthNames[] = {
    // English.
    {U"jan", 1}, {U"feb", 2}, {U"mar", 3}, {U"apr", 4}, {U"may", 5}, {U"jun", 6}, {U"jul", 7}, {U"aug", 8},
    {U"sep", 9}, {U"sept", 9}, {U"oct", 10}, {U"nov", 11}, {U"dec", 12}, {U"january", 1}, {U"february", 2},
    {U"march", 3}, {U"april", 4}, {U"june", 6}, {U"july", 7}, {U"august", 8}, {U"september", 9},
    {U"october", 10}, {U"november", 11}, {U"december", 12},
    // German, where it differs from English.
    {U"mär", 3}, {U"mrz", 3}, {U"mai", 5}, {U"okt", 10}, {U"dez", 12}, {U"januar", 1}, {U"februar", 2},
    {U"märz", 3}, {U"juni", 6}, {U"juli", 7}, {U"oktober", 10}, {U"dezember", 12},
    // Russian: the abbreviations of ls and of newer locales, and the full names in both cases a date uses.
    {U"янв", 1}, {U"фев", 2}, {U"февр", 2}, {U"мар", 3}, {U"апр", 4}, {U"май", 5}, {U"мая", 5}, {U"июн", 6},
    {U"июл", 7}, {U"авг", 8}, {U"сен", 9}, {U"сент", 9}, {U"окт", 10}, {U"ноя", 11}, {U"нояб", 11},
    {U"дек", 12}, {U"январь", 1}, {U"января", 1}, {U"февраль", 2}, {U"февраля", 2}, {U"март", 3},
    {U"марта", 3}, {U"апрель", 4}, {U"апреля", 4}, {U"июнь", 6}, {U"июня", 6}, {U"июль", 7}, {U"июля", 7},
    {U"август", 8}, {U"августа", 8}, {U"сентябрь", 9}, {U"сентября", 9}, {U"октябрь", 10},
    {U"октября", 10}, {U"ноябрь", 11}, {U"ноября", 11}, {U"декабрь", 12}, {U"декабря", 12}};
// clang-format on

// No month name is longer than this in any of the encodings: "сентября" in UTF-8.
constexpr size_t kLongestMonthBytes = 16;

constexpr char32_t kCyrillicCapitalA = 0x410;
constexpr char32_t kCyrillicCapitalIo = 0x401;
constexpr char32_t kCyrillicSmallIo = 0x451;

// KOI8-R's small letters at 0xC0 to 0xDF; the capitals follow in the same order at 0xE0 and are read as
// their small letters at once, since names are compared folded.
constexpr std::u32string_view kKoi8Letters = U"юабцдефгхийклмнопярстужвьызшэщчъ";

using TDecoded = std::optional<std::u32string>;

// Only the one- and two-byte sequences: every month name is made of them.
TDecoded DecodeUtf8(std::string_view bytes) {
  std::u32string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      text += lead;
      continue;
    }
    if (lead < 0xC2 || lead > 0xDF || i + 1 == bytes.size()) {
      return std::nullopt;
    }
    const auto next = static_cast<unsigned char>(bytes[++i]);
    if ((next & 0xC0) != 0x80) {
      return std::nullopt;
    }
    text += static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F));
  }
  return text;
}

// The bytes of a single-byte code page: ASCII below 0x80, the page's own letters above, read by
// letterOf, which gives 0 for a byte that is no letter of a month name.
TDecoded DecodeSingleByte(std::string_view bytes, char32_t (*letterOf)(unsigned char)) {
  std::u32string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t letter = byte < 0x80 ? byte : letterOf(byte);
    if (letter == 0) {
      return std::nullopt;
    }
    text += letter;
  }
  return text;
}

char32_t Latin1Letter(unsigned char byte) {
  return byte;
}

char32_t Cp1251Letter(unsigned char byte) {
  if (byte >= 0xC0) {
    return kCyrillicCapitalA + (byte - 0xC0);
  }
  if (byte == 0xA8 || byte == 0xB8) {
    return byte == 0xA8 ? kCyrillicCapitalIo : kCyrillicSmallIo;
  }
  return 0;
}

char32_t Koi8RLetter(unsigned char byte) {
  if (byte >= 0xC0) {
    return kKoi8Letters[(byte - 0xC0) % kKoi8Letters.size()];
  }
  return byte == 0xA3 || byte == 0xB3 ? kCyrillicSmallIo : 0;
}

TDecoded DecodeLatin1(std::string_view bytes) {
  return DecodeSingleByte(bytes, Latin1Letter);
}

TDecoded DecodeCp1251(std::string_view bytes) {
  return DecodeSingleByte(bytes, Cp1251Letter);
}

TDecoded DecodeKoi8R(std::string_view bytes) {
  return DecodeSingleByte(bytes, Koi8RLetter);
}

char32_t ToLower(char32_t c) {
  const bool latinCapital = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  if (latinCapital || (c >= kCyrillicCapitalA && c < kCyrillicCapitalA + 0x20)) {
    return c + 0x20;
  }
  return c == kCyrillicCapitalIo ? kCyrillicSmallIo : c;
}

int KnownMonth(std::u32string text) {
  std::transform(text.begin(), text.end(), text.begin(), ToLower);
  const auto found = std::find_if(std::begin(kMonthNames), std::end(kMonthNames),
                                  [&text](const TMonthName& month) { return month.Name == text; });
  return found == std::end(kMonthNames) ? 0 : found->Month;
}

}  // namespace

int MonthNumber(std::string_view word) {
  if (!word.empty() && (word.back() == '.' || word.back() == ',')) {
    word.remove_suffix(1);
  }
  if (word.empty() || word.size() > kLongestMonthBytes) {
    return 0;
  }
  constexpr std::array decoders = {DecodeUtf8, DecodeCp1251, DecodeKoi8R, DecodeLatin1};
  for (const auto decode : decoders) {
    const TDecoded text = decode(word);
    if (const int month = text ? KnownMonth(*text) : 0; month != 0) {
      return month;
    }
  }
  return 0;
}

bool IsMonthName(std::string_view word) {
  return MonthNumber(word) != 0;
}
