// The window program: one application, one main window, the message loop.

#include <QApplication>

#include "Application.h"
#include "QtDialogs.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setApplicationDisplayName(Application::Title());
  QApplication::setApplicationVersion(QStringLiteral("4.0"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));

  TQtDialogs dialogs;
  TForm1 Form1(dialogs);
  Form1.show();
  return QApplication::exec();
}
