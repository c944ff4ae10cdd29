/*
 * Turns text of uncertain encoding into UTF-8. GuessServerCodePage weighs a whole set of lines and
 * gives the kind of answer ServerTextUtf8 needs to read a single text. Both ask IsValidUtf8 first,
 * the one to pass over valid lines and the other to return them unchanged, so the code page
 * matters only for the rest. The tables cover the upper 128 bytes and are indexed by the byte less
 * 0x80; the lower 128 are ASCII in both pages.
 */
#include "ServerCodePage.h"

#include <array>

namespace {

using THighHalf = std::array<char16_t, 128>;

// The characters of the bytes 0x80 to 0xFF; 0x98 is unassigned in cp1251.
constexpr THighHalf kWindows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr THighHalf kKoi8R = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584,
    0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265,
    0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555,
    0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E, 0x255F, 0x2560, 0x2561, 0x0401,
    0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C,
    0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437,
    0x0448, 0x044D, 0x0449, 0x0447, 0x044A, 0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413,
    0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422,
    0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

const THighHalf& HighHalfOf(TServerCodePage codePage) {
  // Whatever is not Koi8R is read as cp1251, so a new code page needs its own branch here.
  return codePage == TServerCodePage::Koi8R ? kKoi8R : kWindows1251;
}

unsigned char Byte(char c) {
  // char may be signed: without the cast 0xE4 would compare below 0x80 and index the tables with a
  // negative number.
  return static_cast<unsigned char>(c);
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence that starts at bytes[at], 0 where none does. The range of the
// second byte is what keeps out overlong forms (after E0 and F0), surrogates (after ED) and code points
// above U+10FFFF (after F4); C0, C1 and F5 to FF never start one.
size_t Utf8SequenceLength(std::string_view bytes, size_t at) {
  const unsigned char lead = Byte(bytes[at]);
  if (lead < 0x80) {
    return 1;
  }
  size_t length = 0;
  unsigned char lowest = 0x80;
  unsigned char highest = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = lead == 0xE0 ? 0xA0 : lowest;
    highest = lead == 0xED ? 0x9F : highest;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = lead == 0xF0 ? 0x90 : lowest;
    highest = lead == 0xF4 ? 0x8F : highest;
  } else {
    return 0;
  }
  // The bytes left, the lead included, must hold the whole sequence; this keeps the reads below
  // inside the text.
  if (bytes.size() - at < length) {
    return 0;
  }
  const unsigned char second = Byte(bytes[at + 1]);
  if (second < lowest || second > highest) {
    return 0;
  }
  // Only the second byte has a narrowed range; the third and fourth may be any continuation byte.
  // E2 82 AC passes with length 3, while ED A0 80 has already failed at A0.
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(Byte(bytes[at + i]))) {
      return 0;
    }
  }
  return length;
}

// The code pages' characters all lie in the Basic Multilingual Plane and above U+007F.
void AppendUtf8(std::string& text, char16_t character) {
  // Two bytes carry 11 bits, three carry 16: U+0430 gives D0 B0, U+20AC gives E2 82 AC.
  if (character < 0x800) {
    text += static_cast<char>(0xC0 | (character >> 6));
  } else {
    text += static_cast<char>(0xE0 | (character >> 12));
    text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  }
  text += static_cast<char>(0x80 | (character & 0x3F));
}

bool IsLowerCaseCyrillic(char16_t character) {
  // The letter U+0451 lies outside the run from U+0430 to U+044F, so it needs its own test.
  return (character >= u'а' && character <= u'я') || character == u'ё';
}

// The score that GuessServerCodePage compares. cp1251 has its lower-case letters at 0xE0 to 0xFF,
// where KOI8-R has capitals, and KOI8-R has them at 0xC0 to 0xDF, where cp1251 has capitals. The
// bytes E4 EE EC therefore count 3 in cp1251 and 0 in KOI8-R.
int LowerCaseCyrillicLetters(std::string_view bytes, const THighHalf& highHalf) {
  int count = 0;
  for (const char byte : bytes) {
    const unsigned char code = Byte(byte);
    if (code >= 0x80 && IsLowerCaseCyrillic(highHalf[code - 0x80])) {
      ++count;
    }
  }
  return count;
}

}  // namespace

// Empty text and plain ASCII count as valid.
bool IsValidUtf8(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = Utf8SequenceLength(bytes, at);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

std::string ServerTextUtf8(std::string_view bytes, TServerCodePage codePage) {
  // The choice is made for the whole text: one malformed byte sends all of it through the code
  // page, well-formed sequences included.
  if (IsValidUtf8(bytes)) {
    return std::string(bytes);
  }
  const THighHalf& highHalf = HighHalfOf(codePage);
  std::string text;
  // A Cyrillic letter takes two bytes in UTF-8.
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const unsigned char code = Byte(byte);
    if (code < 0x80) {
      text += byte;
    } else {
      AppendUtf8(text, highHalf[code - 0x80]);
    }
  }
  return text;
}

TServerCodePage GuessServerCodePage(const std::vector<std::string>& lines, TServerCodePage fallback) {
  // The views borrow from lines, which outlives the call below.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return GuessServerCodePage(views, fallback);
}

TServerCodePage GuessServerCodePage(std::span<const std::string_view> lines, TServerCodePage fallback) {
  int windows1251 = 0;
  int koi8r = 0;
  for (const std::string_view line : lines) {
    if (IsValidUtf8(line)) {
      // Cyrillic in UTF-8 is full of the lead bytes D0 and D1, which KOI8-R reads as lower-case
      // letters; counting such lines would tilt the result.
      continue;
    }
    windows1251 += LowerCaseCyrillicLetters(line, kWindows1251);
    koi8r += LowerCaseCyrillicLetters(line, kKoi8R);
  }
  if (windows1251 == 0 && koi8r == 0) {
    return fallback;
  }
  return koi8r > windows1251 ? TServerCodePage::Koi8R : TServerCodePage::Windows1251;
}
