#pragma once
// What the user answered, once and for all, about logging in without encryption to a server that does
// not offer it: per host and port, in a file of the user's configuration folder beside the trusted
// certificates.

#include <optional>

#include <QString>

#include "Dialogs.h"

class TClearTextServers {
 public:
  explicit TClearTextServers(QString fileName);

  // The answer remembered for this server; none when the user is to be asked (also for a value the
  // file holds that is no answer).
  std::optional<TClearTextAnswer> AnswerFor(const QString& host, int port) const;
  // False when the file could not be written.
  bool Remember(const QString& host, int port, TClearTextAnswer answer) const;

  const QString& FileName() const { return fileName_; }

 private:
  QString fileName_;
};
