// The styling of one hint record, without a screen or tool-tip windows.

#include <gtest/gtest.h>

#include "TamselHint.h"

using namespace Qt::StringLiterals;

namespace {

THintInfo Record(int top) {
  THintInfo info;
  info.HintPos = QPoint(300, top);
  info.CursorRect = QRect(0, 0, 23, 22);
  return info;
}

}  // namespace

TEST(StyleHint, MarkersBecomeLineBreaksAndNothingElseChanges) {
  struct TCase {
    QString hint;
    QChar separator;
    QString expected;
  };
  const TCase cases[] = {
      {u"Создать *директорию"_s, u'*', u"Создать \nдиректорию"_s},
      {u"Взять *файлы *сейчас"_s, u'*', u"Взять \nфайлы \nсейчас"_s},
      {u"Подключиться"_s, u'*', u"Подключиться"_s},
      {u"**"_s, u'*', u"\n\n"_s},
      {u"a*b#c"_s, u'#', u"a*b\nc"_s},
      // A marker that is already a line break leaves the text as it is (and the styling ends).
      {u"a\nb"_s, u'\n', u"a\nb"_s},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.hint.toStdString());
    QString text = c.hint;
    THintInfo info = Record(100);
    TTamselHint::StyleHint(text, info, c.separator, clWindow, 768);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StyleHint, KeepsTheHintOffTheScreensBottom) {
  struct TCase {
    int top;
    int expected;
  };
  // 768 high: a top more than 758 goes to 757, eleven pixels above the edge.
  const TCase cases[] = {{760, 757}, {759, 757}, {758, 758}, {100, 100}, {2000, 757}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.top);
    QString text = u"x"_s;
    THintInfo info = Record(c.top);
    TTamselHint::StyleHint(text, info, u'*', clWindow, 768);
    EXPECT_EQ(info.HintPos, QPoint(300, c.expected));
  }
}

TEST(StyleHint, EveryMoveLeavesTheCursorRectAndTheColourIsSet) {
  QString text = u"x"_s;
  THintInfo info = Record(100);
  TTamselHint::StyleHint(text, info, u'*', 0x123456, 768);
  EXPECT_EQ(info.CursorRect, QRect(QPoint(0, 999), QPoint(22, 21)));
  EXPECT_TRUE(info.CursorRect.isEmpty());
  EXPECT_FALSE(info.CursorRect.contains(QPoint(5, 5)));
  EXPECT_EQ(info.HintColor, 0x123456u);
}
