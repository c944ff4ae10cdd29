#pragma once
// The current password and the password history in the desktop's secret store (service "Quorvel",
// one entry each). Each call waits for the store inside a local event loop, at most a time limit, so
// that a missing, locked or silent store never keeps the window from starting or closing.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>

namespace QKeychain {
class Job;
}

class TPasswordStore {
 public:
  // Answered is false when the store could not be reached, refused access or did not answer in time;
  // Found is false when it answered that it holds no such entry.
  struct TReadResult {
    bool Answered = false;
    bool Found = false;
    QString Text;
  };
  struct THistoryResult {
    bool Answered = false;
    bool Found = false;
    QStringList Items;
  };

  explicit TPasswordStore(std::chrono::milliseconds timeLimit = std::chrono::seconds(5));

  TReadResult ReadPassword();
  THistoryResult ReadPasswordHistory();
  // True when the store took the value.
  bool WritePassword(const QString& password);
  bool WritePasswordHistory(const QStringList& history);

 private:
  struct TJobResult;
  TJobResult Run(QKeychain::Job* job);
  TReadResult Read(const QString& key);
  bool Write(const QString& key, const QString& text);

  std::chrono::milliseconds timeLimit_;
  // The store runs its jobs one after another, so while a job that outlived its wait is still pending
  // every later one would wait behind it: until it ends, the store is not asked again.
  QPointer<QKeychain::Job> unanswered_;
};
