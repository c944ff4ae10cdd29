/*
 * Keeps one certificate fingerprint per server in a profile file. Remember and PinFor both build
 * the section name with ServerSection, so a pin is found again however the host's letters were
 * cased.
 */
#include "TrustedCertificates.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "IdTLSContext.h"
#include "ProfileFile.h"

namespace {

const QString kKey = QStringLiteral("SHA-256");

}  // namespace

TTrustedCertificates::TTrustedCertificates()
    : TTrustedCertificates(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Quorvel/trusted-certificates.ini")) {}

TTrustedCertificates::TTrustedCertificates(QString fileName) : fileName_(std::move(fileName)) {}

QString TTrustedCertificates::ServerSection(const QString& host, int port) {
  // "Example.org" with port 21 gives "example.org|21"; with the port in the name, two servers on
  // one host keep separate pins.
  return host.toLower() + u'|' + QString::number(port);
}

QString TTrustedCertificates::PinFor(const QString& host, int port) const {
  const QString pin = ReadProfileString(fileName_, ServerSection(host, port), kKey, QString());
  // A value spoilt by hand would fail every connect to the server: the user is asked again instead.
  return TIdTLSContext::NormalizeFingerprint(pin.toStdString()) ? pin : QString();
}

bool TTrustedCertificates::Remember(const QString& host, int port, const QString& fingerprint) const {
  QDir().mkpath(QFileInfo(fileName_).absolutePath());
  return WriteProfileString(fileName_, ServerSection(host, port), kKey, fingerprint);
}
