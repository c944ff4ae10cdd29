// The main menu with its shortcuts, the exit and about commands, help and colour, and the hints.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "ScriptedSession.h"
#include "TamselHint.h"
#include "WindowTestSupport.h"

namespace {

QAction* Item(const TWindowUnderTest& window, const char* name) {
  return window.Form->findChild<QAction*>(QString::fromLatin1(name));
}

TEST(MainMenu, HoldsItsItemsInOrderWithTheirShortcuts) {
  TWindowUnderTest window;
  const std::vector<std::pair<QString, QString>> expected = {{"Новый", "Ctrl+N"},
                                                             {"Подключиться", "Ctrl+E"},
                                                             {"Загрузить на сервер", "Ctrl+U"},
                                                             {"Загрузить с сервера", "Ctrl+D"},
                                                             {"Назад", "Ctrl+B"},
                                                             {"Удалить", "Del"},
                                                             {"Отменить", "Ctrl+Z"},
                                                             {"Создать директорию", "Ctrl+J"},
                                                             {"Выбрать файлы", "Ctrl+S"},
                                                             {"Взять папку для закачки…", "Ctrl+Shift+O"},
                                                             {"Удалить список файлов", "Ctrl+L"},
                                                             {"Цвет", "Ctrl+M"},
                                                             {"Помощь", "F1"},
                                                             {"О программе", "Ctrl+A"},
                                                             {"Выйти", "Esc"}};
  QMenu* file = window.Form->findChild<QMenu*>("N1");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->title(), "Файл");
  ASSERT_EQ(file->actions().size(), static_cast<qsizetype>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(file->actions()[static_cast<qsizetype>(i)]->text(), expected[i].first);
    EXPECT_EQ(file->actions()[static_cast<qsizetype>(i)]->shortcut().toString(), expected[i].second);
  }
}

TEST(MainMenu, ItemsReachTheirCommandsEvenWithButtonsDisabled) {
  TWindowUnderTest window;
  for (QToolButton* button : window.Form->findChildren<QToolButton*>()) {
    button->setEnabled(false);
  }
  Item(window, "N5")->trigger();
  EXPECT_EQ(window.Shell.Started, QStringList({QCoreApplication::applicationFilePath()}));
  Item(window, "N6")->trigger();  // the port field is empty at a first start
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"'' is not a valid integer value."}));
  Item(window, "N11")->trigger();
  EXPECT_TRUE(window.Form->AbortRequested);
  Item(window, "N12")->trigger();
  EXPECT_EQ(window.Dialogs.InputCaptions, QStringList({"Создать новую директорию"}));
  window.Dialogs.OpenAnswers.push_back({"/tmp/a"});
  Item(window, "N13")->trigger();
  EXPECT_EQ(window.Items("ComboBox2"), QStringList({"/tmp/a"}));
  window.Dialogs.FolderAnswers.push_back(window.Folder.Path());
  Item(window, "N19")->trigger();
  EXPECT_EQ(window.Dialogs.FolderCaptions, QStringList({"Взять папку для закачки"}));
  EXPECT_EQ(window.Items("ComboBox2"), QStringList({"/tmp/a", window.Folder.Path() + "/"}));
  Item(window, "N14")->trigger();
  EXPECT_TRUE(window.Items("ComboBox2").isEmpty());
  window.Dialogs.ColorAnswers.push_back(QColor(10, 20, 30));
  Item(window, "N15")->trigger();
  EXPECT_EQ(window.Form->palette().color(QPalette::Window), QColor(10, 20, 30));
  Item(window, "N16")->trigger();
  EXPECT_EQ(window.Shell.Terminated, 1);
}

TEST(MainMenu, ShortcutsWinOverAFocusedTextField) {
  ScriptedServer server;
  ScriptPwdAndList(ScriptLogin(server), "/", {"-rw-r--r-- 1 u g 5 Dec 17 03:00 a.txt"});
  server.Start();
  TWindowUnderTest window;
  window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());
  QLineEdit* field = window.Combo("FTPServerEdit")->lineEdit();
  window.Form->activateWindow();
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.Form.get()));
  field->setCursorPosition(0);

  QTest::keyClick(field, Qt::Key_Delete);
  EXPECT_EQ(window.ErrorBoxes.Texts, QStringList({"List index out of bounds (-1)"}));
  EXPECT_EQ(field->text(), QString::fromStdString(PlainFtp(server.Address())));

  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window.Form->AbortRequested);

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(window.Shell.Terminated, 1);
  // Ending the program saves nothing.
  EXPECT_FALSE(QFile::exists(window.Folder.SettingsFile()));
}

TEST(AboutBox, EachOpeningBuildsANewBoxDestroyedWhenItCloses) {
  TWindowUnderTest window;
  QList<QPointer<QDialog>> boxes;
  for (int opening = 0; opening < 2; ++opening) {
    QTimer::singleShot(0, [&boxes] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      boxes << box;
      if (box != nullptr) {
        box->accept();
      }
    });
    window.Click("SpeedButton13");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0].isNull());
  EXPECT_TRUE(boxes[1].isNull());
}

TEST(Help, OpensTheFileOfTheCurrentDirectoryAndSaysNothingWithoutOne) {
  TWindowUnderTest window;
  Item(window, "N18")->trigger();
  // The build puts a copy beside the test programs' folder only for the program; here there is none.
  const qsizetype openedWithout = window.Shell.Opened.size();
  QFile help("Help.rtf");
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  help.close();
  Item(window, "N18")->trigger();
  ASSERT_EQ(window.Shell.Opened.size(), openedWithout + 1);
  EXPECT_EQ(window.Shell.Opened.back(), QUrl::fromLocalFile(QFileInfo("Help.rtf").absoluteFilePath()));
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty());
}

TEST(Hints, ShowOnSeveralLinesInTheStylersFont) {
  TWindowUnderTest window;
  QToolButton* button = window.Find<QToolButton>("createdirbutton");
  EXPECT_EQ(button->toolTip(), "Создать *директорию");
  QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(button, &event);
  QTRY_VERIFY(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), "Создать \nдиректорию");
  EXPECT_EQ(QToolTip::font().family(), window.Form->TamselHint1.Font().family());
  EXPECT_EQ(QToolTip::font().pixelSize(), 11);
  QToolTip::hideText();
}

}  // namespace
