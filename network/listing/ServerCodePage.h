#pragma once
// The text of a server's bytes. A server sends names as bytes in whatever encoding its files were named
// in: UTF-8 on current systems, the legacy Russian code pages (cp1251 on Windows and many hosting
// servers, KOI8-R on older Unix ones) elsewhere. The text is for showing only: commands always carry the
// bytes the server gave, so nothing here is ever encoded back.

#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class TServerCodePage { Windows1251, Koi8R };

// Well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view bytes);

// The bytes as UTF-8 text: unchanged where they are valid UTF-8, otherwise each byte read in the code
// page (a byte the page leaves unassigned gives U+FFFD), so that every byte shows as one character.
std::string ServerTextUtf8(std::string_view bytes, TServerCodePage codePage);

// The code page of the lines that are not UTF-8, judged over all of them together (one name alone is
// often too short to tell): KOI8-R where reading them so gives more lower-case Cyrillic letters than
// cp1251 does, since names are mostly written in lower case; cp1251 where cp1251 gives more or as many;
// the fallback where no line holds a Cyrillic letter in either reading.
TServerCodePage GuessServerCodePage(std::span<const std::string_view> lines, TServerCodePage fallback);
TServerCodePage GuessServerCodePage(const std::vector<std::string>& lines, TServerCodePage fallback);
