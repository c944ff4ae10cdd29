#include "Application.h"

#include <QApplication>
#include <QMessageBox>

namespace {

Application::TErrorBoxPresenter& Presenter() {
  static Application::TErrorBoxPresenter presenter;
  return presenter;
}

bool errorBoxesSuppressed = false;

void ShowModalErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, Application::Title(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

}  // namespace

namespace Application {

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
  return QString::fromLocal8Bit(error.what());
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
