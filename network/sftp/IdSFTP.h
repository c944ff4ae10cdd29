#pragma once
// network/sftp: file sessions over SSH: the SFTP client with its packets and attributes, and the SSH
// session beneath it with its log-in and the check of the server's host key against the known hosts.
//
// The SFTP client: an SSH connection (host key checked, logged in) carrying the SFTP protocol,
// version 3, with the operations of a file session. Transfers keep several read or write requests in
// flight at once, as a fast link needs. No current directory exists in SFTP: the client keeps one and
// sends absolute paths.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "IdComponent.h"
#include "IdFileSession.h"
#include "IdSFTPAttributes.h"
#include "IdSFTPPacketReader.h"
#include "IdSFTPPacketWriter.h"
#include "IdSSHAuthentication.h"
#include "IdSSHException.h"
#include "IdSSHKnownHosts.h"
#include "IdSSHSession.h"

class TIdSFTP : public TIdComponent, public TIdFileSession {
 public:
  TIdSFTP();
  ~TIdSFTP() override;

  std::string Host;
  int Port = 22;
  std::string Username;  // empty: the local user's name
  std::string Password;
  // The longest silence of the server in milliseconds; 0: no limit.
  int ReadTimeout = 0;
  TIdSSHKnownHosts KnownHosts;
  // Tried after the agent, in order.
  std::vector<std::string> KeyFiles = TIdSSHCredentials::DefaultKeyFiles();
  std::string AgentSocket;
  std::function<std::optional<std::string>(const std::string& keyFile)> OnPassphrase;
  TNotifyEvent OnDisconnected;

  // How much one read or write request moves, and how many may be on their way at once.
  static constexpr uint32_t kBlockSize = 32768;
  static constexpr size_t kRequestsInFlight = 64;

  // The host key of the connection, once the key exchange is done.
  TIdHostKey ServerHostKey() const;
  // Writes the connected server's key into the program's own known_hosts.
  void RememberHostKey(const std::string& file = TIdSSHKnownHosts::OwnFile());

  TIdComponent& Reporter() override { return *this; }
  void SetOnDisconnected(TNotifyEvent handler) override { OnDisconnected = std::move(handler); }
  void SetLogin(const std::string& host, int port, const std::string& user,
                const std::string& password) override;

  void ConnectAndLogin(int connectTimeout) override;
  bool IsConnected() override;
  void QuitSession() override;
  void DropConnection() override;

  void ChangeRemoteDir(const std::string& path) override;
  std::string ReadRemoteDir() override;
  void ListDirectory(TStrings* destination, const std::string& specifier, bool details) override;
  void ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) override;
  // Every entry with its attributes as the server gives them: the time to the second, a link as a link.
  TDirectoryEntries ListEntries() override;
  int64_t RemoteFileSize(const std::string& name) override;
  [[noreturn]] void RaiseLastRefusal() override;
  std::optional<int64_t> RemoteFileTime(const std::string& name) override;
  // SETSTAT with the time of the last change; a time that version 3 cannot carry gives false.
  bool SetRemoteFileTime(const std::string& name, int64_t time) override;
  void MakeRemoteDir(const std::string& name) override;
  void RemoveRemoteDir(const std::string& name) override;
  void DeleteRemoteFile(const std::string& name) override;

  void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) override;
  void RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                      bool resume) override;
  void StoreFromStream(TStream& source, const std::string& remoteName, bool append) override;
  void StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) override;
  void AbortTransfer() override;
  bool TransferRunning() override { return transferRunning_; }
  // Every read and write names its offset.
  bool CanResume() override { return true; }
  // A transfer the server cuts short fails with its status.
  void RaiseIfTransferCutShort() override {}

  // A directory entry read from a name and its attributes.
  static TListingEntry EntryOfAttributes(const std::string& name, const TIdSFTPAttributes& attributes);
  // name against the current directory: absolute names stay as they are.
  static std::string JoinPath(const std::string& directory, const std::string& name);

 private:
  struct TReply {
    uint8_t Type = 0;
    uint32_t Id = 0;
    std::string Packet;                  // the whole packet after the length field
    TIdSFTPPacketReader Fields() const;  // positioned after the type and id
  };
  struct TRequest {
    uint32_t Id = 0;
    uint64_t Offset = 0;
    uint32_t Length = 0;
  };

  // Called for each entry of a directory listing; returns how many bytes it counts as for the work
  // events.
  using TDirectoryEntryHandler = std::function<int64_t(const std::string& name, const TIdSFTPAttributes&)>;

  void StartSftp();
  // Reads the directory's entries as one transfer (work events, abort) and hands each to onEntry.
  void ReadDirectory(const std::string& specifier, const TDirectoryEntryHandler& onEntry);
  uint32_t Send(TIdSFTPPacketWriter& packet);
  TIdSFTPPacketWriter Request(uint8_t type);
  TReply NextReply();
  TReply AwaitReply(uint32_t id);
  // The reply's status when it is one; raises it when it is not OK.
  static void CheckStatus(const TReply& reply);
  [[noreturn]] static void RaiseUnexpected(const TReply& reply);
  std::string RealPath(const std::string& path);
  TIdSFTPAttributes Stat(const std::string& path);
  std::string OpenHandle(uint8_t type, const std::string& path, std::optional<uint32_t> flags);
  TIdSFTPAttributes StatHandle(const std::string& handle);
  void CloseHandle(const std::string& handle);
  void SimpleCommand(uint8_t type, const std::string& name, bool withAttributes);
  std::string RemotePath(const std::string& name) const;
  // Replies to these requests are read and thrown away: the transfer that asked has ended.
  void Forget(std::deque<TRequest>& requests);
  void ForgetHandle(const std::string& handle);
  void Download(const std::string& handle, TStream& destination, uint64_t offset, uint64_t size);
  void Upload(const std::string& handle, TStream& source, uint64_t offset);
  void DownloadBlocks(const std::string& handle, TStream& destination, uint64_t offset, uint64_t size);
  void UploadBlocks(const std::string& handle, TStream& source, uint64_t offset);
  // Runs a loop of block requests during which an abort ends even a wait for a silent server.
  void StreamBlocks(const std::function<void()>& loop);
  // Closes a transfer's handle, or only forgets it when the transfer was aborted or failed.
  void EndHandle(const std::string& handle, bool aborted);
  // Returns whether the transfer was aborted.
  bool RunTransfer(TWorkMode mode, int64_t size, const std::function<void()>& body);
  bool TakeAbort();

  TIdSSHSession ssh_;
  std::string inbox_;
  uint32_t nextId_ = 1;
  std::set<uint32_t> forgotten_;
  std::string currentDir_;
  bool abortRequested_ = false;
  bool streaming_ = false;
  bool transferRunning_ = false;
  std::optional<EIdSFTPStatusError> lastRefusal_;
  bool loggedIn_ = false;
};
