#include "ListBoxModel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "ItemLists.h"

namespace {

using TLine = TListBoxModel::TLine;
using TRanks = std::array<uint8_t, 128>;

constexpr char kFirstPrintable = ' ';
constexpr char kLastPrintable = '~';

std::string_view BytesOf(std::string_view text, TLine line) {
  return text.substr(line.start, line.length);
}

QCollatorSortKey SortKeyOf(const QCollator& collator, std::string_view bytes, TServerCodePage codePage) {
  return collator.sortKey(ServerText(bytes, codePage));
}

// Checks, a group of strings of equal ranks at a time, that each group's sort keys are equal among
// themselves and greater than the group's before.
class TGroupChecker {
 public:
  explicit TGroupChecker(const QCollator& collator) : collator_(collator), previous_(collator.sortKey({})) {}

  bool Check(const std::vector<QString>& group) {
    std::optional<QCollatorSortKey> first;
    for (const QString& text : group) {
      const QCollatorSortKey key = collator_.sortKey(text);
      if (first ? first->compare(key) != 0 : previous_.compare(key) >= 0) {
        return false;
      }
      if (!first) {
        first = key;
      }
    }
    if (first) {
      previous_ = *first;
    }
    return true;
  }

 private:
  const QCollator& collator_;
  QCollatorSortKey previous_;
};

// Whether the collator orders every string of up to two printable characters as comparing the
// characters' ranks one by one does, the shorter first where one begins the other. A locale whose
// rules join letters (Czech "ch" after "h") or tell letters apart only by accent-like weights
// fails here, and its lines all go through the collator's keys.
bool RanksMatchCollator(const QCollator& collator, const TRanks& ranks, uint8_t highestRank) {
  std::vector<std::vector<QChar>> byRank(highestRank + 1U);
  for (char character = kFirstPrintable; character <= kLastPrintable; ++character) {
    byRank[ranks[static_cast<unsigned char>(character)]].push_back(QChar::fromLatin1(character));
  }
  TGroupChecker checker(collator);
  for (uint8_t first = 1; first <= highestRank; ++first) {
    std::vector<QString> group;
    for (const QChar character : byRank[first]) {
      group.emplace_back(character);
    }
    if (!checker.Check(group)) {
      return false;
    }
    for (uint8_t second = 1; second <= highestRank; ++second) {
      group.clear();
      for (const QChar a : byRank[first]) {
        for (const QChar b : byRank[second]) {
          group.push_back(QString(a) + b);
        }
      }
      if (!checker.Check(group)) {
        return false;
      }
    }
  }
  return true;
}

// Ranks 1, 2, ... of the printable ASCII characters in the collator's order, one rank for the
// characters it does not tell apart (upper and lower case); no ranks at all where comparing ranks
// would not give the collator's order.
TRanks MeasureAsciiRanks(const QCollator& collator) {
  std::vector<std::pair<QCollatorSortKey, char>> characters;
  for (char character = kFirstPrintable; character <= kLastPrintable; ++character) {
    characters.emplace_back(collator.sortKey(QString(QChar::fromLatin1(character))), character);
  }
  std::stable_sort(characters.begin(), characters.end(),
                   [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
  TRanks ranks{};
  uint8_t rank = 1;
  for (size_t i = 0; i < characters.size(); ++i) {
    if (i > 0 && characters[i - 1].first.compare(characters[i].first) != 0) {
      ++rank;
    }
    ranks[static_cast<unsigned char>(characters[i].second)] = rank;
  }
  return RanksMatchCollator(collator, ranks, rank) ? ranks : TRanks{};
}

bool RanksCover(std::string_view bytes, const TRanks& ranks) {
  return std::all_of(bytes.begin(), bytes.end(), [&ranks](char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code < ranks.size() && ranks[code] != 0;
  });
}

// The first position from `from` on where a and b differ, or `end`. Listing lines share long
// beginnings (permissions, owner, size, date), so the bytes are compared a word at a time.
size_t FirstDifference(const char* a, const char* b, size_t from, size_t end) {
  size_t i = from;
  for (; i + sizeof(uint64_t) <= end; i += sizeof(uint64_t)) {
    uint64_t wordA = 0;
    uint64_t wordB = 0;
    std::memcpy(&wordA, a + i, sizeof wordA);
    std::memcpy(&wordB, b + i, sizeof wordB);
    if (const uint64_t difference = wordA ^ wordB; difference != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                                 : std::countl_zero(difference);
      return i + static_cast<size_t>(bit) / 8;
    }
  }
  while (i < end && a[i] == b[i]) {
    ++i;
  }
  return i;
}

bool RanksLess(std::string_view a, std::string_view b, const TRanks& ranks) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = FirstDifference(a.data(), b.data(), 0, common); i < common;
       i = FirstDifference(a.data(), b.data(), i + 1, common)) {
    const uint8_t rankA = ranks[static_cast<unsigned char>(a[i])];
    const uint8_t rankB = ranks[static_cast<unsigned char>(b[i])];
    if (rankA != rankB) {
      return rankA < rankB;
    }
  }
  return a.size() < b.size();
}

// Where the lines came: empty lines may share a start with the line after them.
bool CameEarlier(TLine a, TLine b) {
  return a.start != b.start ? a.start < b.start : a.length < b.length;
}

struct TKeyedLines {
  std::vector<TLine> lines;
  std::vector<QCollatorSortKey> keys;
};

// The lines sorted by the collator's keys, stable, with their keys in the same order.
TKeyedLines SortByCollatorKeys(std::string_view text, const std::vector<TLine>& lines,
                               const QCollator& collator, TServerCodePage codePage) {
  std::vector<QCollatorSortKey> keys;
  keys.reserve(lines.size());
  for (const TLine line : lines) {
    keys.push_back(SortKeyOf(collator, BytesOf(text, line), codePage));
  }
  std::vector<uint32_t> order(lines.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
  TKeyedLines sorted;
  sorted.lines.reserve(lines.size());
  sorted.keys.reserve(lines.size());
  for (const uint32_t index : order) {
    sorted.lines.push_back(lines[index]);
    sorted.keys.push_back(std::move(keys[index]));
  }
  return sorted;
}

// Merges lines sorted by ranks with lines sorted by keys. A ranked line gets its key only while it
// waits at the head of the merge, so that at most one such key exists at a time.
std::vector<TLine> MergeByKeys(std::string_view text, const std::vector<TLine>& ranked,
                               const TKeyedLines& keyed, const QCollator& collator,
                               TServerCodePage codePage) {
  std::vector<TLine> merged;
  merged.reserve(ranked.size() + keyed.lines.size());
  size_t next = 0;
  size_t nextKeyed = 0;
  std::optional<QCollatorSortKey> headKey;
  while (next < ranked.size() && nextKeyed < keyed.lines.size()) {
    if (!headKey) {
      headKey = SortKeyOf(collator, BytesOf(text, ranked[next]), codePage);
    }
    const int order = headKey->compare(keyed.keys[nextKeyed]);
    if (order < 0 || (order == 0 && CameEarlier(ranked[next], keyed.lines[nextKeyed]))) {
      merged.push_back(ranked[next++]);
      headKey.reset();
    } else {
      merged.push_back(keyed.lines[nextKeyed++]);
    }
  }
  merged.insert(merged.end(), ranked.begin() + static_cast<ptrdiff_t>(next), ranked.end());
  merged.insert(merged.end(), keyed.lines.begin() + static_cast<ptrdiff_t>(nextKeyed), keyed.lines.end());
  return merged;
}

TLine PlaceIn(std::string_view text, std::string_view line) {
  const auto textStart = reinterpret_cast<uintptr_t>(text.data());
  const auto lineStart = reinterpret_cast<uintptr_t>(line.data());
  if (line.size() > text.size() || lineStart < textStart ||
      lineStart - textStart > text.size() - line.size()) {
    throw std::invalid_argument("A line outside the text");
  }
  return {static_cast<uint32_t>(lineStart - textStart), static_cast<uint32_t>(line.size())};
}

}  // namespace

TListBoxModel::TListBoxModel(QObject* parent) : QAbstractListModel(parent) {}

void TListBoxModel::AssignSorted(std::vector<std::string> lines, TServerCodePage codePage) {
  auto text = std::make_unique<TListingText>();
  for (const std::string& line : lines) {
    text->Write(line.data(), static_cast<int64_t>(line.size()));
  }
  std::vector<std::string_view> places;
  places.reserve(lines.size());
  size_t start = 0;
  for (const std::string& line : lines) {
    places.push_back(text->View().substr(start, line.size()));
    start += line.size();
  }
  AssignSorted(std::move(text), places, codePage);
}

void TListBoxModel::AssignSorted(std::shared_ptr<const TListingText> text,
                                 const std::vector<std::string_view>& lines, TServerCodePage codePage) {
  const std::string_view all = text->View();
  if (all.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("The listing is too long to show");
  }
  std::vector<TLine> places;
  places.reserve(lines.size());
  for (const std::string_view line : lines) {
    places.push_back(PlaceIn(all, line));
  }
  std::vector<TLine> sorted = SortedLines(all, std::move(places), codePage);
  beginResetModel();
  text_ = std::move(text);
  items_ = std::move(sorted);
  codePage_ = codePage;
  endResetModel();
}

std::vector<TListBoxModel::TLine> TListBoxModel::SortedLines(std::string_view text, std::vector<TLine> lines,
                                                             TServerCodePage codePage) {
  const QCollator collator = DesktopListCollator();
  const TAsciiRanks& ranks = AsciiRanksOf(collator);
  // Lines of printable ASCII, all of a large listing as a rule, sort by their characters' ranks
  // without a sort key each; the others by the collator's keys, and the two merge.
  const auto others = std::stable_partition(lines.begin(), lines.end(), [text, &ranks](TLine line) {
    return RanksCover(BytesOf(text, line), ranks);
  });
  const std::vector<TLine> unranked(others, lines.end());
  lines.erase(others, lines.end());
  std::stable_sort(lines.begin(), lines.end(), [text, &ranks](TLine a, TLine b) {
    return RanksLess(BytesOf(text, a), BytesOf(text, b), ranks);
  });
  if (unranked.empty()) {
    return lines;
  }
  return MergeByKeys(text, lines, SortByCollatorKeys(text, unranked, collator, codePage), collator, codePage);
}

const TListBoxModel::TAsciiRanks& TListBoxModel::AsciiRanksOf(const QCollator& collator) {
  const QString locale = collator.locale().name() + u' ' + collator.locale().bcp47Name();
  if (locale != asciiRanksLocale_) {
    asciiRanks_ = MeasureAsciiRanks(collator);
    asciiRanksLocale_ = locale;
  }
  return asciiRanks_;
}

void TListBoxModel::Clear() {
  if (items_.empty() && !text_) {
    return;
  }
  beginResetModel();
  items_ = std::vector<TLine>();
  text_.reset();
  endResetModel();
}

void TListBoxModel::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError(index);
  }
}

std::string TListBoxModel::RawItem(int index) const {
  CheckIndex(index);
  return std::string(BytesOf(text_->View(), items_[static_cast<size_t>(index)]));
}

QString TListBoxModel::Item(int index) const {
  CheckIndex(index);
  return ServerText(BytesOf(text_->View(), items_[static_cast<size_t>(index)]), codePage_);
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
  const std::string_view bytes = BytesOf(text_->View(), items_[static_cast<size_t>(index.row())]);
  switch (role) {
    case Qt::DisplayRole:
      return ServerText(bytes, codePage_);
    case RawBytesRole:
      return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    case Qt::SizeHintRole:
      return itemSize_;
    default:
      return {};
  }
}
