// The remote file-system operations of the SFTP client: paths, directories, listings, sizes.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>

#include "FileSessionErrors.h"
#include "IdSFTP.h"
#include "IdSFTPProtocol.h"
#include "ListingLines.h"
#include "MemoryStream.h"

// An empty name means the directory itself. "/home" with "a" gives "/home/a", and "/" with "a"
// gives "/a" without a doubled slash. Nothing here resolves "..": that is left to the server.
std::string TIdSFTP::JoinPath(const std::string& directory, const std::string& name) {
  if (name.empty()) {
    return directory;
  }
  if (name.front() == '/' || directory.empty()) {
    return name;
  }
  return directory + (directory.back() == '/' ? "" : "/") + name;
}

std::string TIdSFTP::RemotePath(const std::string& name) const {
  // A NUL would end the name early on the server's side: another file than the one asked for.
  if (name.find('\0') != std::string::npos) {
    throw EIdInvalidCommandArgument();
  }
  return JoinPath(currentDir_, name);
}

// The server turns the path into its absolute form. It answers with a NAME packet, the type that
// also carries listings, so the count must be checked to be exactly one before the name is read.
std::string TIdSFTP::RealPath(const std::string& path) {
  TIdSFTPPacketWriter request = Request(SSH_FXP_REALPATH);
  request.String(path);
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_NAME) {
    RaiseUnexpected(reply);
  }
  TIdSFTPPacketReader fields = reply.Fields();
  if (fields.UInt32() != 1) {
    throw EIdSFTPProtocolError("a path resolved to other than one name");
  }
  return fields.String();
}

// STAT follows symbolic links, so a link to a directory reports the directory's attributes.
// Listings differ: there a link shows as a link.
TIdSFTPAttributes TIdSFTP::Stat(const std::string& path) {
  TIdSFTPPacketWriter request = Request(SSH_FXP_STAT);
  request.String(path);
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_ATTRS) {
    RaiseUnexpected(reply);
  }
  return reply.Fields().Attributes();
}

std::string TIdSFTP::OpenHandle(uint8_t type, const std::string& path, std::optional<uint32_t> flags) {
  TIdSFTPPacketWriter request = Request(type);
  request.String(path);
  // Only a request given flags carries them and the empty attribute block after them. OPENDIR has
  // neither field and passes nullopt.
  if (flags) {
    request.UInt32(*flags).NoAttributes();
  }
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_HANDLE) {
    RaiseUnexpected(reply);
  }
  return reply.Fields().String();
}

TIdSFTPAttributes TIdSFTP::StatHandle(const std::string& handle) {
  TIdSFTPPacketWriter request = Request(SSH_FXP_FSTAT);
  request.String(handle);
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_ATTRS) {
    RaiseUnexpected(reply);
  }
  return reply.Fields().Attributes();
}

// Waits for the server's status and raises it when it is not OK, so a caller already handling an
// error must not use this: the new exception would replace the first.
void TIdSFTP::CloseHandle(const std::string& handle) {
  TIdSFTPPacketWriter request = Request(SSH_FXP_CLOSE);
  request.String(handle);
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_STATUS) {
    RaiseUnexpected(reply);
  }
  CheckStatus(reply);
}

// Shared by the commands whose whole answer is a status. The name is resolved against the current
// directory, and withAttributes adds the empty attribute block that MKDIR needs after its path.
void TIdSFTP::SimpleCommand(uint8_t type, const std::string& name, bool withAttributes) {
  TIdSFTPPacketWriter request = Request(type);
  request.String(RemotePath(name));
  if (withAttributes) {
    request.NoAttributes();
  }
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_STATUS) {
    RaiseUnexpected(reply);
  }
  CheckStatus(reply);
}

// The current directory changes only after the path has been resolved and found to be a directory.
// If either request fails, the exception leaves the old one in force. Storing the resolved form
// keeps ".." from piling up in later paths.
void TIdSFTP::ChangeRemoteDir(const std::string& path) {
  const std::string resolved = RealPath(RemotePath(path));
  if (!Stat(resolved).IsDirectory()) {
    throw EIdSFTPStatusError(SSH_FX_NO_SUCH_FILE, "Not a directory");
  }
  currentDir_ = resolved;
}

std::string TIdSFTP::ReadRemoteDir() {
  if (!loggedIn_) {
    throw EIdNotConnected();
  }
  return currentDir_;
}

// Gives -1 instead of raising when the server refuses, and keeps the reason in lastRefusal_ for
// RaiseLastRefusal. The reset at the start keeps an older refusal from being taken for this
// call's.
int64_t TIdSFTP::RemoteFileSize(const std::string& name) {
  lastRefusal_.reset();
  try {
    const TIdSFTPAttributes attributes = Stat(RemotePath(name));
    // A directory may well come with a size, but it is not one that a transfer could use, so it is
    // refused like a missing size.
    if (!attributes.Has(TIdSFTPAttributes::kSize) || attributes.IsDirectory()) {
      lastRefusal_.emplace(SSH_FX_FAILURE, "Not a regular file");
      return -1;
    }
    return static_cast<int64_t>(attributes.Size);
  } catch (const EIdSFTPStatusError& refusal) {
    lastRefusal_ = refusal;
    return -1;
  }
}

// A refusal and an absent time both give nullopt. lastRefusal_ stays untouched, so asking for a
// time does not disturb the reason kept from a size query.
std::optional<int64_t> TIdSFTP::RemoteFileTime(const std::string& name) {
  try {
    const TIdSFTPAttributes attributes = Stat(RemotePath(name));
    if (!attributes.Has(TIdSFTPAttributes::kTimes)) {
      return std::nullopt;
    }
    return static_cast<int64_t>(attributes.ModifyTime);
  } catch (const EIdSFTPStatusError&) {
    return std::nullopt;
  }
}

// Throws a copy of the kept refusal and leaves it in place. With none kept, a general failure is
// raised, since this method must not return.
void TIdSFTP::RaiseLastRefusal() {
  if (lastRefusal_) {
    throw *lastRefusal_;
  }
  throw EIdSFTPStatusError(SSH_FX_FAILURE, SFTPStatusText(SSH_FX_FAILURE));
}

void TIdSFTP::MakeRemoteDir(const std::string& name) {
  SimpleCommand(SSH_FXP_MKDIR, name, true);
}

void TIdSFTP::RemoveRemoteDir(const std::string& name) {
  SimpleCommand(SSH_FXP_RMDIR, name, false);
}

void TIdSFTP::DeleteRemoteFile(const std::string& name) {
  SimpleCommand(SSH_FXP_REMOVE, name, false);
}

void TIdSFTP::ListDirectory(TStrings* destination, const std::string& specifier, bool details) {
  TMemoryStream text;
  ListDirectoryToStream(text, specifier, details);
  TStrings lines = SplitListing(text.View());
  // The listing is fetched and split even when the caller passes null; only the result is dropped.
  if (destination != nullptr) {
    *destination = std::move(lines);
  }
}

// Opens the directory before the transfer starts, then asks for one batch of entries at a time
// until the server reports the end. Each reply is awaited before the next request, so no listing
// reply is outstanding when the handle is closed.
void TIdSFTP::ReadDirectory(const std::string& specifier, const TDirectoryEntryHandler& onEntry) {
  const std::string handle = OpenHandle(SSH_FXP_OPENDIR, RemotePath(specifier), std::nullopt);
  RunTransfer(wmRead, 0, [&] {
    bool finished = false;
    try {
      while (!finished) {
        TIdSFTPPacketWriter request = Request(SSH_FXP_READDIR);
        request.String(handle);
        const TReply reply = AwaitReply(Send(request));
        if (reply.Type == SSH_FXP_STATUS) {
          TIdSFTPPacketReader status = reply.Fields();
          // EOF is the normal end of a listing. CheckStatus raises a real error; a status of OK
          // gets past it and is raised as a protocol error, because a READDIR must bring names or
          // an end.
          if (status.UInt32() != SSH_FX_EOF) {
            CheckStatus(reply);
            throw EIdSFTPProtocolError("a listing that ended without an end");
          }
          break;
        }
        if (reply.Type != SSH_FXP_NAME) {
          RaiseUnexpected(reply);
        }
        TIdSFTPPacketReader fields = reply.Fields();
        int64_t bytes = 0;
        for (uint32_t count = fields.UInt32(); count > 0; --count) {
          const std::string name = fields.String();
          // Must still be read, or the attributes would be parsed from the middle of this string.
          fields.String();  // the server's own long form, which is not trusted to follow "ls -l"
          const TIdSFTPAttributes attributes = fields.Attributes();
          bytes += onEntry(name, attributes);
        }
        // Work is reported once for each batch, not for each entry, and the abort is looked at
        // only after the whole batch has been handed on. An aborted listing therefore ends between
        // batches and still closes its handle below.
        ReportWork(wmRead, bytes);
        finished = TakeAbort();
      }
    } catch (...) {
      // CloseHandle could raise an error of its own here and hide the one being passed on.
      ForgetHandle(handle);
      throw;
    }
    CloseHandle(handle);
  });
}

void TIdSFTP::ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) {
  // Taken once, so that all lines of a listing are measured against the same moment when choosing
  // between time and year.
  const std::time_t now = std::time(nullptr);
  ReadDirectory(specifier, [&](const std::string& name, const TIdSFTPAttributes& attributes) -> int64_t {
    // A name holding a line break or a NUL would read as two entries, and no command could name it;
    // "." and ".." are not listed by FTP servers either.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("\r\n\0/", 4)) != std::string::npos) {
      return 0;
    }
    const std::string line = (details ? SFTPListingLine(attributes, name, now) : name) + "\r\n";
    destination.Write(line.data(), static_cast<int64_t>(line.size()));
    return static_cast<int64_t>(line.size());
  });
}

// An empty specifier joins to the current directory itself.
TDirectoryEntries TIdSFTP::ListEntries() {
  TDirectoryEntries listed;
  ReadDirectory(std::string(), [&](const std::string& name, const TIdSFTPAttributes& attributes) -> int64_t {
    // Every name goes to the caller, whose checks refuse those that cannot be used and say why.
    listed.Entries.push_back(EntryOfAttributes(name, attributes));
    return static_cast<int64_t>(name.size());
  });
  return listed;
}

TListingEntry TIdSFTP::EntryOfAttributes(const std::string& name, const TIdSFTPAttributes& attributes) {
  TListingEntry entry;
  entry.Name = name;
  // The server reads a directory's entries without following links (lstat): a link shows as one.
  const uint32_t type = attributes.Permissions & S_IFMT;
  entry.IsDirectory = attributes.Has(TIdSFTPAttributes::kPermissions) && type == S_IFDIR;
  entry.IsLink = attributes.Has(TIdSFTPAttributes::kPermissions) && type == S_IFLNK;
  // Mode keeps the twelve permission bits, including set-id and sticky, and drops the type:
  // 0100644 becomes 0644. Without the permissions flag it stays at its default.
  if (attributes.Has(TIdSFTPAttributes::kPermissions)) {
    entry.Mode = attributes.Permissions & 07777;
  }
  // The size is filled in only for a regular file; for a link or a directory the entry keeps its
  // default.
  if (attributes.Has(TIdSFTPAttributes::kSize) && attributes.IsRegularFile()) {
    entry.Size = static_cast<int64_t>(attributes.Size);
  }
  if (attributes.Has(TIdSFTPAttributes::kTimes)) {
    entry.ModifiedTime = static_cast<int64_t>(attributes.ModifyTime);
  }
  return entry;
}

bool TIdSFTP::SetRemoteFileTime(const std::string& name, int64_t time) {
  // Version 3 carries times as unsigned 32-bit seconds: one outside them cannot be written.
  if (time < 0 || time > static_cast<int64_t>(UINT32_MAX)) {
    return false;
  }
  TIdSFTPPacketWriter request = Request(SSH_FXP_SETSTAT);
  request.String(RemotePath(name));
  // The access time goes with it in the same field; the file has just been written, so now.
  const auto accessed = static_cast<uint32_t>(std::time(nullptr));
  // The flags word comes first and announces just the times, so the server expects exactly two
  // more numbers: access time, then modification time. Swapping them would set the wrong one.
  request.UInt32(TIdSFTPAttributes::kTimes).UInt32(accessed).UInt32(static_cast<uint32_t>(time));
  const TReply reply = AwaitReply(Send(request));
  if (reply.Type != SSH_FXP_STATUS) {
    RaiseUnexpected(reply);
  }
  CheckStatus(reply);
  return true;
}
