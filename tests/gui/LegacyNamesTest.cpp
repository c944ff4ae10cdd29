// Names in the legacy Russian code pages against a real server that sends them as they are on disk:
// shown readable, while every command carries the server's own bytes. Enter on a listing line works as
// a double click does.

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>

#include "LocalFiles.h"
#include "RealFtpServer.h"
#include "WindowTestSupport.h"

namespace {

// "Отчёт.txt" in cp1251, "Документы" in KOI8-R, "Привет.txt" in UTF-8.
const std::string kReport1251 = "\xCE\xF2\xF7\xB8\xF2.txt";
const std::string kDocumentsKoi8 = "\xE4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xD9";
const std::string kHelloUtf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";

// pyftpdlib lists names that are not UTF-8 as question marks: only vsftpd sends them as they are.
class LegacyNames : public testing::Test {
 protected:
  void SetUp() override {
    QUORVEL_REQUIRE_SERVER(FtpServerKind::Vsftpd);
    server_ = RealFtpServer::Start(FtpServerKind::Vsftpd);
    // The top folder mixes cp1251 and UTF-8; the KOI8-R names are in a folder of their own, as a
    // listing is judged as a whole.
    server_->PutFile(kReport1251, report_);
    server_->PutFile(kHelloUtf8, "hello");
    server_->MakeDirectory("koi8");
    server_->MakeDirectory("koi8/" + kDocumentsKoi8);
    server_->PutFile("koi8/" + kDocumentsKoi8 + "/inside.txt", "x");
  }

  void Connect(TWindowUnderTest& window) const {
    window.FillIn(*server_);
    window.Click("connectbutton");
    ASSERT_TRUE(window.Connected()) << window.ErrorBoxes.Texts.join("\n").toStdString();
  }

  static void PressEnterOn(const TWindowUnderTest& window, const QString& lineEnd) {
    window.Select(lineEnd);
    QTest::keyClick(window.Find<QListView>("DirectoryListBox"), Qt::Key_Return);
  }

  static int LinesEndingWith(const TWindowUnderTest& window, const QString& end) {
    int count = 0;
    for (const QString& line : window.Listing()) {
      count += line.endsWith(end) ? 1 : 0;
    }
    return count;
  }

  const std::string report_ = RandomBytes(5000, 20);
  std::unique_ptr<RealFtpServer> server_;
};

TEST_F(LegacyNames, Cp1251FileIsShownReadableAndDownloadsByteExactUnderItsReadableName) {
  TWindowUnderTest window;
  Connect(window);
  EXPECT_EQ(LinesEndingWith(window, " Отчёт.txt"), 1) << window.Listing().join("\n").toStdString();
  EXPECT_EQ(LinesEndingWith(window, " Привет.txt"), 1) << window.Listing().join("\n").toStdString();

  const QString target = window.Folder.Path() + QStringLiteral("/Отчёт.txt");
  window.Dialogs.SaveAnswers.push_back(target);
  PressEnterOn(window, QStringLiteral("Отчёт.txt"));
  EXPECT_EQ(window.Dialogs.SavePresets, QStringList({QStringLiteral("Отчёт.txt")}));
  EXPECT_EQ(ReadLocal(target.toStdString()), report_);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

TEST_F(LegacyNames, Koi8DirectoryOpensByEnterAndAgainFromTheHistory) {
  TWindowUnderTest window;
  Connect(window);
  PressEnterOn(window, QStringLiteral(" koi8"));
  ASSERT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/koi8");
  EXPECT_EQ(LinesEndingWith(window, " Документы"), 1) << window.Listing().join("\n").toStdString();

  window.DoubleClick(QStringLiteral(" Документы"));
  const QString opened = QStringLiteral("/koi8/Документы");
  ASSERT_EQ(window.Combo("CurrentDirEdit")->currentText(), opened);
  EXPECT_EQ(LinesEndingWith(window, " inside.txt"), 1);

  // Disconnecting puts the path into the history; connecting again opens it with the server's bytes.
  window.Click("connectbutton");
  ASSERT_FALSE(window.Connected());
  window.Click("connectbutton");
  ASSERT_TRUE(window.Connected());
  EXPECT_EQ(window.Combo("CurrentDirEdit")->currentText(), opened);
  EXPECT_EQ(LinesEndingWith(window, " inside.txt"), 1);

  window.Click("backbutton");
  ASSERT_EQ(window.Combo("CurrentDirEdit")->currentText(), "/koi8");
  QComboBox* history = window.Combo("CurrentDirEdit");
  const int index = history->findText(opened);
  ASSERT_GE(index, 0) << window.Items("CurrentDirEdit").join(" | ").toStdString();
  history->setCurrentIndex(index);
  emit history->activated(index);
  EXPECT_EQ(history->currentText(), opened);
  EXPECT_EQ(LinesEndingWith(window, " inside.txt"), 1) << window.Listing().join("\n").toStdString();
  const std::string sent = "CWD /koi8/" + kDocumentsKoi8;
  int exactCommands = 0;
  for (const std::string& line : window.Trace) {
    exactCommands += line.find(sent + "<EOL>") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(exactCommands, 2);
  EXPECT_TRUE(window.ErrorBoxes.Texts.isEmpty()) << window.ErrorBoxes.Texts.join("\n").toStdString();
}

}  // namespace
