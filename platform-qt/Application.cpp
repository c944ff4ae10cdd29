#include "Application.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include "ServerText.h"

namespace {

Application::TErrorBoxPresenter& Presenter() {
  static Application::TErrorBoxPresenter presenter;
  return presenter;
}

bool errorBoxesSuppressed = false;

// Qt's Russian translation keeps the button "OK" in Latin letters; Russian desktops write it in
// Cyrillic ones, as every other word of the dialogs is.
class TCyrillicOk : public QTranslator {
 public:
  using QTranslator::QTranslator;

  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char*, int) const override {
    if (qstrcmp(context, "QPlatformTheme") == 0 && qstrcmp(sourceText, "OK") == 0) {
      return QStringLiteral("ОК");
    }
    return QString();
  }
};

void ShowModalErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, Application::Title(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace

namespace Application {

bool LoadQtTranslation(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  // Installed last, asked first.
  return QCoreApplication::installTranslator(translator) &&
         QCoreApplication::installTranslator(new TCyrillicOk(&application));
}

void SubstituteDesignFonts() {
  struct TSubstitution {
    const char16_t* designed;
    QStringList installed;
  };
  // The design's captions were measured in a font about as wide as Liberation Sans, beside Windows'
  // smaller check box marks and combo box buttons: with Qt's, only the narrow cut leaves every caption
  // whole ("anonymous" in an 81 pixel combo box). DejaVu Sans, the usual fallback, is some 12 % wider
  // still. Comic Neue has no Cyrillic letters: those come from the next font.
  const TSubstitution table[] = {
      {u"MS Sans Serif", {QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Liberation Sans")}},
      {u"Courier New", {QStringLiteral("Liberation Mono")}},
      {u"Comic Sans MS", {QStringLiteral("Comic Neue"), QStringLiteral("Liberation Sans")}},
      {u"Georgia", {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")}},
  };
  for (const TSubstitution& substitution : table) {
    QFont::insertSubstitutions(QString::fromUtf16(substitution.designed), substitution.installed);
  }
}

QString Title() {
  return QStringLiteral("Quorvel 4.0");
}

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back().unicode() > u'.') {
    return message + u'.';
  }
  return message;
}

QString ExceptionMessage(const std::exception& error) {
  return ServerText(error.what(), TServerCodePage::Windows1251);
}

void ShowErrorBox(const QString& message) {
  if (errorBoxesSuppressed) {
    return;
  }
  const QString text = ErrorBoxText(message);
  if (Presenter()) {
    Presenter()(text);
  } else {
    ShowModalErrorBox(text);
  }
}

void SetErrorBoxPresenter(TErrorBoxPresenter presenter) {
  Presenter() = std::move(presenter);
}

void SetErrorBoxesSuppressed(bool suppressed) {
  errorBoxesSuppressed = suppressed;
}

void Guarded(const std::function<void()>& handler) noexcept {
  try {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowErrorBox(ExceptionMessage(error));
    } catch (...) {
      ShowErrorBox(QStringLiteral("Unknown error"));
    }
  } catch (...) {
    // The error box itself failed (no memory for its text): nothing is left to tell the user with.
  }
}

}  // namespace Application
