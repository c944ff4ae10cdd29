/*
 * Parses integers by hand and leaves number formatting to QLocale. StrToInt passes over leading
 * spaces, sign and base prefix in turn, then adds up digits read by DigitValue. Each rejection
 * goes through RaiseNotAnInteger, so a caller gets a whole number or an exception.
 */
#include "Conversions.h"

#include <cstdint>
#include <limits>

#include <QLocale>

namespace {

[[noreturn]] void RaiseNotAnInteger(const QString& text) {
  throw EConvertError(text.toLocal8Bit().toStdString());
}

int DigitValue(QChar c, int base) {
  const char16_t u = c.unicode();
  int value = -1;
  if (u >= u'0' && u <= u'9') {
    value = u - u'0';
  } else if (u >= u'a' && u <= u'f') {
    value = u - u'a' + 10;
  } else if (u >= u'A' && u <= u'F') {
    value = u - u'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

int StrToInt(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] == u' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) {
    RaiseNotAnInteger(text);
  }
  // The negative side reaches one further: "-2147483648" passes while "2147483648" fails. Checking
  // after each digit keeps value far inside 64 bits, however long the text is.
  const int64_t limit =
      negative ? -int64_t{std::numeric_limits<int>::min()} : std::numeric_limits<int>::max();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) {
      RaiseNotAnInteger(text);
    }
    value = value * base + digit;
    if (value > limit) {
      RaiseNotAnInteger(text);
    }
  }
  return static_cast<int>(negative ? -value : value);
}

QString FormatTwoDecimals(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2);
}

// Without a slash lastIndexOf gives -1, so mid starts at 0; a path ending in a slash gives an
// empty name.
QString ExtractFileName(const QString& path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}
