#pragma once
// The application's own services to its handlers: its title, the error box for an error a handler
// lets out, and the guard every handler the toolkit calls runs inside, so that no exception ever
// crosses the Qt event loop.

#include <exception>
#include <functional>

#include <QString>

class QCoreApplication;
class QWidget;

namespace Application {

// Qt's own texts (the standard dialogs, button boxes, context menus) in Russian whatever the locale:
// the interface is Russian by design. False where Qt's translation is not installed.
bool LoadQtTranslation(QCoreApplication& application);

// The fonts the design names, which a Linux desktop does not have, drawn with installed fonts of close
// metrics: a wider fallback font would cut the designed captions.
void SubstituteDesignFonts();

// "Quorvel 4.0": the window caption and the error box's caption.
QString Title();

// The error box's text for a message: a "." is added when the last character's code is above that of
// "." (so "Not Connected" gains one, "(-1)" or "done." do not).
QString ErrorBoxText(const QString& message);

// The message of an escaped exception as the user reads it: engine texts are bytes, and a server's
// reply quoted in them may be in a legacy code page.
QString ExceptionMessage(const std::exception& error);

// Shows the error box: the message with the "." rule, captioned with the title, error icon, OK.
void ShowErrorBox(const QString& message);

// Who shows the error box: a modal QMessageBox unless replaced (tests record the texts instead).
using TErrorBoxPresenter = std::function<void(const QString& text)>;
void SetErrorBoxPresenter(TErrorBoxPresenter presenter);

// While set, escaped errors are dropped instead of shown: the window is closing and the user no longer
// waits for the outcome of the command that was running.
void SetErrorBoxesSuppressed(bool suppressed);

// Runs a handler; an exception it lets out becomes the error box and goes no further.
void Guarded(const std::function<void()>& handler) noexcept;

}  // namespace Application
