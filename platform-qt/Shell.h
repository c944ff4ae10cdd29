#pragma once
// What the window asks of the desktop: open a document or address with its handler, start a program,
// and end this one. The program uses Qt's services; tests record the requests instead.

#include <QString>
#include <QUrl>

class TShell {
 public:
  virtual ~TShell() = default;

  // The result is not looked at: a missing handler is the desktop's to report.
  virtual void OpenUrl(const QUrl& url) = 0;
  // A new detached process without arguments.
  virtual void StartProgram(const QString& path) = 0;
  // Ends the message loop at once; no window's close handler runs.
  virtual void Terminate() = 0;
};
