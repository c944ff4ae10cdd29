#pragma once
// Text from an FTP server as the window shows it. A server sends names as bytes in whatever encoding
// its files were named in: UTF-8 on current systems, the legacy Russian code pages (cp1251 on Windows
// and many hosting servers, KOI8-R on older Unix ones) elsewhere. The window shows such bytes readable
// but never sends the text back: commands always carry the bytes the server gave.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

enum class TServerCodePage { Windows1251, Koi8R };

// The bytes as text: UTF-8 where they are valid UTF-8, otherwise read in the code page.
QString ServerText(std::string_view bytes, TServerCodePage codePage);

// The code page of the lines that are not UTF-8, judged over all of them together (one name alone is
// often too short to tell): KOI8-R where reading them so gives more lower-case Cyrillic letters than
// cp1251 does, since names are mostly written in lower case; cp1251 where cp1251 gives more or as many;
// the fallback where no line holds a Cyrillic letter in either reading.
TServerCodePage GuessServerCodePage(std::span<const std::string_view> lines, TServerCodePage fallback);
TServerCodePage GuessServerCodePage(const std::vector<std::string>& lines, TServerCodePage fallback);
