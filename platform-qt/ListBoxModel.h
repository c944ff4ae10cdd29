#pragma once
// The items of a sorted list box whose lines came from outside as bytes: each item keeps its raw
// bytes (so that a name in another encoding goes back to the server unchanged) beside the text shown,
// decoded as server text. The whole list arrives at once and is sorted once.

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QByteArray>
#include <QSize>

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
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  // An index outside the list fails with "List index out of bounds (%d)".
  const std::string& RawItem(int index) const;
  QString Item(int index) const;
  // Every row is this tall (the list's item height).
  void SetItemHeight(int height);
  // The width the rows claim, so that the view can scroll to the end of the widest line.
  void SetItemWidth(int width);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  struct TItem {
    std::string raw;
    QString text;
  };

  void CheckIndex(int index) const;

  std::vector<TItem> items_;
  QSize itemSize_{0, 18};
};
