// The window as a Russian user meets it: Qt's own texts in Russian, every designed caption whole in the
// fonts installed, the password field empty without a keyring, tool buttons a screen reader can name.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "Application.h"
#include "QtDialogs.h"
#include "WindowTestSupport.h"

namespace {

// Every text a user reads in the widget and its children: captions, labels, menu items.
QStringList VisibleTexts(const QWidget& top) {
  QStringList texts;
  for (const QAbstractButton* button : top.findChildren<QAbstractButton*>()) {
    texts << button->text();
  }
  for (const QLabel* label : top.findChildren<QLabel*>()) {
    texts << label->text();
  }
  for (const QGroupBox* group : top.findChildren<QGroupBox*>()) {
    texts << group->title();
  }
  // A menu item's shortcut ("Ctrl+C") is no word.
  for (const QAction* action : top.actions()) {
    texts << action->text().section(u'\t', 0, 0);
  }
  texts.removeAll(QString());
  // "&" marks the mnemonic letter.
  texts.replaceInStrings(QStringLiteral("&"), QString());
  return texts;
}

// The texts that hold a word in Latin letters: Qt's untranslated words ("OK" included). The colour
// dialog's "HTML" is no word to translate.
QStringList EnglishTexts(const QStringList& texts) {
  static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{2,}"));
  QStringList english;
  for (const QString& text : texts) {
    QString words = text;
    words.remove(QStringLiteral("HTML"));
    if (words.contains(latinWord)) {
      english << text;
    }
  }
  return english;
}

// Runs the dialog; once it is up, its texts are taken and it is closed.
QStringList TextsOfModalDialog(const std::function<void()>& open) {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      ADD_FAILURE() << "no dialog came up";
      return;
    }
    texts = VisibleTexts(*dialog);
    QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
  });
  open();
  return texts;
}

class RussianQtTexts : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Application::LoadQtTranslation(*qApp)); }
};

TEST_F(RussianQtTexts, StandardDialogsAndContextMenusHaveNoEnglishWord) {
  TQtDialogs dialogs;
  const QString filter = QStringLiteral("Все файлы (*)");
  const QStringList save =
      TextsOfModalDialog([&] { dialogs.SaveFile(nullptr, QStringLiteral("а.txt"), filter); });
  EXPECT_TRUE(save.contains(QStringLiteral("Сохранить"))) << save.join(" | ").toStdString();
  EXPECT_TRUE(save.contains(QStringLiteral("Отмена"))) << save.join(" | ").toStdString();
  EXPECT_EQ(EnglishTexts(save), QStringList());

  const QStringList open = TextsOfModalDialog([&] { dialogs.OpenFiles(nullptr, filter); });
  EXPECT_TRUE(open.contains(QStringLiteral("Открыть"))) << open.join(" | ").toStdString();
  EXPECT_EQ(EnglishTexts(open), QStringList());

  const QStringList input = TextsOfModalDialog([&] {
    dialogs.InputBox(nullptr, QStringLiteral("Создать новую директорию"), QStringLiteral("Название"),
                     QString());
  });
  EXPECT_TRUE(input.contains(QStringLiteral("ОК"))) << input.join(" | ").toStdString();
  EXPECT_TRUE(input.contains(QStringLiteral("Отмена"))) << input.join(" | ").toStdString();
  EXPECT_EQ(EnglishTexts(input), QStringList());

  const QStringList colour = TextsOfModalDialog([&] { dialogs.ChooseColor(nullptr, Qt::white); });
  EXPECT_TRUE(colour.contains(QStringLiteral("Отмена"))) << colour.join(" | ").toStdString();
  EXPECT_EQ(EnglishTexts(colour), QStringList());

  QLineEdit field(QStringLiteral("текст"));
  field.selectAll();
  const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  const QStringList items = VisibleTexts(*menu);
  EXPECT_GE(items.size(), 5) << items.join(" | ").toStdString();
  EXPECT_EQ(EnglishTexts(items), QStringList());
}

TEST(ClearTextQuestion, AsksInRussianAndGivesTheAnswerWithTheCheckBox) {
  struct TCase {
    const char* Button;  // none: Escape
    bool Ticked;
    TClearTextAnswer Answer;
  };
  const TCase cases[] = {{"Подключиться без шифрования", true, TClearTextAnswer::Connect},
                         {"Отмена", true, TClearTextAnswer::Cancel},
                         {nullptr, false, TClearTextAnswer::Cancel}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button == nullptr ? "Escape" : c.Button);
    QString title;
    QStringList texts;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      texts = VisibleTexts(*box);
      box->checkBox()->setChecked(c.Ticked);
      for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (c.Button != nullptr && button->text() == QString::fromUtf8(c.Button)) {
          button->click();
          return;
        }
      }
      QTest::keyClick(box, Qt::Key_Escape);
    });
    const TClearTextDecision decision =
        TQtDialogs().AskAboutClearText(nullptr, QStringLiteral("127.0.0.1:21"));
    EXPECT_EQ(title, QStringLiteral("Соединение без шифрования"));
    for (const char* caption :
         {"Подключиться без шифрования", "Отмена", "Больше не спрашивать для этого сервера"}) {
      EXPECT_TRUE(texts.contains(QString::fromUtf8(caption))) << texts.join(" | ").toStdString();
    }
    EXPECT_EQ(EnglishTexts(texts), QStringList());
    EXPECT_EQ(decision.Answer, c.Answer);
    EXPECT_EQ(decision.Remember, c.Ticked);
  }
}

// The fonts that start-up maps the design's fonts to.
class DesignedCaptions : public testing::Test {
 protected:
  static void SetUpTestSuite() { Application::SubstituteDesignFonts(); }
};

// The text shows whole in the combo box's text field, without scrolling: as Qt's line edit lays it
// out, 2 pixels of margin on each side and the cursor after the text.
int TextFieldRoom(const QLineEdit& field) {
  const QMargins margins = field.textMargins();
  return field.contentsRect().width() - margins.left() - margins.right() - 2 * 2;
}

TEST_F(DesignedCaptions, EveryCaptionAndDesignedTextFitsItsControl) {
  TWindowUnderTest window;
  const auto family = [](const QWidget& widget) { return QFontInfo(widget.font()).family().toStdString(); };

  const std::pair<const char*, const char*> checkBoxes[] = {
      {"tracecheckbox", "Показывать файлы"},
      {"UsePassive", "Использовать прокси-сервер"},
  };
  for (const auto& [name, caption] : checkBoxes) {
    const QCheckBox* box = window.Find<QCheckBox>(name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_EQ(box->text(), QString::fromUtf8(caption));
    EXPECT_LE(box->sizeHint().width(), box->width()) << name << " in " << family(*box);
  }

  const std::pair<const char*, const char*> fields[] = {
      {"FTPServerEdit", "Сервер"},
      {"FTPPortEdit", "21"},
      {"UserIDEdit", "Логин"},
      {"UserIDEdit", "anonymous"},
      {"DebugListBox", "Процесс подключения"},
      {"ComboBox2", "Файлы"},
      {"ComboBox7", "Сервер"},
      {"ComboBox8", "Порт"},
  };
  for (const auto& [name, text] : fields) {
    QComboBox* box = window.Combo(name);
    ASSERT_NE(box, nullptr) << name;
    const QLineEdit& field = *box->lineEdit();
    const int cursor = 1;
    const int needed = field.fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 1 + cursor;
    EXPECT_LE(needed, TextFieldRoom(field)) << name << " \"" << text << "\" in " << family(field);
  }
}

TEST(RussianWindow, PasswordFieldStartsEmptyWithoutAKeyring) {
  TWindowUnderTest window;
  EXPECT_EQ(window.Combo("PasswordEdit")->currentText(), QString());
}

TEST(RussianWindow, ToolButtonsAreNamedAfterTheirHints) {
  TWindowUnderTest window;
  const std::pair<const char*, const char*> buttons[] = {
      {"connectbutton", "Подключиться"},
      {"Uploadbutton", "Закачать"},
      {"SpeedButton3", "Скачать"},
      {"backbutton", "Назад"},
      {"DeleteButton", "Удалить"},
      {"AbortButton", "Отменить"},
      {"createdirbutton", "Создать директорию"},
      {"SpeedButton9", "Взять файлы для закачки"},
      {"SpeedButton10", "Очистить список файлов"},
      {"SpeedButton11", "Цвет"},
      {"SpeedButton12", "Выход"},
      {"SpeedButton13", "О программе"},
  };
  for (const auto& [name, spoken] : buttons) {
    QToolButton* button = window.Find<QToolButton>(name);
    ASSERT_NE(button, nullptr) << name;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr) << name;
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(spoken)) << name;
  }
  // The name follows the hint when it changes, as the connect button's does.
  window.Find<QToolButton>("connectbutton")->setToolTip(QStringLiteral("Отключиться"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window.Find<QToolButton>("connectbutton"))
                ->text(QAccessible::Name),
            QStringLiteral("Отключиться"));
}

}  // namespace
