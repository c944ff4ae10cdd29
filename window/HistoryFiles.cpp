/*
 * Reads and writes lists of strings as text files through POSIX calls, so that errno gives the
 * reason for a failure. Loading collects the whole file before decoding and splitting it; saving
 * encodes the whole list before it opens the file. Failures of open, read, write and the final
 * close leave as EHistoryFileError, while the descriptor's owner closes it on the way out.
 */
#include "HistoryFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

[[noreturn]] void RaiseFileError(const char* format, const QString& fileName, int error) {
  // Both values go in through one arg call, so a "%2" inside the file name is not taken for the
  // place of the reason.
  const QString message =
      QString::fromLatin1(format).arg(QFileInfo(fileName).absoluteFilePath(), qt_error_string(error));
  throw EHistoryFileError(message.toUtf8().toStdString());
}

class TFileDescriptor {
 public:
  explicit TFileDescriptor(int descriptor) : descriptor_(descriptor) {}
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  ~TFileDescriptor() {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
    }
  }
  int Get() const { return descriptor_; }
  // Closes now, so that a failing close (a full disk on some file systems) can be reported.
  int Close() {
    const int result = ::close(descriptor_);
    // Cleared even when close failed, so the destructor does not close the same number a second
    // time.
    descriptor_ = -1;
    return result;
  }

 private:
  int descriptor_;
};

// CR LF, a lone CR and a lone LF each end a line. "a\r\n\r\nb" gives "a", "" and "b"; a line end
// at the very end of the text adds no empty item after it.
QStringList SplitLines(const QString& text) {
  QStringList items;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != u'\r' && c != u'\n') {
      continue;
    }
    items.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
    }
    start = i + 1;
  }
  if (start < text.size()) {
    items.append(text.mid(start));
  }
  return items;
}

}  // namespace

QStringList LoadItemList(const QString& fileName) {
  const char* format = "Cannot open file \"%1\". %2";
  TFileDescriptor file(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) {
      return {};
    }
    RaiseFileError(format, fileName, errno);
  }
  QByteArray content;
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(file.Get(), block, sizeof block);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      RaiseFileError(format, fileName, errno);
    }
    if (count == 0) {
      break;
    }
    content.append(block, count);
  }
  return SplitLines(QString::fromLocal8Bit(content));
}

void SaveItemList(const QString& fileName, const QStringList& items) {
  const char* format = "Cannot create file \"%1\". %2";
  QByteArray content;
  for (const QString& item : items) {
    content.append(item.toLocal8Bit());
    content.append("\r\n");
  }
  TFileDescriptor file(
      ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    RaiseFileError(format, fileName, errno);
  }
  qsizetype written = 0;
  // One write may take fewer bytes than asked for, so the loop goes on from the first byte not yet
  // written.
  while (written < content.size()) {
    const ssize_t count = ::write(file.Get(), content.constData() + written, content.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      RaiseFileError(format, fileName, errno);
    }
    written += count;
  }
  if (file.Close() != 0) {
    RaiseFileError(format, fileName, errno);
  }
}

void CreateHistoryFolder(const QString& folder) {
  QDir().mkpath(folder);
}
