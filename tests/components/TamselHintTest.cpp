// The hint styler in the application: its properties, and the tool tips of real widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include "TamselHint.h"

using namespace Qt::StringLiterals;

namespace {

// The label Qt shows a tool tip in, when one is on show.
QLabel* VisibleTip() {
  // Qt's tip label is a private class, so it is found by its class name and handled as the QLabel
  // it derives from. A hidden one can linger until it is deleted, hence the visibility check.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) {
      return qobject_cast<QLabel*>(widget);
    }
  }
  return nullptr;
}

// A tool button with a hint in a shown window, as on the main window's band.
class TamselHintOnWidgets : public testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 100);
    button_.setGeometry(152, 8, 23, 22);
    button_.setToolTip(u"Создать *директорию"_s);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // The tip belongs to the application, not to the fixture's window, and could otherwise be found
  // by the next test.
  void TearDown() override { HideTip(); }

  static void HideTip() {
    QToolTip::hideText();
    // Carries out the deletions already posted, for all receivers; they would otherwise wait for
    // an event loop to get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // What Qt sends when the pointer rests over the button.
  void RestPointerAt(QPoint local) {
    // Sent straight to the button, so the test depends neither on the real pointer nor on the
    // delay before a tip appears.
    QHelpEvent event(QEvent::ToolTip, local, button_.mapToGlobal(local));
    QApplication::sendEvent(&button_, &event);
  }

  // A move with no button pressed, then the events it leads to.
  void MovePointerTo(QPoint local) {
    QMouseEvent event(QEvent::MouseMove, QPointF(local), QPointF(button_.mapToGlobal(local)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&button_, &event);
    QCoreApplication::processEvents();
  }

  // Must stay declared before the button: members are destroyed in reverse order, so the button
  // leaves its parent before the window goes. The other way round, the window would delete a child
  // that is not on the heap.
  QWidget window_;
  QToolButton button_{&window_};
};

TEST(TamselHint, StartsWithItsDefaults) {
  TTamselHint hint;
  EXPECT_EQ(hint.Font().family(), u"Arial"_s);
  EXPECT_EQ(hint.Font().pointSize(), 8);
  EXPECT_FALSE(hint.Font().bold());
  EXPECT_FALSE(hint.Font().italic());
  EXPECT_TRUE(hint.Active);
  EXPECT_EQ(hint.Separate_str, u'*');
  EXPECT_EQ(hint.Color, clWindow);
}

TEST(TamselHint, AssigningAFontCopiesItAndAlwaysReports) {
  TTamselHint hint;
  std::vector<TTamselHint*> senders;
  hint.OnFontChange = [&](TTamselHint* sender) { senders.push_back(sender); };

  TFont font(u"Comic Sans MS"_s);
  font.setPixelSize(11);
  font.Color = 0x00102030;
  hint.SetFont(&font);
  font.setFamily(u"Other"_s);  // the styler holds a copy, not the caller's font
  EXPECT_EQ(hint.Font().family(), u"Comic Sans MS"_s);
  EXPECT_EQ(hint.Font().pixelSize(), 11);
  EXPECT_EQ(hint.Font().Color, 0x00102030u);

  // A null font leaves the held one as it is but is still reported, hence two entries in senders.
  hint.SetFont(nullptr);
  EXPECT_EQ(hint.Font().family(), u"Comic Sans MS"_s);
  EXPECT_EQ(senders, (std::vector<TTamselHint*>{&hint, &hint}));
}

TEST(TamselHint, StylesWithItsCurrentProperties) {
  TTamselHint hint;
  hint.Separate_str = u'#';
  hint.Color = 0x00123456;
  const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
  QString text = u"a*b#c"_s;
  THintInfo info;
  // A top at the very bottom edge lies within the last ten pixels, so it goes to eleven above the
  // edge: on a screen 768 high, from 768 to 757.
  info.HintPos = QPoint(7, screenHeight);
  info.CursorRect = QRect(0, 0, 23, 22);
  hint.ApplyHintStyle(text, info);
  // Only the chosen separator breaks the line; the default marker, an asterisk, is now plain text.
  EXPECT_EQ(text, u"a*b\nc"_s);
  EXPECT_EQ(info.HintPos, QPoint(7, screenHeight - 11));
  EXPECT_EQ(info.CursorRect.top(), 999);
  EXPECT_EQ(info.HintColor, 0x00123456u);
}

TEST(TamselHint, InactiveChangesNothing) {
  TTamselHint hint;
  hint.Active = false;
  // The tip font is shared by the whole application. It is read after the styler was built, so the
  // comparison covers only what ApplyHintStyle does.
  const QFont tipFont = QToolTip::font();
  QString text = u"Создать *директорию"_s;
  THintInfo info;
  // Far below the bottom of the screen, where an active styler would have moved it.
  info.HintPos = QPoint(7, 100000);
  info.CursorRect = QRect(0, 0, 23, 22);
  hint.ApplyHintStyle(text, info);
  EXPECT_EQ(text, u"Создать *директорию"_s);
  EXPECT_EQ(info.HintPos, QPoint(7, 100000));
  EXPECT_EQ(info.CursorRect, QRect(0, 0, 23, 22));
  // The test sets no colour, so this is the one a new record starts with.
  EXPECT_EQ(info.HintColor, clInfoBk);
  EXPECT_EQ(QToolTip::font(), tipFont);
}

TEST_F(TamselHintOnWidgets, ToolTipShowsOnTwoLinesInTheStylersFontAndColour) {
  // The test passes no record to this styler: its mere existence has to change the tip Qt shows
  // for the button.
  TTamselHint hint;
  TFont font(u"Comic Sans MS"_s);
  font.setPixelSize(11);
  font.Color = clWindowText;
  hint.SetFont(&font);

  RestPointerAt(QPoint(5, 5));
  QLabel* tip = VisibleTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), u"Создать \nдиректорию"_s);
  EXPECT_EQ(tip->font().family(), u"Comic Sans MS"_s);
  EXPECT_EQ(tip->font().pixelSize(), 11);
  // Room for two lines shows that the marker became a real break on screen, not just a character
  // in the text.
  EXPECT_GE(tip->height(), 2 * QFontMetrics(tip->font()).lineSpacing());
  const QPalette application = QGuiApplication::palette();
  // The inactive colours are compared because a tip window does not become the active one. The
  // default colour clWindow is expected as the application's Base, and clWindowText as its Text.
  EXPECT_EQ(tip->palette().color(QPalette::Inactive, QPalette::ToolTipBase),
            application.color(QPalette::Base));
  EXPECT_EQ(tip->palette().color(QPalette::Inactive, QPalette::ToolTipText),
            application.color(QPalette::Text));
}

TEST_F(TamselHintOnWidgets, ToolTipFollowsThePointerOverItsControl) {
  // Qt's tip hides itself a moment after the pointer leaves the tip's rectangle; following must outlast
  // that, also when the tip window (and its own event filter) was there before the styler.
  for (const bool tipBeforeStyler : {false, true}) {
    SCOPED_TRACE(tipBeforeStyler ? "tip before styler" : "styler first");
    if (tipBeforeStyler) {
      // Creates the tip window before the styler, so that in this pass Qt's own event filter is
      // installed first.
      QToolTip::showText(button_.mapToGlobal(QPoint(1, 1)), u"x"_s, &button_);
    }
    TTamselHint hint;
    RestPointerAt(QPoint(5, 5));
    QLabel* tip = VisibleTip();
    ASSERT_NE(tip, nullptr);
    const QPoint before = tip->pos();

    MovePointerTo(QPoint(15, 12));
    QTest::qWait(600);
    // Looked up again, since the earlier label may have been hidden or replaced during the wait.
    tip = VisibleTip();
    ASSERT_NE(tip, nullptr);
    // The tip moves by as much as the pointer: from (5, 5) to (15, 12) is (10, 7).
    EXPECT_EQ(tip->pos() - before, QPoint(10, 7));
    HideTip();
  }
}

TEST_F(TamselHintOnWidgets, InactiveStylerLeavesTheToolTipAsQtShowsIt) {
  TTamselHint hint;
  hint.Active = false;
  RestPointerAt(QPoint(5, 5));
  QLabel* tip = VisibleTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->text(), u"Создать *директорию"_s);
  EXPECT_EQ(tip->palette().color(QPalette::Inactive, QPalette::ToolTipBase),
            QGuiApplication::palette().color(QPalette::ToolTipBase));
  const QPoint before = tip->pos();

  // The same move that shifts the tip when a styler is active; here the tip has to stay where Qt
  // put it.
  MovePointerTo(QPoint(15, 12));
  tip = VisibleTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->pos(), before);
}

}  // namespace
