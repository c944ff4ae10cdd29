#pragma once
// Restyles every tool tip the application shows: a marker character in the hint text breaks the line,
// the hint keeps off the screen's bottom edge, takes this component's background colour and font, and
// follows the pointer over its control. The instance constructed last styles the hints.

#include <QChar>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

#include "TColor.h"
#include "TFont.h"
#include "THintInfo.h"

class TTamselHint : public QObject {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TTamselHint* Sender)>;

  // Needs the application object: it filters the application's tool-tip events from here on.
  explicit TTamselHint(QObject* owner = nullptr);

  // The owned font itself; changes to it apply from the next hint on.
  TFont& Font() { return font_; }
  // Copies the given font's attributes (nothing when font is null), then fires OnFontChange either way.
  void SetFont(const TFont* font);

  bool Active = true;
  QChar Separate_str = u'*';
  TColor Color = clWindow;
  TNotifyEvent OnFontChange;

  // Runs just before a hint shows: styles its text and record (nothing when not Active) and gives the
  // font to the tool-tip windows.
  void ApplyHintStyle(QString& HintStr, THintInfo& HintInfo);

  // The styling of one hint on its own: each separator becomes a line break, a hint whose top comes
  // within 10 pixels of the screen's bottom moves up, every pointer movement re-shows it, and it takes
  // the given colour.
  static void StyleHint(QString& HintStr, THintInfo& HintInfo, QChar separator, TColor color,
                        int screenHeight);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowHint(QWidget* control, QPoint globalPos);
  void FollowPointer(QObject* watched, QPoint globalPos);
  void ShowAtFollowPos();

  TFont font_;
  int ScreenHeight = 0;

  // The hint on show, for following the pointer.
  QPointer<QWidget> shownControl_;
  QRect shownCursorRect_;
  QPoint followPos_;
  bool followPending_ = false;
};
