#include "QtShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

void TQtShell::OpenUrl(const QUrl& url) {
  QDesktopServices::openUrl(url);
}

void TQtShell::StartProgram(const QString& path) {
  QProcess::startDetached(path, {});
}

void TQtShell::Terminate() {
  // exit, not quit: quit would close the windows first and so run their close handlers.
  QCoreApplication::exit(0);
}
