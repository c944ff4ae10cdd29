// Hidden files in the window's listing: shown by default, hidden and shown again with "Скрытые файлы" in
// the menu "Вид" (Ctrl+H) from the listing already read, the choice kept across starts; "." and ".."
// never shown.

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "ListBoxModel.h"
#include "ListingLine.h"
#include "RealFtpServer.h"
#include "WindowTestSupport.h"

namespace {

// Parses a raw listing line down to its name, so the tests compare names alone and not the sizes
// or dates a server prints beside them.
QString NameOf(const std::string& line) {
  return QString::fromStdString(ParseListingLine(line).Name);
}

// Reads the lines from the form's own items, not from the view. The names come back sorted, so the
// server's order does not matter, but an expected list must itself be written in sorted order.
QStringList ShownNames(const TWindowUnderTest& window) {
  QStringList names;
  for (int i = 0; i < window.Form->DirectoryItems().Count(); ++i) {
    names << NameOf(window.Form->DirectoryItems().RawItem(i));
  }
  names.sort();
  return names;
}

// Uses the view's row numbers as indices into DirectoryItems(), so it holds only while row i of
// the view shows item i. A filter that left the two out of step would give wrong names here.
QStringList SelectedNames(const TWindowUnderTest& window) {
  QStringList names;
  for (const QModelIndex& row :
       window.Find<QListView>("DirectoryListBox")->selectionModel()->selectedRows()) {
    names << NameOf(window.Form->DirectoryItems().RawItem(row.row()));
  }
  names.sort();
  return names;
}

QAction* HiddenFilesItem(const TWindowUnderTest& window) {
  return window.Find<QAction>("N21");
}

// Ctrl+H while the server field has the focus: the menu's shortcut wins over the field.
void PressCtrlH(const TWindowUnderTest& window) {
  QLineEdit* field = window.Combo("FTPServerEdit")->lineEdit();
  window.Form->activateWindow();
  field->setFocus();
  // A failed ASSERT leaves only this helper: the calling test goes on, and its next check of the
  // menu item then fails too.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.Form.get()));
  const QString text = field->text();
  QTest::keyClick(field, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(field->text(), text);
}

TEST(ViewMenu, FollowsTheFileMenuWithTheHiddenFilesItemCheckedAtAFirstStart) {
  TWindowUnderTest window;
  const QList<QAction*> menus = window.Find<QMenuBar>("MainMenu1")->actions();
  // Must stop the test on a mismatch, as the lines below index the list.
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text(), "Файл");
  EXPECT_EQ(menus[1]->text(), "Вид");
  ASSERT_EQ(menus[1]->menu()->actions(), QList<QAction*>({HiddenFilesItem(window)}));
  EXPECT_EQ(HiddenFilesItem(window)->text(), "Скрытые файлы");
  EXPECT_EQ(HiddenFilesItem(window)->shortcut().toString(), "Ctrl+H");
  EXPECT_TRUE(HiddenFilesItem(window)->isCheckable());
  EXPECT_TRUE(HiddenFilesItem(window)->isChecked());
  // Without a connection there is nothing to show either way.
  PressCtrlH(window);
  EXPECT_FALSE(HiddenFilesItem(window)->isChecked());
  EXPECT_TRUE(window.Listing().isEmpty());
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

TEST(HiddenFiles, ShownByDefaultHiddenAndShownAgainWithoutANewListingAndKeptAcrossStarts) {
  QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
  const std::unique_ptr<RealFtpServer> server = RealFtpServer::Start(FtpServerKind::Vsftpd);
  server->PutFile(".htaccess", "Require all denied\n");
  server->PutFile("index.html", "<p>hello</p>\n");
  server->MakeDirectory("pub");
  // Both lists are in the sorted order ShownNames returns.
  const QStringList everything = {".htaccess", "index.html", "pub"};
  const QStringList visible = {"index.html", "pub"};

  TWindowUnderTest window;
  window.FillIn(*server);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << Boxes(window);
  EXPECT_EQ(ShownNames(window), everything);

  window.Select(" .htaccess");
  window.Select(" index.html", Qt::ControlModifier);
  // Counted after the connection's own listing, so an equal count after two presses shows that
  // neither sent a LIST.
  const int listings = CountSent(window, "LIST");
  PressCtrlH(window);
  EXPECT_FALSE(HiddenFilesItem(window)->isChecked());
  EXPECT_EQ(ShownNames(window), visible);
  // The selection follows the name, not the row number: .htaccess drops out with its line,
  // index.html stays selected.
  EXPECT_EQ(SelectedNames(window), QStringList({"index.html"}));
  EXPECT_EQ(NameOf(window.Form->DirectoryItems().RawItem(window.Form->DirectoryListBoxItemIndex())),
            "index.html");
  PressCtrlH(window);
  EXPECT_EQ(ShownNames(window), everything);
  // Showing the line again does not select it again.
  EXPECT_EQ(SelectedNames(window), QStringList({"index.html"}));
  EXPECT_EQ(CountSent(window, "LIST"), listings);

  // Hidden, and so at the next start: its listings leave them out from the first on.
  PressCtrlH(window);
  // The third press left the item unchecked (off, on, off), which differs from the first-start
  // default, so the check below can tell a kept choice from a reset one.
  window.Restart();
  EXPECT_FALSE(HiddenFilesItem(window)->isChecked());
  window.FillIn(*server);
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected()) << Boxes(window);
  EXPECT_EQ(ShownNames(window), visible);
  PressCtrlH(window);
  EXPECT_EQ(ShownNames(window), everything);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << Boxes(window);
}

}  // namespace
