#pragma once
// Conversions the window's commands rely on: text to integer with the toolkit's accepted forms, a
// speed with the user's decimal separator, and the file-name part of a path.

#include <QString>

#include "IdException.h"

// Leading spaces, an optional sign, then decimal digits or hexadecimal digits after "$" or "0x";
// nothing else, trailing spaces included. Anything else, or a value outside 32 bits, fails with
// EConvertError: "'%s' is not a valid integer value".
int StrToInt(const QString& text);

// The number with two decimals and the user's decimal separator, without digit grouping: "1234,56"
// in a Russian locale, "1234.56" in an English one.
QString FormatTwoDecimals(double value);

// What follows the last "/" of a path (the whole path when it holds none).
QString ExtractFileName(const QString& path);
