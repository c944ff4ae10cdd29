#pragma once
// The selected lines of the listing, remembered by their bytes across a new filter of the same
// listing: the lines still shown are selected again, and the line with the focus keeps it where it is
// still shown (else the first line selected again takes it).

#include <optional>
#include <string>
#include <unordered_set>

class QListView;
class TListBoxModel;

class TListingSelection {
 public:
  static TListingSelection Take(const QListView& view, const TListBoxModel& items);
  void Restore(QListView& view, const TListBoxModel& items) const;

 private:
  std::unordered_set<std::string> selected_;
  std::optional<std::string> current_;
};
