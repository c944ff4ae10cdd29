#pragma once
// The dialogs the window asks the user through. The program uses Qt's standard dialogs; tests give
// scripted answers instead.

#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

// What the user decides about a server certificate the checks refused.
enum class TCertificateAnswer { Cancel, TrustOnce, TrustAlways };

// What the user decides about logging in without encryption to a server that does not offer it, and
// whether that answer stands for the server from now on.
enum class TClearTextAnswer { Cancel, Connect };
struct TClearTextDecision {
  TClearTextAnswer Answer = TClearTextAnswer::Cancel;
  bool Remember = false;
};

// A name that is taken where a file would land: what the box shows of the file there and of the one
// that would replace it. Sizes in bytes (-1: unknown), times in seconds since 1970, UTC (none: unknown).
struct TExistingFileQuestion {
  QString Name;
  int64_t ExistingSize = -1;
  std::optional<int64_t> ExistingTime;
  int64_t NewSize = -1;
  std::optional<int64_t> NewTime;
  // The existing file is smaller than the new one: it may be continued.
  bool ResumeOffered = false;
  // One of many files: the answer may stand for the rest of them.
  bool InBatch = false;
};

enum class TExistingFileAnswer { Replace, Resume, Rename, Skip, Cancel };
struct TExistingFileDecision {
  TExistingFileAnswer Answer = TExistingFileAnswer::Cancel;
  bool ApplyToAll = false;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;

  // Several files may be chosen; the full paths, or none when the user cancelled.
  virtual QStringList OpenFiles(QWidget* parent, const QString& filter) = 0;
  // The path to save to, preset with the name; no question before replacing a file.
  virtual std::optional<QString> SaveFile(QWidget* parent, const QString& presetName,
                                          const QString& filter) = 0;
  // A folder, titled with the caption; none when the user cancelled. Dialogs that cannot ask cancel.
  virtual std::optional<QString> ChooseFolder(QWidget*, const QString&) { return std::nullopt; }
  virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) = 0;
  // The input box: the typed text, or the default when the user cancelled.
  virtual QString InputBox(QWidget* parent, const QString& caption, const QString& prompt,
                           const QString& defaultText) = 0;
  // The server, why its certificate was refused and the certificate's SHA-256 fingerprint.
  virtual TCertificateAnswer AskAboutCertificate(QWidget* parent, const QString& server,
                                                 const QString& reason, const QString& fingerprint) = 0;
  // An SSH server's host key that no known_hosts file holds: the server, the key's type and its
  // fingerprint ("SHA256:..."). Trusted always, the key is written to the program's known_hosts.
  // Dialogs that cannot ask refuse the key.
  virtual TCertificateAnswer AskAboutHostKey(QWidget*, const QString&, const QString&, const QString&) {
    return TCertificateAnswer::Cancel;
  }
  // An FTP server that refused AUTH TLS, before the log-in: the password and the files would cross the
  // network readable by anyone on the way. Dialogs that cannot ask keep the log-in back.
  virtual TClearTextDecision AskAboutClearText(QWidget*, const QString&) { return {}; }
  // An SSH server that shows another key than the one a known_hosts file holds for it. Someone may
  // stand between the user and the server: nothing lets the connection past, the user is only told.
  virtual void WarnAboutChangedHostKey(QWidget*, const QString&, const QString&, const QString&) {}
  // "Файл уже существует": replace, resume, rename, skip or cancel. Dialogs that cannot ask cancel, so
  // that nothing is replaced unasked.
  virtual TExistingFileDecision AskAboutExistingFile(QWidget*, const TExistingFileQuestion&) { return {}; }
};
