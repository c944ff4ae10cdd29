#pragma once
// The items of a sorted list box whose lines came from outside as bytes: each item keeps its raw
// bytes (so that a name in another encoding goes back to the server unchanged) and shows them decoded
// as server text. The whole list arrives at once and is sorted once. A listing may hold a hundred
// thousand lines, so the bytes stay in one block, each item is a place in it, and a line is decoded
// only when it is shown.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractListModel>
#include <QByteArray>
#include <QCollator>
#include <QSize>

#include "ListingText.h"
#include "ServerText.h"

class TListBoxModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // The item's raw bytes, as a QByteArray.
  static constexpr int RawBytesRole = Qt::UserRole + 1;

  explicit TListBoxModel(QObject* parent = nullptr);

  // Replaces every item by the lines, in the order of a sorted desktop list (stable for equal texts);
  // lines that are not UTF-8 are shown in the code page.
  void AssignSorted(std::vector<std::string> lines, TServerCodePage codePage);
  // The same for lines that lie in the text: the model keeps the text rather than a copy of each line,
  // and shares it with whoever keeps the whole listing while the list shows some of its lines.
  // Fails with std::length_error for a text of 4 GiB or more.
  void AssignSorted(std::shared_ptr<const TListingText> text, const std::vector<std::string_view>& lines,
                    TServerCodePage codePage);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // An index outside the list fails with "List index out of bounds (%d)".
  std::string RawItem(int index) const;
  QString Item(int index) const;
  // Every row is this tall (the list's item height).
  void SetItemHeight(int height);
  // The width the rows claim, so that the view can scroll to the end of the widest line.
  void SetItemWidth(int width);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Where an item's bytes lie in the text.
  struct TLine {
    uint32_t start;
    uint32_t length;
  };

 private:
  // The rank of each printable ASCII character in a collator's order (0: not measured or not usable).
  using TAsciiRanks = std::array<uint8_t, 128>;

  void CheckIndex(int index) const;
  std::vector<TLine> SortedLines(std::string_view text, std::vector<TLine> lines, TServerCodePage codePage);
  const TAsciiRanks& AsciiRanksOf(const QCollator& collator);

  std::shared_ptr<const TListingText> text_;
  std::vector<TLine> items_;
  TServerCodePage codePage_ = TServerCodePage::Windows1251;
  QSize itemSize_{0, 18};
  // Measuring the ranks costs some thousand sort keys: done once per locale.
  QString asciiRanksLocale_;
  TAsciiRanks asciiRanks_{};
};
