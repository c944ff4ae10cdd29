#include "ProfileFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringView>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The caller of a profile function reads into a buffer of 2048 characters, the last one its terminator.
constexpr qsizetype kMaxValueLength = 2047;

// The file's lines, each with its own line end (the last one may have none), so that lines left alone
// are written back exactly as they were, whatever their line ends.
using TLines = QList<QByteArray>;

std::optional<TLines> ReadLines(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  const QByteArray content = file.readAll();
  TLines lines;
  qsizetype start = 0;
  while (start < content.size()) {
    const qsizetype lineFeed = content.indexOf('\n', start);
    const qsizetype end = lineFeed < 0 ? content.size() : lineFeed + 1;
    lines.append(content.mid(start, end - start));
    start = end;
  }
  return lines;
}

QString TrimmedText(const QByteArray& line) {
  return QString::fromLocal8Bit(line).trimmed();
}

std::optional<QString> SectionName(const QString& text) {
  if (!text.startsWith(u'[')) {
    return std::nullopt;
  }
  const qsizetype close = text.indexOf(u']');
  return text.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

struct TKeyLine {
  QString Key;
  QString Value;
};

std::optional<TKeyLine> KeyLine(const QString& text) {
  const qsizetype equals = text.indexOf(u'=');
  if (equals < 0) {
    return std::nullopt;
  }
  return TKeyLine{text.left(equals).trimmed(), text.mid(equals + 1).trimmed()};
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key stands: the line of its section's header (-1 when the section is absent), the index after
// the section's last line, and the key's line (-1 when absent). Only the first section of a name counts,
// and in it the first line of the key.
struct TKeyPosition {
  qsizetype Section = -1;
  qsizetype SectionEnd = -1;
  qsizetype Key = -1;
  QString Value;
};

TKeyPosition FindKey(const TLines& lines, const QString& section, const QString& key) {
  TKeyPosition position;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString text = TrimmedText(lines[i]);
    if (const auto name = SectionName(text)) {
      if (position.Section >= 0) {
        position.SectionEnd = i;
        return position;
      }
      if (SameName(*name, section)) {
        position.Section = i;
      }
      continue;
    }
    if (position.Section < 0 || position.Key >= 0) {
      continue;
    }
    if (const auto keyLine = KeyLine(text); keyLine && SameName(keyLine->Key, key)) {
      position.Key = i;
      position.Value = keyLine->Value;
    }
  }
  if (position.Section >= 0) {
    position.SectionEnd = lines.size();
  }
  return position;
}

// New lines end like the file's first line, or with LF in a file that has none yet.
QByteArray LineEnd(const TLines& lines) {
  if (!lines.isEmpty() && lines.first().endsWith("\r\n")) {
    return "\r\n";
  }
  return "\n";
}

void InsertLine(TLines& lines, qsizetype index, const QByteArray& text, const QByteArray& lineEnd) {
  if (index > 0 && !lines[index - 1].endsWith('\n')) {
    lines[index - 1].append(lineEnd);
  }
  lines.insert(index, text + lineEnd);
}

bool IsAsciiDigit(QChar c, int base) {
  const char16_t code = c.unicode();
  if (code >= u'0' && code <= u'9') {
    return true;
  }
  return base == 16 && ((code >= u'a' && code <= u'f') || (code >= u'A' && code <= u'F'));
}

std::optional<int> ParseInteger(const QString& text) {
  int base = 10;
  QStringView number(text);
  QStringView digits = number;
  if (number.startsWith(u"0x", Qt::CaseInsensitive)) {
    base = 16;
    number = number.mid(2);
    digits = number;
  } else if (number.startsWith(u'-') || number.startsWith(u'+')) {
    digits = number.mid(1);
  }
  if (digits.isEmpty() ||
      !std::all_of(digits.begin(), digits.end(), [base](QChar c) { return IsAsciiDigit(c, base); })) {
    return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = number.toLongLong(&ok, base);
  if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

bool WriteLines(const QString& fileName, const TLines& lines) {
  QSaveFile file(fileName);
  // A settings file in a folder we may not create files in is still written in place.
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) {
    return false;
  }
  for (const QByteArray& line : lines) {
    file.write(line);
  }
  return file.commit();
}

}  // namespace

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& defaultValue) {
  const auto lines = ReadLines(fileName);
  QString value = defaultValue;
  if (lines) {
    if (const TKeyPosition position = FindKey(*lines, section, key); position.Key >= 0) {
      value = position.Value;
    }
  }
  if (value.size() > kMaxValueLength) {
    value.truncate(kMaxValueLength);
    // Never hand back half of a surrogate pair.
    if (value.back().isHighSurrogate()) {
      value.chop(1);
    }
  }
  return value;
}

int ReadProfileInt(const QString& fileName, const QString& section, const QString& key, int defaultValue) {
  const auto lines = ReadLines(fileName);
  if (!lines) {
    return defaultValue;
  }
  const TKeyPosition position = FindKey(*lines, section, key);
  if (position.Key < 0) {
    return defaultValue;
  }
  return ParseInteger(position.Value).value_or(defaultValue);
}

bool WriteProfileString(const QString& fileName, const QString& section, const QString& key,
                        const QString& value) {
  auto lines = ReadLines(fileName);
  if (!lines) {
    // A file that exists but cannot be read is left alone rather than replaced by this one key.
    if (QFile::exists(fileName)) {
      return false;
    }
    lines.emplace();
  }
  const QByteArray lineEnd = LineEnd(*lines);
  const QByteArray keyLine = (key + u'=' + value).toLocal8Bit();
  const TKeyPosition position = FindKey(*lines, section, key);
  if (position.Key >= 0) {
    QByteArray& line = (*lines)[position.Key];
    const QByteArray ownEnd = line.endsWith("\r\n") ? "\r\n" : line.endsWith('\n') ? "\n" : "";
    line = keyLine + ownEnd;
  } else if (position.Section >= 0) {
    // After the section's last non-blank line, so that blank lines before the next section stay there.
    qsizetype index = position.SectionEnd;
    while (index > position.Section + 1 && TrimmedText((*lines)[index - 1]).isEmpty()) {
      --index;
    }
    InsertLine(*lines, index, keyLine, lineEnd);
  } else {
    InsertLine(*lines, lines->size(), (u'[' + section + u']').toLocal8Bit(), lineEnd);
    InsertLine(*lines, lines->size(), keyLine, lineEnd);
  }

  return WriteLines(fileName, *lines);
}

bool DeleteProfileKey(const QString& fileName, const QString& section, const QString& key) {
  auto lines = ReadLines(fileName);
  if (!lines) {
    return !QFile::exists(fileName);
  }
  bool removed = false;
  // Every line of the key in the section: none may keep an old value for a later read to find.
  for (TKeyPosition position = FindKey(*lines, section, key); position.Key >= 0;
       position = FindKey(*lines, section, key)) {
    lines->removeAt(position.Key);
    removed = true;
  }
  return !removed || WriteLines(fileName, *lines);
}
