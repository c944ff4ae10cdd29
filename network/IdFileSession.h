#pragma once
// What the window and the command line do with a server, whatever protocol carries it: log in, walk
// and list the remote directories, move files both ways, manage remote files. Both clients report
// through the same status texts and work events (begin with the size, a count per block, end), so that
// the views over them never ask which protocol they talk to.

#include <cstdint>
#include <optional>
#include <string>

#include "DirectoryEntries.h"
#include "IdComponent.h"
#include "IdRFCReply.h"
#include "Stream.h"
#include "StreamTail.h"

class TIdFileSession {
 public:
  TIdFileSession() = default;
  TIdFileSession(const TIdFileSession&) = delete;
  TIdFileSession& operator=(const TIdFileSession&) = delete;
  virtual ~TIdFileSession() = default;

  // The component whose OnStatus, OnWorkBegin, OnWork and OnWorkEnd report this session.
  virtual TIdComponent& Reporter() = 0;
  // Called when the connection has gone, whoever ended it.
  virtual void SetOnDisconnected(TNotifyEvent handler) = 0;
  // Where and as whom the next ConnectAndLogin logs in.
  virtual void SetLogin(const std::string& host, int port, const std::string& user,
                        const std::string& password) = 0;

  // Opens the connection within the connect limit (-1: the client's default) and logs in.
  virtual void ConnectAndLogin(int connectTimeout) = 0;
  virtual bool IsConnected() = 0;
  // Says goodbye and closes.
  virtual void QuitSession() = 0;
  // Cuts every connection at once, without a goodbye: a waiting call returns with a failure.
  virtual void DropConnection() = 0;

  virtual void ChangeRemoteDir(const std::string& path) = 0;
  virtual std::string ReadRemoteDir() = 0;
  // One line per entry in the "ls -l" form, the name's raw bytes at its end.
  virtual void ListDirectory(TStrings* destination, const std::string& specifier, bool details) = 0;
  virtual void ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) = 0;
  // The "ls -l" lines of ListDirectoryToStream with every entry, those whose names begin with "." too,
  // where the server must be asked for them ("LIST -a"; a server that refuses that form, or answers it
  // with nothing, is asked again plainly). "." and ".." may be among them.
  virtual void ListEveryEntryToStream(TStream& destination, const std::string& specifier) {
    ListDirectoryToStream(destination, specifier, true);
  }
  // Every entry of the current directory, hidden ones included, with what the server tells of each:
  // the facts of a listing made to be read by programs where the server offers one (MLSD: the type,
  // the size, the time to the second), else the lines of ListEveryEntryToStream. A link is never
  // given as a directory. Lines that name no readable entry are passed over and named in Unreadable.
  virtual TDirectoryEntries ListEntries();
  // The size, or -1 when the server gives none; RaiseLastRefusal then raises the server's answer.
  virtual int64_t RemoteFileSize(const std::string& name) = 0;
  [[noreturn]] virtual void RaiseLastRefusal() = 0;
  // The time of the file's last change in seconds since 1970 (UTC); none when the server gives none.
  virtual std::optional<int64_t> RemoteFileTime(const std::string& name) = 0;
  // Gives the remote file the time of its last change (seconds since 1970, UTC). False where the server
  // offers no way to (the file keeps the time the server gave it); a refusal raises the server's answer.
  virtual bool SetRemoteFileTime(const std::string& /*name*/, int64_t /*time*/) { return false; }
  virtual void MakeRemoteDir(const std::string& name) = 0;
  virtual void RemoveRemoteDir(const std::string& name) = 0;
  virtual void DeleteRemoteFile(const std::string& name) = 0;

  virtual void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) = 0;
  virtual void RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                              bool resume) = 0;
  virtual void StoreFromStream(TStream& source, const std::string& remoteName, bool append) = 0;
  // Continues a remote file that holds offset bytes of source with the rest of source. This form
  // appends what follows offset, which any session can; a protocol that can write at an offset says so
  // itself.
  virtual void StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset) {
    TStreamTail rest(source, offset);
    StoreFromStream(rest, remoteName, true);
  }
  virtual void StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) = 0;
  // Ends the running transfer; called from a work event's handler, or at once while TransferRunning.
  virtual void AbortTransfer() = 0;
  // Whether a transfer is under way, from its request to its last answer.
  virtual bool TransferRunning() = 0;
  // Whether a transfer may begin in the middle of a file (resume), as the server lets it; may ask
  // the server once.
  virtual bool CanResume() = 0;
  // Raises the server's final answer when the last transfer returned normally although the server
  // said it was cut short; a protocol that raises such an end itself has nothing to do here.
  virtual void RaiseIfTransferCutShort() = 0;
};
