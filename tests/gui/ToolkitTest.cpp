// The toolkit rules the window relies on: integer conversion, the error box text, the gauge, the
// lists' search and order, the speed format and file-name parts.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>

#include "Application.h"
#include "Conversions.h"
#include "Gauge.h"
#include "ItemLists.h"
#include "ListBoxModel.h"
#include "PasswordComboBox.h"

namespace {

TEST(IntegerConversion, AcceptsTheToolkitForms) {
  // Both $ and 0x mark hexadecimal, so $15 and 0x15 give 1 * 16 + 5 = 21, and a sign may stand
  // before the prefix: -$10 is -16. The smallest int is written as -2147483647 - 1 because
  // 2147483648 alone does not fit an int.
  const std::pair<const char*, int> accepted[] = {{"21", 21},
                                                  {"  21", 21},
                                                  {"+21", 21},
                                                  {"-21", -21},
                                                  {"$15", 21},
                                                  {"0x15", 21},
                                                  {"0X1f", 31},
                                                  {"-$10", -16},
                                                  {"2147483647", 2147483647},
                                                  {"-2147483648", -2147483647 - 1},
                                                  {"$7FFFFFFF", 2147483647}};
  for (const auto& [text, value] : accepted) {
    EXPECT_EQ(StrToInt(QString::fromUtf8(text)), value) << text;
  }
}

TEST(IntegerConversion, RefusesEverythingElseWithItsMessage) {
  // The near misses set the limits: leading spaces are accepted but a leading tab or a trailing
  // space is not, a sign or prefix needs digits after it, and 2147483648 is one above the largest
  // int.
  const char* refused[] = {"",   " ", "Порт", "21 ",        "2 1",  "+",
                           "0x", "$", "1e3",  "2147483648", "21.0", "\t21"};
  for (const char* text : refused) {
    try {
      StrToInt(QString::fromUtf8(text));
      // Reached only when nothing was thrown; without it a wrongly accepted text would pass
      // unnoticed.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(ErrorBox, AddsAFullStopOnlyAfterCharactersAboveIt) {
  // The last character is compared with the full stop, code 0x2E. 'd' (0x64) and '0' (0x30) lie
  // above it and get a stop; ')' (0x29), '-' (0x2D) and the stop itself do not. An empty text has
  // no last character and stays empty.
  EXPECT_EQ(Application::ErrorBoxText("Not Connected"), "Not Connected.");
  EXPECT_EQ(Application::ErrorBoxText("List index out of bounds (-1)"), "List index out of bounds (-1)");
  EXPECT_EQ(Application::ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(Application::ErrorBoxText("Нет доступа"), "Нет доступа.");
  EXPECT_EQ(Application::ErrorBoxText("code 550"), "code 550.");
  EXPECT_EQ(Application::ErrorBoxText("end-"), "end-");
  EXPECT_EQ(Application::ErrorBoxText(""), "");
}

TEST(ErrorBox, GuardTurnsAnEscapedErrorIntoTheBox) {
  QStringList shown;
  // The presenter refers to the local list, so it has to be taken out again before the test
  // returns.
  Application::SetErrorBoxPresenter([&shown](const QString& text) { shown << text; });
  Application::Guarded([] { throw EConvertError("x"); });
  // A call that throws nothing must show nothing, which is why the list below holds exactly one
  // text.
  Application::Guarded([] {});
  Application::SetErrorBoxPresenter(nullptr);
  EXPECT_EQ(shown, QStringList({"'x' is not a valid integer value."}));
}

TEST(Gauge, ShowsTruncatedPercentKeptWithinItsRange) {
  TGauge gauge;
  EXPECT_EQ(gauge.PercentText(), "0%");
  gauge.SetMaxValue(3);
  // 2 of 3 is 66.67 percent, which is cut to 66 and not rounded to 67.
  gauge.SetProgress(2);
  EXPECT_EQ(gauge.PercentText(), "66%");
  gauge.SetProgress(10);
  EXPECT_EQ(gauge.Progress(), 3);
  // Lowering the maximum pulls the progress down with it, from 3 to 0. The range is then empty,
  // and the percentage must be 0 instead of a division by zero.
  gauge.SetMaxValue(0);
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.PercentText(), "0%");
  // Files beyond 32 bits.
  gauge.SetMaxValue(int64_t{8} << 40);
  gauge.SetProgress(int64_t{4} << 40);
  EXPECT_EQ(gauge.PercentDone(), 50);
  gauge.SetMaxValue(std::numeric_limits<int64_t>::max());
  // The division drops a remainder, so this is slightly less than a quarter and shows as 24.
  // Multiplying such a progress by 100 would overflow 64 bits.
  gauge.SetProgress(std::numeric_limits<int64_t>::max() / 4);
  EXPECT_EQ(gauge.PercentDone(), 24);
  EXPECT_EQ(gauge.property("Progress").toLongLong(), std::numeric_limits<int64_t>::max() / 4);
}

TEST(Gauge, RefusesAMaximumBelowItsMinimum) {
  TGauge gauge;
  try {
    gauge.SetMaxValue(-1);
    ADD_FAILURE() << "accepted -1";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "Value must be between 0 and 9223372036854775807");
  }
  // The refused value changes nothing: the maximum is still the 100 a new gauge starts with.
  EXPECT_EQ(gauge.MaxValue(), 100);
}

TEST(ComboSearch, IgnoresLetterCaseCyrillicIncluded) {
  QComboBox box;
  box.addItems({"ftp.example.org", "Сервер", "ёлка"});
  EXPECT_EQ(FindExactIgnoringCase(box, "FTP.EXAMPLE.ORG"), 0);
  EXPECT_EQ(FindExactIgnoringCase(box, "сЕРВЕР"), 1);
  EXPECT_EQ(FindExactIgnoringCase(box, "ЁЛКА"), 2);
  // The whole text has to match; the beginning of an item is not enough.
  EXPECT_EQ(FindExactIgnoringCase(box, "Серв"), -1);
  EXPECT_EQ(FindExactIgnoringCase(box, ""), -1);
}

TEST(SortedLists, SortLikeADesktopListWithoutRegardToCase) {
  QComboBox box;
  for (const char* text : {"b", "A", "c", "B", "a"}) {
    AddSortedItem(box, QString::fromUtf8(text));
  }
  QStringList items;
  for (int i = 0; i < box.count(); ++i) {
    items << box.itemText(i);
  }
  // Equal but for case: the one added first stays first.
  EXPECT_EQ(items, QStringList({"A", "a", "b", "B", "c"}));

  TListBoxModel model;
  // The bytes CE F2 are not valid UTF-8, since F2 cannot continue a sequence, so this item has to
  // be read in the code page passed here.
  model.AssignSorted({"b", "A", "c", "B", "a", "\xCE\xF2"}, TServerCodePage::Windows1251);
  ASSERT_EQ(model.Count(), 6);
  EXPECT_EQ(model.Item(0), "A");
  EXPECT_EQ(model.Item(4), "c");
  // A line that is not UTF-8 shows in the listing's code page and keeps its bytes.
  EXPECT_EQ(model.RawItem(5), "\xCE\xF2");
  EXPECT_EQ(model.Item(5), "От");
}

TEST(SortedLists, IndexOutsideTheListFails) {
  TListBoxModel model;
  model.AssignSorted({"one"}, TServerCodePage::Windows1251);
  // With one item only index 0 is valid; these are its neighbours on both sides.
  for (int index : {-1, 1}) {
    try {
      model.RawItem(index);
      ADD_FAILURE() << index;
    } catch (const EListError& error) {
      EXPECT_EQ(std::string(error.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(SpeedText, UsesTheLocaleSeparatorWithoutGrouping) {
  // The default locale belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  EXPECT_EQ(FormatTwoDecimals(1.0), "1,00");
  EXPECT_EQ(FormatTwoDecimals(1234.564), "1234,56");
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(FormatTwoDecimals(1234.565), "1234.57");
  EXPECT_EQ(FormatTwoDecimals(0), "0.00");
  QLocale::setDefault(saved);
}

TEST(FileNames, AreWhatFollowsTheLastSlash) {
  EXPECT_EQ(ExtractFileName("/home/user/file.txt"), "file.txt");
  EXPECT_EQ(ExtractFileName("file.txt"), "file.txt");
  // A path that ends in a slash has an empty file name, not the name of its last directory.
  EXPECT_EQ(ExtractFileName("/home/user/dir/"), "");
  EXPECT_EQ(ExtractFileName("C:file"), "C:file");
}

TEST(PasswordBox, MasksItsFieldAndItsList) {
  TPasswordComboBox box;
  // A combo box has a line edit only while it is editable, so this must come before the echo mode
  // is read.
  box.setEditable(true);
  box.addItem("secret");
  EXPECT_EQ(box.lineEdit()->echoMode(), QLineEdit::Password);
  // The mask keeps the length of the text: six characters for "secret".
  EXPECT_EQ(TPasswordComboBox::Masked("secret").size(), 6);
  EXPECT_FALSE(TPasswordComboBox::Masked("secret").contains("s"));
}

}  // namespace
