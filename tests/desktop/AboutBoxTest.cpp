// The about box as the user meets it: built over the window, shown modally, its texts and fonts at
// their places, the two addresses running the window's actions, and gone once closed; and the
// application icon built into the program.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AboutBox.h"

namespace {

// Counts how often each of the two callbacks given to the box has run.
struct Actions {
  int webSite = 0;
  int email = 0;
};

// Opens a box over parent and runs check on it once it is up. Whatever check does, the box is closed
// afterwards (and after ten seconds at the latest), so a failing check cannot leave the modal loop
// running.
int WhileOpen(QWidget& parent, Actions& actions, const std::function<void(AboutBox*)>& check) {
  // ShowModal blocks until the box closes, so the check is queued beforehand and runs from inside
  // the modal loop. Capturing it by reference is sound for the same reason: this function has not
  // returned by then.
  QTimer::singleShot(0, &parent, [&check] {
    // The guarded pointer becomes null if the box is destroyed during the check, which may well
    // close it; the test below then leaves it alone.
    QPointer<AboutBox> box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      ADD_FAILURE() << "no about box is open";
      return;
    }
    check(box);
    if (box != nullptr) {
      box->close();
    }
  });
  QTimer safetyNet;
  safetyNet.setSingleShot(true);
  // Closes whatever modal window is up, so that a box that did not close turns into a failed test
  // rather than a hanging one. The timer is local and stops when the function returns.
  QObject::connect(&safetyNet, &QTimer::timeout, [] {
    ADD_FAILURE() << "the about box was still open after ten seconds";
    if (QWidget* modal = QApplication::activeModalWidget()) {
      modal->close();
    }
  });
  safetyNet.start(10000);
  // The result of the dialog is passed on, so callers can tell accepting from rejecting.
  return AboutBox::ShowModal(
      &parent, [&actions] { ++actions.webSite; }, [&actions] { ++actions.email; });
}

// Direct children only, in the order the box holds them. Tests pick labels by index, so a label
// inserted earlier in that order shifts the numbers they use.
QList<QLabel*> Labels(AboutBox* box) {
  return box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

// Searches without a name, so it relies on the box having a single push button; without one it
// gives null.
QPushButton* OkButton(AboutBox* box) {
  return box->findChild<QPushButton*>();
}

TEST(AboutBoxTest, WindowHasItsPlaceSizeCaptionColourAndFont) {
  QWidget parent;
  Actions actions;
  WhileOpen(parent, actions, [](AboutBox* box) {
    EXPECT_EQ(box->windowTitle(), "Quorvel 4.0");
    EXPECT_EQ(box->pos(), QPoint(400, 300));
    EXPECT_EQ(box->size(), QSize(428, 238));
    EXPECT_TRUE(box->isModal());
    EXPECT_TRUE(box->autoFillBackground());
    // The box's background is expected in the application's button colour, not its window colour.
    EXPECT_EQ(box->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    const QFont font = box->font();
    EXPECT_EQ(font.family(), "Courier New");
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_FALSE(font.bold() || font.italic() || font.underline() || font.strikeOut());
  });
}

TEST(AboutBoxTest, TwelveLabelsInOrderEachSizedToItsText) {
  struct Expected {
    QPoint place;
    QString text;
    bool link;
  };
  // The order matters as well as the places: 0 to 5 are the left column at x = 8, and 6 to 11 the
  // right one at x = 184, with rows 24 pixels apart. The two addresses are therefore 10 and 11,
  // the indexes the click tests use.
  const Expected expected[] = {
      {{8, 8}, "Программа", false},
      {{8, 32}, "Версия", false},
      {{8, 56}, "Автор", false},
      {{8, 80}, "Дата выхода", false},
      {{8, 104}, "Веб-сайт", false},
      {{8, 128}, "E-mail", false},
      {{184, 8}, "Quorvel", false},
      {{184, 32}, "4.0", false},
      {{184, 56}, "Команда Quorvel", false},
      {{184, 80}, "03.08.2003", false},
      {{184, 104}, "https://quorvel.example.org", true},
      {{184, 128}, "quorvel@example.org", true},
  };
  QWidget parent;
  Actions actions;
  WhileOpen(parent, actions, [&expected](AboutBox* box) {
    const QList<QLabel*> labels = Labels(box);
    // Has to stop the check on a mismatch, since the loop indexes the expected array by label.
    ASSERT_EQ(labels.size(), std::size(expected));
    for (qsizetype i = 0; i < labels.size(); ++i) {
      SCOPED_TRACE(expected[i].text.toStdString());
      const QLabel* label = labels[i];
      EXPECT_EQ(label->text(), expected[i].text);
      EXPECT_EQ(label->pos(), expected[i].place);
      EXPECT_EQ(label->size(), label->sizeHint());
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
      // Links differ from the box's font by the underline alone.
      QFont underlinedBoxFont = box->font();
      underlinedBoxFont.setUnderline(expected[i].link);
      EXPECT_EQ(label->font(), underlinedBoxFont);
      EXPECT_EQ(label->cursor().shape(), expected[i].link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
  });
}

TEST(AboutBoxTest, OkButtonIsTheDefaultAndHasTheFocus) {
  QWidget parent;
  Actions actions;
  WhileOpen(parent, actions, [](AboutBox* box) {
    QPushButton* ok = OkButton(box);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_FALSE(ok->icon().isNull());
    EXPECT_EQ(ok->geometry(), QRect(136, 176, 145, 25));
    EXPECT_TRUE(ok->isDefault());
    // Qt reports no focus widget until a window of the application is active, so this wait has to
    // come first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_EQ(QApplication::focusWidget(), ok);
  });
}

TEST(AboutBoxTest, ClickOnAnAddressRunsItsActionOnly) {
  struct Case {
    const char* name;
    int label;
    Qt::MouseButton button;
    int webSite;
    int email;
  };
  // The two numbers at the end are the expected counts for the web site and e-mail actions. Label
  // 9 is the plain text just above the web address, so a click area that is too large or shifted
  // would show up.
  const Case cases[] = {
      {"web address", 10, Qt::LeftButton, 1, 0},
      {"e-mail address", 11, Qt::LeftButton, 0, 1},
      {"right button on the web address", 10, Qt::RightButton, 0, 0},
      {"plain label", 9, Qt::LeftButton, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    Actions actions;
    bool stillOpen = false;
    WhileOpen(parent, actions, [&c, &stillOpen](AboutBox* box) {
      QTest::mouseClick(Labels(box).at(c.label), c.button);
      // Read inside the check, because WhileOpen closes the box right after it. It stays false if
      // the check did not run.
      stillOpen = box->isVisible();
    });
    EXPECT_EQ(actions.webSite, c.webSite);
    EXPECT_EQ(actions.email, c.email);
    EXPECT_TRUE(stillOpen);
  }
}

TEST(AboutBoxTest, ClosingGivesItsResultAndDestroysTheBox) {
  struct Case {
    const char* name;
    std::function<void(AboutBox*)> close;
    int result;
  };
  // Return is sent to the box rather than to the button, so it is accepted only by way of the
  // dialog's default button. Closing the window counts as rejecting.
  const Case cases[] = {
      {"OK clicked", [](AboutBox* box) { QTest::mouseClick(OkButton(box), Qt::LeftButton); },
       QDialog::Accepted},
      {"Enter pressed", [](AboutBox* box) { QTest::keyClick(box, Qt::Key_Return); }, QDialog::Accepted},
      {"close box", [](AboutBox* box) { box->close(); }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent;
    Actions actions;
    // Guarded pointers become null when their object is deleted, so they show that box and label
    // are gone as soon as ShowModal has returned, without further event processing.
    QPointer<AboutBox> opened;
    QPointer<QLabel> label;
    bool seen = false;
    const int result = WhileOpen(parent, actions, [&](AboutBox* box) {
      seen = true;
      opened = box;
      label = Labels(box).first();
      c.close(box);
    });
    // Both pointers would also be null had the check not run, so this has to be settled before
    // they are compared.
    ASSERT_TRUE(seen);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(label, nullptr);
  }
}

TEST(AboutBoxTest, EachOpeningBuildsANewBoxAndTheFirstIsGoneBeforeTheSecond) {
  // One parent serves both openings, so a closed box that was merely hidden would still be found
  // among its children.
  QWidget parent;
  Actions actions;
  QPointer<AboutBox> first;
  WhileOpen(parent, actions, [&first](AboutBox* box) {
    first = box;
    QTest::mouseClick(OkButton(box), Qt::LeftButton);
  });
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(parent.findChildren<AboutBox*>().isEmpty());

  bool secondSeen = false;
  WhileOpen(parent, actions, [&](AboutBox* box) {
    secondSeen = true;
    EXPECT_EQ(first, nullptr);
    // The new box is the parent's only one: nothing is left of the first while the second is open.
    EXPECT_EQ(parent.findChildren<AboutBox*>(), QList<AboutBox*>{box});
    // Has to come before the click on OK, which closes the box. The first box was closed without a
    // click on its address, so the final count is 1.
    QTest::mouseClick(Labels(box).at(10), Qt::LeftButton);
    QTest::mouseClick(OkButton(box), Qt::LeftButton);
  });
  EXPECT_TRUE(secondSeen);
  EXPECT_TRUE(parent.findChildren<AboutBox*>().isEmpty());
  // The second box runs the same action as the first would have.
  EXPECT_EQ(actions.webSite, 1);
}

TEST(ApplicationIconTest, BuiltInSizesLoad) {
  for (int size : {16, 32, 48, 64, 128, 256}) {
    // A picture missing from the resources gives a null pixmap of size 0 by 0, so the size
    // comparison also catches a failed load.
    const QPixmap icon(QStringLiteral(":/icons/quorvel-%1.png").arg(size));
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
  }
}

}  // namespace
