#include "TamselHint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>

TTamselHint::TTamselHint(QObject* owner) : QObject(owner), font_(QStringLiteral("Arial"), 8) {
  // Read once: hints are kept off the bottom of the screen as it was when the program started.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    ScreenHeight = screen->geometry().height();
  }
  // The filter installed last sees the tool-tip events first and takes them, so the newest instance
  // styles the hints; when it goes, the one before takes over again.
  QCoreApplication::instance()->installEventFilter(this);
}

void TTamselHint::SetFont(const TFont* font) {
  if (font != nullptr) {
    font_ = *font;
  }
  if (OnFontChange) {
    OnFontChange(this);
  }
}

void TTamselHint::StyleHint(QString& HintStr, THintInfo& HintInfo, QChar separator, TColor color,
                            int screenHeight) {
  // Qt's tool tips show plain text and break it at "\n". One pass replaces every marker, which also
  // ends when the marker is itself a line break.
  HintStr.replace(separator, u'\n');
  if (HintInfo.HintPos.y() + 10 > screenHeight) {
    HintInfo.HintPos.setY(screenHeight - 11);
  }
  // An empty rectangle for any control under 999 pixels tall: every move leaves it.
  HintInfo.CursorRect.setTop(999);
  HintInfo.HintColor = color;
}

void TTamselHint::ApplyHintStyle(QString& HintStr, THintInfo& HintInfo) {
  if (!Active) {
    return;
  }
  StyleHint(HintStr, HintInfo, Separate_str, Color, ScreenHeight);
  // The font (with its colour) goes to every tool-tip window, now and later, and stays there.
  QPalette palette = QToolTip::palette();
  palette.setColor(QPalette::ToolTipText, ColorToQColor(font_.Color, QGuiApplication::palette()));
  QToolTip::setPalette(palette);
  QToolTip::setFont(font_);
}

bool TTamselHint::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* control = qobject_cast<QWidget*>(watched);
      if (control == nullptr || control->toolTip().isEmpty()) {
        return false;  // Qt passes the event on to the parent, which may have a hint
      }
      ShowHint(control, static_cast<QHelpEvent*>(event)->globalPos());
      return true;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->buttons() == Qt::NoButton) {
        FollowPointer(watched, mouse->globalPosition().toPoint());
      }
      return false;
    }
    default:
      return false;
  }
}

void TTamselHint::ShowHint(QWidget* control, QPoint globalPos) {
  THintInfo info;
  info.HintControl = control;
  info.HintPos = globalPos;
  info.CursorRect = control->rect();
  QString text = control->toolTip();
  ApplyHintStyle(text, info);

  // The colour belongs to this one hint; the application's palette gives the tool tips' own colour.
  QPalette palette = QToolTip::palette();
  palette.setColor(QPalette::ToolTipBase, ColorToQColor(info.HintColor, QGuiApplication::palette()));
  QToolTip::setPalette(palette);
  QToolTip::showText(info.HintPos, text, control, info.CursorRect, control->toolTipDuration());
  shownControl_ = control;
  shownCursorRect_ = info.CursorRect;
}

void TTamselHint::FollowPointer(QObject* watched, QPoint globalPos) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || shownControl_ == nullptr || !QToolTip::isVisible() ||
      (widget != shownControl_ && !shownControl_->isAncestorOf(widget)) ||
      shownCursorRect_.contains(shownControl_->mapFromGlobal(globalPos))) {
    return;
  }
  // The tip hides itself when the pointer leaves the cursor rectangle. Showing it again right away
  // could come before that, depending on which event filter runs first, so it is shown again once this
  // event has been handled.
  followPos_ = globalPos;
  if (!followPending_) {
    followPending_ = true;
    QMetaObject::invokeMethod(this, &TTamselHint::ShowAtFollowPos, Qt::QueuedConnection);
  }
}

void TTamselHint::ShowAtFollowPos() {
  followPending_ = false;
  if (shownControl_ != nullptr && QToolTip::isVisible()) {
    ShowHint(shownControl_, followPos_);
  }
}
