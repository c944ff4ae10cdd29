#include "ListBoxModel.h"

#include <algorithm>
#include <numeric>

#include "ItemLists.h"

TListBoxModel::TListBoxModel(QObject* parent) : QAbstractListModel(parent) {}

void TListBoxModel::AssignSorted(std::vector<std::string> lines, TServerCodePage codePage) {
  std::vector<TItem> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    items[i].text = ServerText(lines[i], codePage);
    items[i].raw = std::move(lines[i]);
  }
  // The emptied lines would otherwise stay until the end, beside the sort keys.
  lines = std::vector<std::string>();
  // Sort keys are computed once per line; comparing through the collator each time would cost a
  // full collation per comparison.
  std::vector<size_t> order(items.size());
  {
    const QCollator collator = DesktopListCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const TItem& item : items) {
      keys.push_back(collator.sortKey(item.text));
    }
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&keys](size_t a, size_t b) { return keys[a].compare(keys[b]) < 0; });
  }
  std::vector<TItem> sorted;
  sorted.reserve(items.size());
  for (size_t index : order) {
    sorted.push_back(std::move(items[index]));
  }
  beginResetModel();
  items_ = std::move(sorted);
  endResetModel();
}

void TListBoxModel::Clear() {
  if (items_.empty()) {
    return;
  }
  beginResetModel();
  items_.clear();
  endResetModel();
}

void TListBoxModel::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(index);
  }
}

const std::string& TListBoxModel::RawItem(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].raw;
}

QString TListBoxModel::Item(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

void TListBoxModel::SetItemHeight(int height) {
  itemSize_.setHeight(height);
}

void TListBoxModel::SetItemWidth(int width) {
  itemSize_.setWidth(width);
}

int TListBoxModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : Count();
}

QVariant TListBoxModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) {
    return {};
  }
  const TItem& item = items_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return item.text;
    case RawBytesRole:
      return QByteArray(item.raw.data(), static_cast<qsizetype>(item.raw.size()));
    case Qt::SizeHintRole:
      return itemSize_;
    default:
      return {};
  }
}
