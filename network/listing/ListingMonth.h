#pragma once
// Month names as listings print them: English, German and Russian, abbreviated or in full, in any letter
// case, with or without one trailing "." or ",". Servers running in a Russian locale send their names in
// UTF-8, cp1251 or KOI8-R, German ones in UTF-8 or Latin-1; the word is tried in each of these.

#include <string_view>

bool IsMonthName(std::string_view word);
// The month's number, 1 to 12; 0 when the word names no month.
int MonthNumber(std::string_view word);
