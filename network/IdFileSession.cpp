/*
 * Parses an in-memory listing of every entry into directory entries.
 */
#include "IdFileSession.h"

#include "MemoryStream.h"

TDirectoryEntries TIdFileSession::ListEntries() {
  TMemoryStream text;
  ListEveryEntryToStream(text, std::string());
  return EntriesOfListing(text.View());
}
