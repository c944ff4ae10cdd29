#pragma once
// The FTP client seen as a file session. Most calls forward to the client as they are, and the FTP
// settings (mode, TLS, proxy, trace) are made on the client before it is used through here. The
// entries of a directory are put together from what the server offers: MLSD where its answer to FEAT
// lists MLST, checked against "LIST -a" for links where the server may give a link as the directory it
// points to; "LIST -a" alone elsewhere.

#include "IdFTP.h"
#include "IdFileSession.h"

class TIdFTPSession : public TIdFileSession {
 public:
  explicit TIdFTPSession(TIdFTP& ftp) : ftp_(ftp) {}

  TIdFTP& Client() { return ftp_; }

  TIdComponent& Reporter() override { return ftp_; }
  void SetOnDisconnected(TNotifyEvent handler) override { ftp_.OnDisconnected = std::move(handler); }
  void SetLogin(const std::string& host, int port, const std::string& user,
                const std::string& password) override;

  void ConnectAndLogin(int connectTimeout) override;
  bool IsConnected() override { return ftp_.IsConnected(); }
  void QuitSession() override { ftp_.QuitSession(); }
  void DropConnection() override;

  void ChangeRemoteDir(const std::string& path) override { ftp_.ChangeRemoteDir(path); }
  std::string ReadRemoteDir() override { return ftp_.ReadRemoteDir(); }
  void ListDirectory(TStrings* destination, const std::string& specifier, bool details) override {
    ftp_.ListDirectory(destination, specifier, details);
  }
  void ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) override {
    ftp_.ListDirectoryToStream(destination, specifier, details);
  }
  void ListEveryEntryToStream(TStream& destination, const std::string& specifier) override {
    ftp_.ListEveryEntryToStream(destination, specifier);
  }
  TDirectoryEntries ListEntries() override;
  int64_t RemoteFileSize(const std::string& name) override { return ftp_.RemoteFileSize(name); }
  [[noreturn]] void RaiseLastRefusal() override { ftp_.RaiseReplyError(); }
  std::optional<int64_t> RemoteFileTime(const std::string& name) override {
    return ftp_.RemoteFileTime(name);
  }
  bool SetRemoteFileTime(const std::string& name, int64_t time) override {
    return ftp_.SetModificationTime(name, time);
  }
  void MakeRemoteDir(const std::string& name) override { ftp_.MakeRemoteDir(name); }
  void RemoveRemoteDir(const std::string& name) override { ftp_.RemoveRemoteDir(name); }
  void DeleteRemoteFile(const std::string& name) override { ftp_.DeleteRemoteFile(name); }

  void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) override {
    ftp_.RetrieveToStream(remoteName, destination, resume);
  }
  void RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                      bool resume) override {
    ftp_.RetrieveToFile(remoteName, localPath, mayOverwrite, resume);
  }
  void StoreFromStream(TStream& source, const std::string& remoteName, bool append) override {
    ftp_.StoreFromStream(source, remoteName, append);
  }
  // REST before STOR, or APPE where the server refuses REST.
  void StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset) override {
    ftp_.StoreFromStreamAt(source, remoteName, offset);
  }
  void StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) override {
    ftp_.StoreFromFile(localPath, remoteName, append);
  }
  void AbortTransfer() override { ftp_.AbortTransfer(); }
  bool TransferRunning() override { return ftp_.TransferRunning(); }
  bool CanResume() override { return ftp_.ProbeResumeSupport(); }
  // The server ends a cut transfer with 426 or 450, whatever reply followed.
  void RaiseIfTransferCutShort() override;

 private:
  // MLSD's entries; none where the server refused MLSD.
  std::optional<TDirectoryEntries> MachineEntries();
  // Makes a link of every entry that the same directory's "LIST -a" lines show as one.
  void MarkLinksFromListing(TDirectoryEntries& entries);

  TIdFTP& ftp_;
  // The server has marked a link as a link in MLSD: its directories there are directories, and the
  // check against LIST is spared until the next log-in.
  bool serverMarksLinks_ = false;
};
