#pragma once
// Server certificates the user chose to trust from now on, by their SHA-256 fingerprint, remembered per
// host and port in a file of the user's configuration folder (never beside a password).

#include <QString>

class TTrustedCertificates {
 public:
  // The file in the user's configuration folder: ~/.config/Quorvel/trusted-certificates.ini.
  TTrustedCertificates();
  explicit TTrustedCertificates(QString fileName);

  // The fingerprint trusted for this server, or empty (also for a value that is no fingerprint).
  QString PinFor(const QString& host, int port) const;
  // False when the file could not be written.
  bool Remember(const QString& host, int port, const QString& fingerprint) const;

  const QString& FileName() const { return fileName_; }
  // The section of a server in this file and in the others beside it: "host|port", the host in lower
  // case. A host name holds no "]", and an IPv6 address is written without brackets.
  static QString ServerSection(const QString& host, int port);

 private:
  QString fileName_;
};
