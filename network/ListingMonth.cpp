#include "ListingMonth.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace {

// Lower case, as the words are compared after folding.
constexpr std::u32string_view kMonthNames[] = {
    // English.
    U"jan", U"feb", U"mar", U"apr", U"may", U"jun", U"jul", U"aug", U"sep", U"sept", U"oct", U"nov", U"dec",
    U"january", U"february", U"march", U"april", U"june", U"july", U"august", U"september", U"october",
    U"november", U"december",
    // German, where it differs from English.
    U"mär", U"mrz", U"mai", U"okt", U"dez", U"januar", U"februar", U"märz", U"juni", U"juli", U"oktober",
    U"dezember",
    // Russian: the abbreviations of ls and of newer locales, and the full names in both cases a date uses.
    U"янв", U"фев", U"февр", U"мар", U"апр", U"май", U"мая", U"июн", U"июл", U"авг", U"сен", U"сент", U"окт",
    U"ноя", U"нояб", U"дек", U"январь", U"января", U"февраль", U"февраля", U"март", U"марта", U"апрель",
    U"апреля", U"июнь", U"июня", U"июль", U"июля", U"август", U"августа", U"сентябрь", U"сентября",
    U"октябрь", U"октября", U"ноябрь", U"ноября", U"декабрь", U"декабря"};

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

bool IsKnownMonth(std::u32string text) {
  std::transform(text.begin(), text.end(), text.begin(), ToLower);
  return std::find(std::begin(kMonthNames), std::end(kMonthNames), text) != std::end(kMonthNames);
}

}  // namespace

bool IsMonthName(std::string_view word) {
  if (!word.empty() && (word.back() == '.' || word.back() == ',')) {
    word.remove_suffix(1);
  }
  if (word.empty() || word.size() > kLongestMonthBytes) {
    return false;
  }
  constexpr std::array decoders = {DecodeUtf8, DecodeCp1251, DecodeKoi8R, DecodeLatin1};
  return std::any_of(decoders.begin(), decoders.end(), [word](const auto decode) {
    const TDecoded text = decode(word);
    return text && IsKnownMonth(*text);
  });
}
