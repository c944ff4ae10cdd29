// Takes the picture of the main window that the software-centre metadata shows: the window as a new user
// first sees it, drawn offscreen and saved as PNG. Usage: quorvel-screenshot OUTPUT.png

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "QtDialogs.h"
#include "Shell.h"
#include "Unit1.h"

namespace {

// Nothing the window asks of the desktop while it is photographed may reach the desktop.
class TInertShell : public TShell {
 public:
  void OpenUrl(const QUrl&) override {}
  void StartProgram(const QString&) override {}
  void Terminate() override {}
};

// The desktop's own screen, fonts scaled by its settings, or a keyring holding the user's servers would
// make the picture differ from build to build and could show private data.
void IsolateFromTheDesktop(const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quorvel-screenshot OUTPUT.png\n", stderr);
    return 2;
  }
  const QTemporaryDir home;
  if (!home.isValid()) {
    std::fputs("quorvel-screenshot: no temporary folder\n", stderr);
    return 1;
  }
  IsolateFromTheDesktop(home);
  // The window keeps its histories in the current folder: a fresh one shows empty fields.
  QDir::setCurrent(home.path());

  QApplication application(argc, argv);
  TQtDialogs dialogs;
  TInertShell shell;
  TFormServices services;
  services.Dialogs = &dialogs;
  services.Shell = &shell;
  services.ExecutablePath = home.filePath(QStringLiteral("quorvel"));
  services.KeyringTimeLimit = std::chrono::milliseconds(200);
  services.TrayAvailable = [] { return false; };
  services.TrustedCertificatesFile = home.filePath(QStringLiteral("trusted-certificates.ini"));
  TForm1 form(services);
  form.show();

  int status = 1;
  // Taken once the event loop has laid out and painted the window.
  QTimer::singleShot(0, &form, [&] {
    const QString output = QString::fromLocal8Bit(argv[1]);
    status = form.grab().save(output, "PNG") ? 0 : 1;
    if (status != 0) {
      std::fprintf(stderr, "quorvel-screenshot: cannot write %s\n", argv[1]);
    }
    QCoreApplication::exit(status);
  });
  QApplication::exec();
  return status;
}
