#pragma once
// The desktop services of the program: QDesktopServices, QProcess and the application's event loop.

#include "Shell.h"

class TQtShell : public TShell {
 public:
  void OpenUrl(const QUrl& url) override;
  void StartProgram(const QString& path) override;
  void Terminate() override;
};
