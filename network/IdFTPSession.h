#pragma once
// The FTP client seen as a file session. The client itself stays as it is: the adapter only forwards,
// so that the FTP traffic does not change by a byte, and the FTP settings (mode, TLS, proxy, trace)
// are made on the client before it is used through here.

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

  void ConnectAndLogin(int connectTimeout) override { ftp_.ConnectAndLogin(true, connectTimeout); }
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
  int64_t RemoteFileSize(const std::string& name) override { return ftp_.RemoteFileSize(name); }
  [[noreturn]] void RaiseLastRefusal() override { ftp_.RaiseReplyError(); }
  std::optional<int64_t> RemoteFileTime(const std::string& name) override {
    return ftp_.RemoteFileTime(name);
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
  TIdFTP& ftp_;
};
