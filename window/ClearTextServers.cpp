/*
 * Stores each answer as a word under one key in the server's profile section and turns it back on
 * reading; the object itself keeps only the file name.
 */
#include "ClearTextServers.h"

#include <QDir>
#include <QFileInfo>

#include "ProfileFile.h"
#include "TrustedCertificates.h"

namespace {

const QString kKey = QStringLiteral("Answer");
const QString kConnect = QStringLiteral("connect");
const QString kCancel = QStringLiteral("cancel");

}  // namespace

TClearTextServers::TClearTextServers(QString fileName) : fileName_(std::move(fileName)) {}

std::optional<TClearTextAnswer> TClearTextServers::AnswerFor(const QString& host, int port) const {
  // Trimmed here and compared without case below, so " CONNECT " still reads as Connect.
  const QString value =
      ReadProfileString(fileName_, TTrustedCertificates::ServerSection(host, port), kKey).trimmed();
  if (value.compare(kConnect, Qt::CaseInsensitive) == 0) {
    return TClearTextAnswer::Connect;
  }
  if (value.compare(kCancel, Qt::CaseInsensitive) == 0) {
    return TClearTextAnswer::Cancel;
  }
  return std::nullopt;
}

bool TClearTextServers::Remember(const QString& host, int port, TClearTextAnswer answer) const {
  // Creates missing parent folders too, and does nothing where the folder already exists.
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  // Section and key must match those AnswerFor reads, or the answer is not found again.
  return WriteProfileString(fileName_, TTrustedCertificates::ServerSection(host, port), kKey,
                            answer == TClearTextAnswer::Connect ? kConnect : kCancel);
}
