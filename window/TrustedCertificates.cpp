#include "TrustedCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "ProfileFile.h"

namespace {

// One section per server; a host name holds no "]", and an IPv6 literal keeps its colons.
QString Section(const QString& host, int port) {
  return host.toLower() + u'|' + QString::number(port);
}

const QString kKey = QStringLiteral("SHA-256");

}  // namespace

TTrustedCertificates::TTrustedCertificates()
    : TTrustedCertificates(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Quorvel/trusted-certificates.ini")) {}

TTrustedCertificates::TTrustedCertificates(QString fileName) : fileName_(std::move(fileName)) {}

QString TTrustedCertificates::PinFor(const QString& host, int port) const {
  return ReadProfileString(fileName_, Section(host, port), kKey, QString());
}

bool TTrustedCertificates::Remember(const QString& host, int port, const QString& fingerprint) const {
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  return WriteProfileString(fileName_, Section(host, port), kKey, fingerprint);
}
