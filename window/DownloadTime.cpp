#include "DownloadTime.h"

#include <ctime>

#include "ExistingFiles.h"
#include "FileTimes.h"
#include "ListingTime.h"

void KeepDownloadTime(TIdFileSession& session, const TListBoxModel& shown, const std::string& name,
                      const std::string& localPath) {
  const std::optional<TListingEntry> entry = TExistingFiles::ShownEntry(shown, name);
  // A listing's date is to the minute at best, and to the day for older files: the server is asked first.
  const std::optional<int64_t> listed =
      entry ? ListingDateTime(entry->DateText, std::time(nullptr)) : std::nullopt;
  KeepDownloadedFileTime(session, name, localPath, listed, false);
}
