#include "PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTimer>

namespace {

const QString kService = QStringLiteral("Quorvel");
const QString kPasswordKey = QStringLiteral("Password");
const QString kHistoryKey = QStringLiteral("Password history");

}  // namespace

struct TPasswordStore::TJobResult {
  bool Finished = false;
  QKeychain::Error Error = QKeychain::OtherError;
  QString Text;
};

TPasswordStore::TPasswordStore(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

TPasswordStore::TJobResult TPasswordStore::Run(QKeychain::Job* job) {
  TJobResult result;
  if (unanswered_) {
    job->deleteLater();
    return result;
  }
  // A job that outlives the wait finishes on its own later and then deletes itself; deleting it
  // earlier would pull it from under the store's pending reply.
  job->setAutoDelete(true);
  QEventLoop loop;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&result, &loop](QKeychain::Job* finished) {
    result.Finished = true;
    result.Error = finished->error();
    if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(finished)) {
      result.Text = read->textData();
    }
    loop.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(timeLimit_);
  job->start();
  if (!result.Finished) {
    // The user's clicks wait until the store has answered: a command must not run half-way through
    // restoring or saving the settings.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (!result.Finished) {
    unanswered_ = job;
  }
  return result;
}

TPasswordStore::TReadResult TPasswordStore::Read(const QString& key) {
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setKey(key);
  const TJobResult result = Run(job);
  TReadResult read;
  read.Answered =
      result.Finished && (result.Error == QKeychain::NoError || result.Error == QKeychain::EntryNotFound);
  read.Found = read.Answered && result.Error == QKeychain::NoError;
  if (read.Found) {
    read.Text = result.Text;
  }
  return read;
}

bool TPasswordStore::Write(const QString& key, const QString& text) {
  auto* job = new QKeychain::WritePasswordJob(kService);
  job->setKey(key);
  job->setTextData(text);
  const TJobResult result = Run(job);
  return result.Finished && result.Error == QKeychain::NoError;
}

TPasswordStore::TReadResult TPasswordStore::ReadPassword() {
  return Read(kPasswordKey);
}

TPasswordStore::THistoryResult TPasswordStore::ReadPasswordHistory() {
  const TReadResult read = Read(kHistoryKey);
  THistoryResult history{read.Answered, read.Found, {}};
  // The history is kept as a JSON array of strings, which holds any item, line breaks included.
  for (const QJsonValue& item : QJsonDocument::fromJson(read.Text.toUtf8()).array()) {
    history.Items.append(item.toString());
  }
  return history;
}

bool TPasswordStore::WritePassword(const QString& password) {
  return Write(kPasswordKey, password);
}

bool TPasswordStore::WritePasswordHistory(const QStringList& history) {
  const QByteArray text = QJsonDocument(QJsonArray::fromStringList(history)).toJson(QJsonDocument::Compact);
  return Write(kHistoryKey, QString::fromUtf8(text));
}
