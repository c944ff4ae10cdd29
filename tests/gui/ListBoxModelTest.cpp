// The sorted list box's order against the collator's own: whatever the model does to sort a large
// listing quickly, each locale must see exactly the order of the collator's sort keys, equal texts in
// the order they came.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include <QLocale>

#include "ItemLists.h"
#include "ListBoxModel.h"
#include "ListingLines.h"
#include "ListingText.h"

namespace {

// Names that sort differently by bytes, by letter case and by locale; equal texts in other bytes.
const std::vector<std::string> kTrickyNames = {
    "b",
    "A",
    "a",
    "B",
    "ch",
    "cz",
    "hz",
    "h",
    "Ch",
    "c",
    "10",
    "9",
    "1",
    "01",
    "a1",
    "a-1",
    "a_1",
    "a 1",
    "a.txt",
    "A.TXT",
    "a.txt",
    "-rw-r--r--",
    "drwxr-xr-x",
    "~tmp",
    "#1",
    "[x]",
    "{x}",
    "x!",
    "x?",
    "x~",
    "v",
    "w",
    "wa",
    "vb",
    "aa",
    "å",
    "zz",
    "",
    // Cyrillic in UTF-8: "Отчёт", "отчет", "ёлка", "елка", "Яма", "я".
    "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82",
    "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82",
    "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0",
    "\xD0\xB5\xD0\xBB\xD0\xBA\xD0\xB0",
    "\xD0\xAF\xD0\xBC\xD0\xB0",
    "\xD1\x8F",
    // The same names in cp1251: equal texts in other bytes.
    "\xCE\xF2\xF7\xB8\xF2",
    "\xEE\xF2\xF7\xE5\xF2",
    "\xB8\xEB\xEA\xE0",
    "\xDF\xEC\xE0",
    // Control characters, which collators may ignore, DEL and a tab.
    "\x01"
    "a",
    "a\x01",
    "\x7F",
    "a\tb",
    "\x01",
    // Listing lines alike up to the name.
    "-rw-r--r--    1 ftp      ftp          1024 Dec 18 10:00 Entry-10.dat",
    "-rw-r--r--    1 ftp      ftp          1024 Dec 18 10:00 entry-9.dat",
    "-rw-r--r--    1 ftp      ftp          1024 Dec 18 10:00 entry-9.DAT",
    "-rw-r--r--    1 ftp      ftp          1024 Dec 18 10:00 \xCE\xF2\xF7\xB8\xF2.txt",
    "-rw-r--r--    1 ftp      ftp          1024 Dec 18 10:00 \xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt",
};

// Many lines of few letters, so that equal, prefix and near names meet often in the sort.
std::vector<std::string> RandomNames() {
  const std::vector<std::string> pieces = {"a", "A", "b",        "c",        "h",    "-",    ".",   " ",
                                           "1", "2", "\xD0\xB5", "\xD1\x91", "\xE5", "\xB8", "\x01"};
  std::mt19937 generator(21);
  std::vector<std::string> names(3000);
  for (std::string& name : names) {
    const size_t length = generator() % 6;
    for (size_t i = 0; i < length; ++i) {
      name += pieces[generator() % pieces.size()];
    }
  }
  return names;
}

// The lines' bytes in the order of the collator's sort keys for the texts, stable.
std::vector<std::string> CollatorOrder(const std::vector<std::string>& lines, TServerCodePage codePage) {
  const QCollator collator = DesktopListCollator();
  std::vector<QCollatorSortKey> keys;
  for (const std::string& line : lines) {
    keys.push_back(collator.sortKey(ServerText(line, codePage)));
  }
  std::vector<size_t> order(lines.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  std::vector<std::string> sorted;
  for (const size_t index : order) {
    sorted.push_back(lines[index]);
  }
  return sorted;
}

std::vector<std::string> ModelOrder(const TListBoxModel& model) {
  std::vector<std::string> raw;
  for (int i = 0; i < model.Count(); ++i) {
    raw.push_back(model.RawItem(i));
  }
  return raw;
}

class ListBoxOrder : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()))); }
  void TearDown() override { QLocale::setDefault(saved_); }

 private:
  const QLocale saved_;
};

TEST_P(ListBoxOrder, IsTheCollatorsOrderWithEqualTextsInArrivalOrder) {
  const std::vector<std::string> random = RandomNames();
  for (const std::vector<std::string>* lines : {&kTrickyNames, &random}) {
    for (const TServerCodePage codePage : {TServerCodePage::Windows1251, TServerCodePage::Koi8R}) {
      TListBoxModel model;
      model.AssignSorted(*lines, codePage);
      EXPECT_EQ(ModelOrder(model), CollatorOrder(*lines, codePage)) << lines->size() << " lines";
    }
  }
}

// A listing of plain ASCII names sorts without the collator's keys: mixing in one Cyrillic name
// must not change the places of the others.
TEST_P(ListBoxOrder, HoldsWhenOneLineIsNotAscii) {
  std::vector<std::string> lines;
  for (int i = 300; i > 0; --i) {
    lines.push_back((i % 2 == 0 ? "Entry-" : "entry_") + std::to_string(i % 37) + ".dat");
  }
  lines.insert(lines.begin() + 150, "\xD0\xB5ntry-5.dat");
  TListBoxModel model;
  model.AssignSorted(lines, TServerCodePage::Windows1251);
  EXPECT_EQ(ModelOrder(model), CollatorOrder(lines, TServerCodePage::Windows1251));
}

INSTANTIATE_TEST_SUITE_P(Locales, ListBoxOrder,
                         testing::Values("C", "en_US", "ru_RU", "cs_CZ", "sv_SE", "da_DK"));

}  // namespace

namespace {

TEST(ListingText, KeepsEveryByteWhileItGrowsPastManyPages) {
  TListingText text;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "-rw-r--r-- 1 ftp ftp " + std::to_string(i) + " entry\r\n";
    EXPECT_EQ(text.Write(line.data(), static_cast<int64_t>(line.size())), static_cast<int64_t>(line.size()));
    expected += line;
  }
  ASSERT_EQ(text.View(), expected);
  // A write past the end leaves zeros; a shrink and a regrowth bring no old bytes back.
  text.Seek(3, TSeekOrigin::soEnd);
  text.Write("x", 1);
  EXPECT_EQ(text.View().substr(expected.size()), std::string("\0\0\0x", 4));
  text.SetSize(4);
  text.SetSize(8);
  EXPECT_EQ(text.View(), std::string("-rw-\0\0\0\0", 8));
  char read[16] = {};
  text.SetPosition(2);
  EXPECT_EQ(text.Read(read, sizeof read), 6);
  EXPECT_EQ(std::string(read, 6), std::string("w-\0\0\0\0", 6));
}

// The window hands the model the listing's text and the places of its lines in it.
TEST(ListBoxText, ShowsTheLinesOfTheTextDecodedAndKeepsTheirBytes) {
  auto text = std::make_unique<TListingText>();
  const std::string listing = "b.txt\r\n\xCE\xF2\xF7\xB8\xF2\r\nA.txt\r\n\r\na.txt\r\n";
  text->Write(listing.data(), static_cast<int64_t>(listing.size()));
  const std::vector<std::string_view> lines = ListingLines(text->View());
  const std::vector<std::string> copies(lines.begin(), lines.end());
  TListBoxModel model;
  model.AssignSorted(std::move(text), lines, TServerCodePage::Windows1251);
  const std::vector<std::string> shown = ModelOrder(model);
  ASSERT_EQ(shown, CollatorOrder(copies, TServerCodePage::Windows1251));
  const int report =
      static_cast<int>(std::find(shown.begin(), shown.end(), "\xCE\xF2\xF7\xB8\xF2") - shown.begin());
  EXPECT_EQ(model.data(model.index(report), Qt::DisplayRole).toString(), QStringLiteral("Отчёт"));
  EXPECT_EQ(model.data(model.index(report), TListBoxModel::RawBytesRole).toByteArray(),
            "\xCE\xF2\xF7\xB8\xF2");
  EXPECT_EQ(model.Item(report), QStringLiteral("Отчёт"));
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
