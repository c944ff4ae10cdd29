#include "ExistingFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <ctime>

#include "ListBoxModel.h"
#include "ListingTime.h"

namespace {

// Each number tried may cost a question to the server; a server that says every name is taken gets the
// last one proposed, and the user decides.
constexpr int kMostNumbers = 1000;

TExistingAction ActionOf(TExistingFileAnswer answer) {
  switch (answer) {
    case TExistingFileAnswer::Replace:
      return TExistingAction::Replace;
    case TExistingFileAnswer::Resume:
      return TExistingAction::Resume;
    case TExistingFileAnswer::Rename:
      return TExistingAction::Rename;
    case TExistingFileAnswer::Skip:
      return TExistingAction::Skip;
    case TExistingFileAnswer::Cancel:
      break;
  }
  return TExistingAction::Cancel;
}

}  // namespace

TExistingFiles::TExistingFiles(TDialogs& dialogs, QWidget* parent, bool inBatch)
    : dialogs_(dialogs), parent_(parent), inBatch_(inBatch) {}

TExistingFileAnswer TExistingFiles::AnswerFor(const TExistingFileQuestion& question) {
  // "Докачать" for all stands only where the file can be continued; elsewhere the file is asked about.
  if (forAll_ && (*forAll_ != TExistingFileAnswer::Resume || question.ResumeOffered)) {
    return *forAll_;
  }
  const TExistingFileDecision decision = dialogs_.AskAboutExistingFile(parent_, question);
  // The box offers no resume that cannot be done; an answer that asks for one anyway replaces nothing.
  if (decision.Answer == TExistingFileAnswer::Resume && !question.ResumeOffered) {
    return TExistingFileAnswer::Cancel;
  }
  if (decision.ApplyToAll && inBatch_) {
    forAll_ = decision.Answer;
  }
  return decision.Answer;
}

TExistingDecision TExistingFiles::Ask(const QString& name, const TExistingFile& existing, int64_t newSize,
                                      std::optional<int64_t> newTime,
                                      const std::function<bool(const QString&)>& isTaken) {
  TExistingFileQuestion question;
  question.Name = name;
  question.ExistingSize = existing.Size;
  question.ExistingTime = existing.ModifiedTime;
  question.NewSize = newSize;
  question.NewTime = newTime;
  question.ResumeOffered = MayResume(existing.Size, newSize);
  question.InBatch = inBatch_;
  // Each round is one answer of the user's.
  while (true) {
    const TExistingFileAnswer answer = AnswerFor(question);
    if (answer != TExistingFileAnswer::Rename) {
      return {ActionOf(answer), name, existing.Size};
    }
    const QString proposed = FreeName(name, isTaken);
    // Renamed for all, each file takes its free name unasked; where none is free the user is asked.
    if (forAll_ == TExistingFileAnswer::Rename && !isTaken(proposed)) {
      return {TExistingAction::Rename, proposed, existing.Size};
    }
    const QString typed =
        dialogs_.InputBox(parent_, QStringLiteral("Переименовать"), QStringLiteral("Новое имя"), proposed);
    // An empty name is no name: the question comes again.
    if (!typed.isEmpty()) {
      return {TExistingAction::Rename, typed, existing.Size};
    }
  }
}

TExistingDecision TExistingFiles::Resolve(const QString& name, const TLookUp& lookUp, int64_t newSize,
                                          const TTimeSource& newTime) {
  const auto isTaken = [&lookUp](const QString& candidate) { return lookUp(candidate).has_value(); };
  std::optional<int64_t> time;
  bool timeAsked = false;
  QString current = name;
  while (const std::optional<TExistingFile> existing = lookUp(current)) {
    if (!timeAsked) {
      time = newTime ? newTime() : std::nullopt;
      timeAsked = true;
    }
    const TExistingDecision decision = Ask(current, *existing, newSize, time, isTaken);
    if (decision.Action != TExistingAction::Rename) {
      return decision;
    }
    current = decision.Name;
  }
  return {TExistingAction::Replace, current, -1};
}

QString TExistingFiles::FreeName(const QString& name, const std::function<bool(const QString&)>& isTaken) {
  // The number goes before the extension; a name that starts with its only dot (".profile") has none.
  const qsizetype dot = name.lastIndexOf(u'.');
  const bool hasExtension = dot > 0;
  const QString stem = hasExtension ? name.left(dot) : name;
  const QString extension = hasExtension ? name.mid(dot) : QString();
  QString candidate;
  for (int number = 1; number <= kMostNumbers; ++number) {
    // Joined, not formatted: a name may hold "%1" itself.
    candidate = stem + QStringLiteral(" (%1)").arg(number) + extension;
    if (!isTaken(candidate)) {
      break;
    }
  }
  return candidate;
}

bool TExistingFiles::MayResume(int64_t existingSize, int64_t newSize) {
  return existingSize >= 0 && newSize > existingSize;
}

std::optional<TExistingFile> TExistingFiles::LocalFile(const QString& path) {
  const QFileInfo file(path);
  if (!file.exists() && !file.isSymLink()) {
    return std::nullopt;
  }
  TExistingFile existing;
  existing.Size = file.exists() ? file.size() : -1;
  if (file.exists()) {
    existing.ModifiedTime = file.lastModified().toSecsSinceEpoch();
  }
  return existing;
}

std::optional<TExistingFile> TExistingFiles::RemoteFile(TIdFileSession& session, const std::string& name,
                                                        const TListBoxModel& shown) {
  if (const std::optional<TListingEntry> entry = ShownEntry(shown, name)) {
    if (entry->IsDirectory) {
      return std::nullopt;
    }
    if (!entry->IsLink && entry->Size >= 0) {
      return TExistingFile{entry->Size, RemoteTime(session, *entry)};
    }
  }
  // The listing may not show every name (hidden files), or may list nothing at all.
  const int64_t size = session.RemoteFileSize(name);
  if (size < 0) {
    return std::nullopt;
  }
  return TExistingFile{size, session.RemoteFileTime(name)};
}

std::optional<int64_t> TExistingFiles::RemoteTime(TIdFileSession& session, const TListingEntry& entry) {
  if (const std::optional<int64_t> listed = ListingDateTime(entry.DateText, std::time(nullptr))) {
    return listed;
  }
  return session.RemoteFileTime(entry.Name);
}

std::optional<TListingEntry> TExistingFiles::ShownEntry(const TListBoxModel& shown, const std::string& name) {
  for (int i = 0; i < shown.Count(); ++i) {
    TListingEntry entry = ParseListingLine(shown.RawItem(i));
    if (entry.Name == name) {
      return entry;
    }
  }
  return std::nullopt;
}
