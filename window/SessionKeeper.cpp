#include "SessionKeeper.h"

#include <algorithm>
#include <climits>

#include "IdFTP.h"
#include "IdSFTP.h"
#include "TamselIniFile.h"

namespace {

// The limit is kept in milliseconds by the clients: more seconds than this would not fit.
constexpr int kLongestStallLimitSeconds = INT_MAX / 1000;

// What follows the last "/" of a name the transfer was given: a batch names its files by their paths.
std::string FileNameOf(const std::string& remoteName) {
  const size_t slash = remoteName.find_last_of('/');
  return slash == std::string::npos ? remoteName : remoteName.substr(slash + 1);
}

}  // namespace

TSessionKeeper::TSessionKeeper(TIdFTP& ftp, TIdFileSession& ftpSession, TIdSFTP& sftp, TView view)
    : ftpClient_(ftp), sftpClient_(sftp), ftp_(ftpSession), sftp_(sftp), view_(std::move(view)) {
  for (TResilientSession* session : {&ftp_, &sftp_}) {
    session->OnReconnecting = [this](const std::exception_ptr&) { Reconnecting(); };
    session->OnRetrying = [this](int attempt, int attempts, const std::string& remoteName,
                                 const std::exception_ptr&) { Retrying(attempt, attempts, remoteName); };
  }
}

void TSessionKeeper::SetRetryDelayMs(int milliseconds) {
  ftp_.RetryDelayMs = milliseconds;
  sftp_.RetryDelayMs = milliseconds;
}

int TSessionKeeper::StallLimitSeconds(const TTamselIniFile& ini) {
  bool isNumber = false;
  const int seconds =
      ini.ReadSetting(QStringLiteral("SETTINGS"), QStringLiteral("Timeout")).trimmed().toInt(&isNumber);
  // A value that cannot be read must not leave the window waiting for ever.
  if (!isNumber || seconds < 0) {
    return kDefaultStallLimitSeconds;
  }
  return std::min(seconds, kLongestStallLimitSeconds);
}

void TSessionKeeper::ApplyStallLimit(int seconds) {
  // Each wait starts afresh, so the limit bounds a server's silence, never the length of a transfer.
  const int milliseconds = seconds * 1000;
  ftpClient_.ReadTimeout = milliseconds;
  ftpClient_.DataTimeout = milliseconds;
  sftpClient_.ReadTimeout = milliseconds;
}

void TSessionKeeper::HoldTLSDecision() {
  if (ftpClient_.TLSMode == tlsOpportunistic) {
    ftpClient_.TLSMode = ftpClient_.TLSActive() ? tlsRequired : tlsOff;
  }
}

bool TSessionKeeper::ReconnectFailed(TIdFileSession& session) const {
  // The reconnecting session stays connected until a reconnect fails or the user closes it.
  return reconnectBegun_ && !session.IsConnected();
}

bool TSessionKeeper::TakeContinuedTry() {
  const bool continued = tryContinues_;
  tryContinues_ = false;
  return continued;
}

void TSessionKeeper::Reconnecting() {
  reconnectBegun_ = true;
  view_.ShowStatus(QStringLiteral("Соединение потеряно. Повторное подключение..."));
}

void TSessionKeeper::Retrying(int attempt, int attempts, const std::string& remoteName) {
  tryContinues_ = true;
  view_.ShowTransferWaiting();
  view_.ShowStatus(QStringLiteral("Повтор %1 из %2: %3")
                       .arg(attempt)
                       .arg(attempts)
                       .arg(view_.ServerText(FileNameOf(remoteName))));
}
