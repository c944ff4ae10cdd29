/*
 * Carries out the session calls that need more than forwarding to the FTP client: logging in,
 * dropping the connection, checking a transfer's final reply and listing a directory. A listing
 * tries MLSD first when the features allow it and falls back to the base class when the server
 * refuses it for good. Entries from MLSD may then be corrected by a second listing, and what is
 * learned about the server's links is kept between listings. SetLogin only stores values, so it
 * must come before ConnectAndLogin.
 */
#include "IdFTPSession.h"

#include <algorithm>
#include <unordered_map>

#include "MachineListing.h"
#include "MemoryStream.h"

namespace {

bool AnyEntryIs(const TDirectoryEntries& entries, bool TListingEntry::*flag) {
  return std::any_of(entries.Entries.begin(), entries.Entries.end(),
                     [flag](const TListingEntry& entry) { return entry.*flag; });
}

}  // namespace

void TIdFTPSession::SetLogin(const std::string& host, int port, const std::string& user,
                             const std::string& password) {
  ftp_.Host = host;
  ftp_.Port = port;
  ftp_.Username = user;
  ftp_.Password = password;
}

void TIdFTPSession::ConnectAndLogin(int connectTimeout) {
  // Cleared first, since the host may have changed and the old finding need not hold for it.
  serverMarksLinks_ = false;
  ftp_.ConnectAndLogin(true, connectTimeout);
}

void TIdFTPSession::DropConnection() {
  ftp_.CloseDataChannel();
  ftp_.DropSocket();
}

void TIdFTPSession::RaiseIfTransferCutShort() {
  const TIdRFCReply& reply = ftp_.TransferReply();
  if (reply.NumericCode() == 426 || reply.NumericCode() == 450) {
    throw EIdProtocolReplyError(reply.NumericCode(), reply.ErrorMessage());
  }
}

TDirectoryEntries TIdFTPSession::ListEntries() {
  if (ftp_.Features().Mlst) {
    if (std::optional<TDirectoryEntries> entries = MachineEntries()) {
      return std::move(*entries);
    }
  }
  return TIdFileSession::ListEntries();
}

std::optional<TDirectoryEntries> TIdFTPSession::MachineEntries() {
  TMemoryStream text;
  try {
    ftp_.ListMachineToStream(text, std::string());
  } catch (const EIdFTPCommandRefused& refusal) {
    // Only a 5xx lets the caller fall back; a 4xx such as 450 (450 / 100 = 4) goes on as an error.
    if (refusal.ReplyCode() / 100 != 5) {
      throw;
    }
    return std::nullopt;
  }
  TDirectoryEntries entries = EntriesOfMachineListing(text.View());
  // Updated before the test below, so a link in this very listing already spares the second
  // transfer.
  serverMarksLinks_ = serverMarksLinks_ || AnyEntryIs(entries, &TListingEntry::IsLink);
  // Some servers follow links in MLSD and give a link to a directory as "type=dir": a walk would then
  // descend through it, perhaps in a circle. LIST shows the link as it is.
  if (!serverMarksLinks_ && AnyEntryIs(entries, &TListingEntry::IsDirectory)) {
    MarkLinksFromListing(entries);
  }
  return entries;
}

void TIdFTPSession::MarkLinksFromListing(TDirectoryEntries& entries) {
  TMemoryStream text;
  ftp_.ListEveryEntryToStream(text, std::string());
  std::unordered_map<std::string, std::string> linkTargets;
  for (TListingEntry& listed : EntriesOfListing(text.View()).Entries) {
    if (listed.IsLink) {
      linkTargets.emplace(std::move(listed.Name), std::move(listed.LinkTarget));
    }
  }
  // Entries are matched by exact name; one that LIST does not show as a link stays as MLSD gave
  // it.
  for (TListingEntry& entry : entries.Entries) {
    const auto link = linkTargets.find(entry.Name);
    if (link != linkTargets.end()) {
      entry.IsLink = true;
      entry.IsDirectory = false;
      entry.LinkTarget = link->second;
    }
  }
}
