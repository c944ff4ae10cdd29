// The window program: one application, one main window, the message loop.

#include <QApplication>
#include <QIcon>

#include "Application.h"
#include "QtDialogs.h"
#include "QtShell.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setApplicationDisplayName(Application::Title());
  QApplication::setApplicationVersion(QStringLiteral("4.0"));
  QApplication::setDesktopFileName(QStringLiteral("quorvel"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel-256.png")));
  // Without Qt's translation the standard dialogs speak English; the window works all the same.
  Application::LoadQtTranslation(application);
  Application::SubstituteDesignFonts();

  TQtDialogs dialogs;
  TQtShell shell;
  TFormServices services;
  services.Dialogs = &dialogs;
  services.Shell = &shell;
  // Any argument, whatever its value, starts the window hidden in the tray.
  services.StartedWithArguments = argc > 1;
  TForm1 Form1(services);
  Form1.show();
  return QApplication::exec();
}
