// The help file as a reader gets it: well-formed RTF in plain ASCII whose escaped Russian text decodes
// back, and that tells what the window offers, its menu keys included.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The Cyrillic letters of code page 1251; anything else in it shows as a replacement character.
char32_t FromCp1251(unsigned byte) {
  if (byte >= 0xC0) {
    return 0x410 + (byte - 0xC0);
  }
  if (byte == 0xA8 || byte == 0xB8) {
    return byte == 0xA8 ? 0x401 : 0x451;
  }
  return byte < 0x80 ? byte : 0xFFFD;
}

struct Decoded {
  std::string text;  // UTF-8; \par as a line end, \tab as a tab
  bool wellFormed = true;
};

// Enough of RTF for this file: groups, escaped symbols, \uN with its one-character fallback (\uc1),
// \'xx in code page 1251, and the paragraph, tab and bullet words; every other control word is dropped.
Decoded DecodeRtf(const std::string& rtf) {
  Decoded decoded;
  int depth = 0;
  size_t i = 0;
  auto hexByte = [&rtf](size_t at) {
    return static_cast<unsigned>(std::stoul(rtf.substr(at, 2), nullptr, 16));
  };
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{' || c == '}') {
      depth += c == '{' ? 1 : -1;
      // The document is one group: nothing may close it early or stand outside it.
      if (depth < 0 || (depth == 0 && rtf.find_first_not_of("\r\n", i + 1) != std::string::npos)) {
        decoded.wellFormed = false;
      }
      ++i;
    } else if (c == '\r' || c == '\n') {
      ++i;
    } else if (c != '\\') {
      decoded.text += c;
      ++i;
    } else if (i + 1 < rtf.size() && (rtf[i + 1] == '\\' || rtf[i + 1] == '{' || rtf[i + 1] == '}')) {
      decoded.text += rtf[i + 1];
      i += 2;
    } else if (rtf.compare(i, 2, "\\'") == 0) {
      AppendUtf8(decoded.text, FromCp1251(hexByte(i + 2)));
      i += 4;
    } else {
      size_t end = i + 1;
      while (end < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[end]))) {
        ++end;
      }
      const std::string word = rtf.substr(i + 1, end - i - 1);
      size_t numberEnd = end;
      if (numberEnd < rtf.size() && rtf[numberEnd] == '-') {
        ++numberEnd;
      }
      while (numberEnd < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[numberEnd]))) {
        ++numberEnd;
      }
      const std::string number = rtf.substr(end, numberEnd - end);
      i = numberEnd < rtf.size() && rtf[numberEnd] == ' ' ? numberEnd + 1 : numberEnd;
      if (word.empty()) {
        ++i;  // a control symbol such as \~ or \-
      } else if (word == "u") {
        const long code = std::stol(number);
        AppendUtf8(decoded.text, static_cast<char32_t>(code < 0 ? code + 65536 : code));
        i += rtf.compare(i, 2, "\\'") == 0 ? 4 : 1;
      } else if (word == "par" || word == "line") {
        decoded.text += '\n';
      } else if (word == "tab") {
        decoded.text += '\t';
      } else if (word == "bullet") {
        decoded.text += "•";
      }
    }
  }
  if (depth != 0) {
    decoded.wellFormed = false;
  }
  return decoded;
}

class HelpFileTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream file(std::filesystem::path(QUORVEL_BUILD_DIR) / "app/Help.rtf", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    rtf_ = bytes.str();
    decoded_ = DecodeRtf(rtf_);
  }

  static std::string rtf_;
  static Decoded decoded_;
};

std::string HelpFileTest::rtf_;
Decoded HelpFileTest::decoded_;

TEST_F(HelpFileTest, IsWellFormedAsciiRtf) {
  ASSERT_FALSE(rtf_.empty()) << "no Help.rtf beside the program in the build tree";
  EXPECT_TRUE(rtf_.starts_with("{\\rtf1\\ansi\\ansicpg1251"));
  EXPECT_TRUE(decoded_.wellFormed);
  // Every non-ASCII character is escaped, so no reader has to guess the file's encoding.
  for (unsigned char byte : rtf_) {
    ASSERT_LT(byte, 0x80);
  }
}

TEST_F(HelpFileTest, ExplainsTheWindowAndWhereItKeepsItsSettings) {
  const char* facts[] = {
      "Quorvel 4.0",
      "«Показывать файлы»",
      "«Использовать прокси-сервер»",
      "пассивный режим",
      "Очередь закачки",
      "quorvel.INI рядом с программой",
      "~/.config/Quorvel/quorvel.INI",
      "в папке «Данные» в текущем каталоге",
      "Secret Service",
      "никогда не записываются в файл",
      "трей",
  };
  for (const char* fact : facts) {
    EXPECT_NE(decoded_.text.find(fact), std::string::npos) << fact;
  }
}

TEST_F(HelpFileTest, ListsEveryMenuItemWithItsKey) {
  const char* items[][2] = {
      {"Новый", "Ctrl+N"},
      {"Подключиться", "Ctrl+E"},
      {"Загрузить на сервер", "Ctrl+U"},
      {"Загрузить с сервера", "Ctrl+D"},
      {"Назад", "Ctrl+B"},
      {"Удалить", "Del"},
      {"Отменить", "Ctrl+Z"},
      {"Создать директорию", "Ctrl+J"},
      {"Выбрать файлы", "Ctrl+S"},
      {"Удалить список файлов", "Ctrl+L"},
      {"Цвет", "Ctrl+M"},
      {"Помощь", "F1"},
      {"О программе", "Ctrl+A"},
      {"Выйти", "Esc"},
  };
  for (const auto& [caption, key] : items) {
    const std::string row = std::string("\n") + caption + "\t" + key + "\t";
    EXPECT_NE(decoded_.text.find(row), std::string::npos) << caption;
  }
}

}  // namespace
