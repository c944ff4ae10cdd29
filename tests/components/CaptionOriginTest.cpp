// Where the gradient panel puts its caption: centred on the whole control, halves to the even side.

#include <gtest/gtest.h>

#include "TamselGradPanel.h"

TEST(CaptionOrigin, CentresWithHalvesGoingToTheEvenNeighbour) {
  struct TCase {
    QSize control;
    QSize text;
    QPoint expected;
  };
  const TCase cases[] = {
      {{688, 81}, {45, 13}, {322, 34}},  // 321.5 and 34: the main window's band
      {{687, 81}, {45, 14}, {321, 34}},  // 321 and 33.5
      {{690, 81}, {45, 16}, {322, 32}},  // 322.5 and 32.5 round down
      {{692, 80}, {45, 16}, {324, 32}},  // 323.5 rounds up
      {{40, 10}, {45, 13}, {-2, -2}},    // wider and taller than the control: -2.5 and -1.5
      {{40, 10}, {41, 11}, {0, 0}},      // -0.5
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.control.width() << "x" << c.control.height() << " text "
                                    << c.text.width() << "x" << c.text.height());
    EXPECT_EQ(TTamselGradPanel::CaptionOrigin(c.control, c.text), c.expected);
  }
}
