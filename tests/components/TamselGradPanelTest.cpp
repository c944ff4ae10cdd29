// The gradient panel's painting, on grabbed images of the offscreen widget.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <cstdlib>

#include "TamselGradPanel.h"

namespace {

// With the bevel taken off, the area is 118 by 79 pixels. The sides differ, so a gradient that
// runs along the wrong one does not pass by chance.
constexpr int kWidth = 120;
constexpr int kHeight = 81;
// Inside the one-pixel bevel.
const QRect kArea(1, 1, kWidth - 2, kHeight - 2);

// RGB32 has no transparency: each pixel reads back as opaque, so it can be compared directly with
// a qRgb value.
QImage Grab(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Uses a fresh panel for each image, so no property carries over from one case to the next. The
// panel need not be shown, as grab renders it on request. With useGradient false the result is the
// plain reference image for the bevel.
QImage GrabPanel(TColor begin, TColor end, TGradDirect direction, bool useGradient = true) {
  TTamselGradPanel panel;
  panel.resize(kWidth, kHeight);
  panel.SetColorBegin(begin);
  panel.SetColorEnd(end);
  panel.SetGradDirect(direction);
  panel.SetUseGradient(useGradient);
  return Grab(panel);
}

// Expects every pixel outside the area to be as the plain panel paints it: the bevel stays visible.
void ExpectBevelUntouched(const QImage& image) {
  const QImage plain = GrabPanel(clBlack, clWhite, gdVert, false);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!kArea.contains(x, y)) {
        ASSERT_EQ(image.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace

TEST(TamselGradPanel, StartsBlackToWhiteVertical) {
  const TTamselGradPanel panel;
  EXPECT_EQ(panel.ColorBegin(), clBlack);
  EXPECT_EQ(panel.ColorEnd(), clWhite);
  EXPECT_EQ(panel.GradDirect(), gdVert);
  EXPECT_TRUE(panel.UseGradient());
  EXPECT_TRUE(panel.Caption().isEmpty());
}

TEST(TamselGradPanel, ChannelsRunLinearlyAlongTheDirectionAndStayConstantAcrossIt) {
  // Red is the lowest byte: begin is (0x20, 0xC0, 0x10), end (0x80, 0x20, 0xF0); green falls.
  constexpr TColor begin = 0x0010C020;
  constexpr TColor end = 0x00F02080;
  const QRgb beginRgb = qRgb(0x20, 0xC0, 0x10);
  const QRgb endRgb = qRgb(0x80, 0x20, 0xF0);
  for (const TGradDirect direction : {gdVert, gdHorz}) {
    SCOPED_TRACE(direction == gdVert ? "gdVert" : "gdHorz");
    const QImage image = GrabPanel(begin, end, direction);
    // One less than the number of lines, so that the last line is exactly the end colour.
    // Vertically there are 79 lines and 78 steps: along runs from 0 to 78, and 78 / 78 gives the
    // whole difference.
    const int steps = (direction == gdVert ? kArea.height() : kArea.width()) - 1;
    for (int y = kArea.top(); y <= kArea.bottom(); ++y) {
      for (int x = kArea.left(); x <= kArea.right(); ++x) {
        const int along = direction == gdVert ? y - kArea.top() : x - kArea.left();
        const QRgb pixel = image.pixel(x, y);
        // Each line across the direction has one colour.
        const QRgb lineStart =
            direction == gdVert ? image.pixel(kArea.left(), y) : image.pixel(x, kArea.top());
        ASSERT_EQ(pixel, lineStart) << x << "," << y;
        if (along == 0) {
          ASSERT_EQ(pixel, beginRgb);
        } else if (along == steps) {
          ASSERT_EQ(pixel, endRgb);
        }
        // The exact value on the straight line between the two ends. Halfway down, at step 39 of
        // 78, red is 32 + 96 * 39 / 78 = 80, and green, which falls, is 192 - 160 * 39 / 78 = 112.
        const auto expect = [&](int from, int to) {
          return from + (to - from) * along / static_cast<double>(steps);
        };
        // A difference of up to 1 leaves open how the painting rounds to whole channel values; the
        // first and last lines were compared exactly above.
        ASSERT_LE(std::abs(qRed(pixel) - expect(qRed(beginRgb), qRed(endRgb))), 1.0) << along;
        ASSERT_LE(std::abs(qGreen(pixel) - expect(qGreen(beginRgb), qGreen(endRgb))), 1.0) << along;
        ASSERT_LE(std::abs(qBlue(pixel) - expect(qBlue(beginRgb), qBlue(endRgb))), 1.0) << along;
      }
    }
    ExpectBevelUntouched(image);
  }
}

TEST(TamselGradPanel, EqualColoursFillFlatAndSystemColoursAreNotLookedUp) {
  struct TCase {
    // Red is the lowest byte here but the highest in qRgb, so 0x00336699 is expected as red 0x99,
    // green 0x66, blue 0x33.
    TColor color;
    QRgb expected;
  };
  // The window colour is a system colour (high byte set): its low bytes are used as they stand.
  const TCase cases[] = {{0x00336699, qRgb(0x99, 0x66, 0x33)}, {clWindow, qRgb(5, 0, 0)}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.color);
    for (const TGradDirect direction : {gdVert, gdHorz}) {
      const QImage image = GrabPanel(c.color, c.color, direction);
      for (int y = kArea.top(); y <= kArea.bottom(); ++y) {
        for (int x = kArea.left(); x <= kArea.right(); ++x) {
          ASSERT_EQ(image.pixel(x, y), c.expected) << x << "," << y;
        }
      }
    }
  }
}

TEST(TamselGradPanel, WithoutGradientPaintsLikeAPlainPanel) {
  // The reference is a raised frame one pixel wide that fills its own background. The whole images
  // are compared, so size, bevel and filling all have to agree.
  QFrame plain;
  plain.setFrameStyle(QFrame::Panel | QFrame::Raised);
  plain.setLineWidth(1);
  plain.setAutoFillBackground(true);
  plain.resize(kWidth, kHeight);
  EXPECT_EQ(GrabPanel(clBlack, clWhite, gdVert, false), Grab(plain));
}

TEST(TamselGradPanel, CaptionIsDrawnOverTheGradientAroundTheCentre) {
  TTamselGradPanel panel;
  panel.resize(kWidth, kHeight);
  // White at both ends makes the gradient flat, so that dark pixels inside the bevel can only come
  // from the caption.
  panel.SetColorBegin(clWhite);
  panel.SetColorEnd(clWhite);
  QPalette palette = panel.palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  panel.setPalette(palette);
  panel.SetCaption(QStringLiteral("ЖЖЖ"));
  const QImage image = Grab(panel);

  // Starts as a null rectangle; uniting it with each dark pixel makes it the bounding box of the
  // drawn letters. It stays empty if no caption was painted.
  QRect ink;
  for (int y = kArea.top(); y <= kArea.bottom(); ++y) {
    for (int x = kArea.left(); x <= kArea.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        ink |= QRect(x, y, 1, 1);
      }
    }
  }
  ASSERT_FALSE(ink.isEmpty());
  // The ink does not fill the text's line box evenly, above all in height, hence the tolerances:
  // 58 to 62 around x = 60, and 37 to 43 around y = 40.
  EXPECT_LE(std::abs(ink.center().x() - kWidth / 2), 2);
  EXPECT_LE(std::abs(ink.center().y() - kHeight / 2), 3);
}

namespace {

class TPaintCounter : public QObject {
 public:
  int Count = 0;

 protected:
  // Returning false lets the event go on to the panel, so counting does not keep it from painting.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++Count;
    }
    return false;
  }
};

}  // namespace

TEST(TamselGradPanel, RepaintsOnlyWhenAPropertyChanges) {
  TTamselGradPanel panel;
  panel.resize(kWidth, kHeight);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  TPaintCounter counter;
  panel.installEventFilter(&counter);
  // Lets paints still due from showing the window arrive before the count starts again from 0.
  QTest::qWait(50);
  counter.Count = 0;

  // These are the values a new panel starts with, so none of the four calls may cause a repaint.
  panel.SetColorBegin(clBlack);
  panel.SetColorEnd(clWhite);
  panel.SetGradDirect(gdVert);
  panel.SetUseGradient(true);
  QTest::qWait(50);
  EXPECT_EQ(counter.Count, 0);

  // Qt paints a changed widget later, from the event loop, so this polls for up to 200 * 10 ms = 2
  // seconds and stops at the first paint.
  const auto repaintsAfter = [&](const auto& change) {
    counter.Count = 0;
    change();
    for (int i = 0; i < 200 && counter.Count == 0; ++i) {
      QTest::qWait(10);
    }
    return counter.Count > 0;
  };
  // Each call sets a value that differs from the current one. The gradient is switched off last,
  // so the three changes before it are made while it is still painted.
  EXPECT_TRUE(repaintsAfter([&] { panel.SetColorBegin(0x00808080); }));
  EXPECT_TRUE(repaintsAfter([&] { panel.SetColorEnd(clBlack); }));
  EXPECT_TRUE(repaintsAfter([&] { panel.SetGradDirect(gdHorz); }));
  EXPECT_TRUE(repaintsAfter([&] { panel.SetUseGradient(false); }));
}
