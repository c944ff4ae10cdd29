#pragma once
// The FTP client: a control connection with the log-in (directly or through an FTP proxy), the remote
// file-system commands, and the transfers over a data connection in passive or active mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileSessionErrors.h"
#include "IdException.h"
#include "IdSocketHandle.h"
#include "IdTCPClient.h"
#include "IdTLSContext.h"
#include "IdTLSException.h"
#include "ListingLine.h"
#include "ListingLines.h"
#include "ServerFeatures.h"
#include "Stream.h"

enum TIdFTPTransferType { ftASCII, ftBinary };

enum TIdFtpProxyType {
  fpcmNone,
  fpcmUserSite,
  fpcmSite,
  fpcmOpen,
  fpcmUserPass,
  fpcmTransparent,
  fpcmHttpProxyWithFtp
};

// Off: every byte in the clear. Required: TLS from right after the greeting, on the control connection
// and on every data connection; nothing goes out in the clear after the greeting but AUTH TLS.
// Opportunistic: AUTH TLS right after the greeting, and then as required when the server agrees; when
// it refuses, OnTLSRefused decides before anything of the log-in is sent. A log-in through an FTP proxy
// (ProxyType other than fpcmNone) asks for nothing and runs in the clear, as it always did.
enum TIdFTPTLSMode { tlsOff, tlsRequired, tlsOpportunistic };

struct TIdFtpProxySettings {
  std::string Host;
  std::string UserName;
  std::string Password;
  TIdFtpProxyType ProxyType = fpcmNone;
  int Port = 0;
};

// The server's address and port for a passive data connection, as its 227 reply names them.
struct TIdPassiveEndpoint {
  std::string Host;
  int Port = 0;
};

class TIdFTP;
class TIdTLSIOHandlerSocket;
using TIdFtpAfterGet = std::function<void(TIdFTP* ASender, TStream& VStream)>;
// AReply: the server's refusal of AUTH TLS.
using TIdFtpTLSRefusedEvent = std::function<void(TIdFTP* ASender, const TIdRFCReply& AReply)>;

// The server refused the command of a download or a listing itself, not the set-up of its data
// connection before it: a listing in a form the server does not know may be asked for in another.
class EIdFTPCommandRefused : public EIdProtocolReplyError {
 public:
  using EIdProtocolReplyError::EIdProtocolReplyError;
};

// The server answered AUTH TLS with anything but 234: it does not offer FTP over TLS. Raised before the
// log-in, which is never sent in the clear.
class EIdFTPTLSRefused : public EIdException {
 public:
  EIdFTPTLSRefused(int replyCode, const std::string& replyText);
  int ReplyCode() const noexcept { return replyCode_; }
  // The first line of the server's reply, without its code.
  const std::string& ReplyText() const noexcept { return replyText_; }

 private:
  int replyCode_;
  std::string replyText_;
};

// A pinned fingerprint that is not 64 hexadecimal digits (in pairs with or without colons).
class EIdTLSInvalidFingerprint : public EIdException {
 public:
  explicit EIdTLSInvalidFingerprint(const std::string& text)
      : EIdException("Invalid SHA-256 fingerprint: " + text + ".") {}
};

// A 227 reply whose port cannot be connected to.
class EIdInvalidPassivePort : public EIdException {
 public:
  explicit EIdInvalidPassivePort(int64_t port);
};

// A 229 reply without its port in the form "(|||port|)" (any one delimiter for the four).
class EIdInvalidExtendedPassiveReply : public EIdException {
 public:
  explicit EIdInvalidExtendedPassiveReply(const std::string& text);
};

// A transfer the user aborted whose ABOR the server left unanswered within AbortReplyTimeout: the
// control connection has been closed.
class EIdAbortNotAnswered : public EIdException {
 public:
  EIdAbortNotAnswered() : EIdException("No reply to ABOR: the connection was closed.") {}
};

class TIdFTP : public TIdTCPClient {
 public:
  TIdFTP();
  ~TIdFTP() override;

  bool Passive = false;
  // How long an active-mode transfer waits for the server to connect, in milliseconds (-2: no limit);
  // given to the data connection of each transfer.
  int AcceptTimeout = 60000;
  // Limits for callers that must never wait for ever, in milliseconds; the defaults leave the waits
  // as they were. The connect of a passive data connection (-1: the default of OpenConnection). How
  // long a data connection may stay silent: a read that receives nothing, or a send of which the
  // server takes nothing, for that long fails (0: no limit).
  int DataConnectTimeout = -1;
  int DataTimeout = 0;
  // After ABOR, how long the rest of the transfer's replies may take before the control connection is
  // closed, in milliseconds (0: no limit). How long a second reply after a final 426 or 450 that no
  // ABOR asked for is waited for: servers send it at once, or never.
  int AbortReplyTimeout = 5000;
  int SecondReplyGrace = 1000;
  // RetrieveToFile lets the kernel move a download's bytes from a plain (not TLS) data connection
  // straight into the file where it can, so that they never pass through this process: the work
  // events stay those of RecvBufferSize blocks, but a work handler runs after its block has already
  // been written together with the ones that followed it.
  bool SpliceDownloads = false;
  // FTP over TLS, set before ConnectAndLogin. The server's certificate must chain to a trusted authority
  // (those of TLSCAFile, a PEM file, or the system's when it is empty) and name the host connected to
  // (an address: one of its address entries); or, when TLSPinnedFingerprint is set (SHA-256 in
  // hexadecimal, colons optional), be that certificate and no other. A refusal raises
  // EIdTLSCertificateRefused with the reason and the fingerprint before the log-in is sent.
  TIdFTPTLSMode TLSMode = tlsOff;
  std::string TLSCAFile;
  std::string TLSPinnedFingerprint;
  // In tlsOpportunistic mode, a server that refuses AUTH TLS (a 4xx or 5xx reply, 421 aside: the server
  // is closing and the reply fails the attempt) fires this while the connection waits, before the
  // log-in. The session goes on in the clear unless the handler raises: then the connection closes and
  // the exception passes to the caller of ConnectAndLogin.
  TIdFtpTLSRefusedEvent OnTLSRefused;
  TNotifyEvent OnAfterClientLogin;
  TIdFtpAfterGet OnAfterGet;

  TIdFTPTransferType TransferType() const { return transferType_; }
  // Ignored while a transfer runs; sent to the server at once while connected.
  void SetTransferType(TIdFTPTransferType value);
  TIdFtpProxySettings& ProxySettings() { return proxySettings_; }
  void SetProxySettings(const TIdFtpProxySettings& settings) { proxySettings_ = settings; }
  const std::string& ServerSystem() const { return serverSystem_; }
  const TIdRFCReply& LoginReply() const { return loginReply_; }
  // What the server offered in its answer to FEAT at the last log-in; nothing where it gave none.
  const TServerFeatures& Features() const { return features_; }
  // The lines of the last listing, cut from its text when asked: a caller that takes the lines of a
  // large listing then does not pay for a second copy of them.
  TStrings LastListing() const { return SplitListing(lastListingText_); }
  bool ResumeSupported() const { return resumeSupported_; }
  bool ResumeProbed() const { return resumeProbed_; }
  // The last ConnectAndLogin set up TLS: its control connection and every data connection run over it.
  bool TLSActive() const { return tlsContext_ != nullptr; }
  // The control connection's TLS protocol version ("TLSv1.3"); empty without TLS.
  std::string TLSProtocolVersion() const;
  // The data connection of the running transfer; none between transfers.
  TIdTCPConnection* DataChannel() const { return dataChannel_.get(); }
  // A transfer runs: from "Starting FTP transfer" to its last reply.
  bool TransferRunning() const { return transferRunning_; }
  // The final reply of the last transfer (426 or 450 for one the server aborted, not the reply after
  // it); code 0 while a transfer runs and after one that failed before it.
  const TIdRFCReply& TransferReply() const { return transferReply_; }

  // Session.
  void ConnectAndLogin(bool autoLogin = true, int timeout = -1);
  void SendLogin();
  void SendTransferType();
  void QuitSession();

  // Remote file-system commands.
  void ChangeRemoteDir(const std::string& path);
  std::string ReadRemoteDir();
  void MakeRemoteDir(const std::string& name);
  void RemoveRemoteDir(const std::string& name);
  void DeleteRemoteFile(const std::string& name);
  // The size, or -1 when the server gives none.
  int64_t RemoteFileSize(const std::string& name);
  // The time of the file's last change in seconds since 1970 (UTC), as MLST's modify fact gives it where
  // the server offers MLST, else (or where that gives none) as MDTM gives it; none when the server gives
  // none that reads as a time.
  std::optional<int64_t> RemoteFileTime(const std::string& name);
  // The time of a 213 reply to MDTM ("20261217030000", perhaps with a fraction of a second).
  static std::optional<int64_t> ParseModificationTime(const TStrings& text);
  // MLST's facts of one name; none where the server answers anything but 250 (LastReply holds its
  // answer) or gives no fact line that names a file, directory or link.
  std::optional<TListingEntry> MachineFacts(const std::string& name);
  // MFMT: gives the file that time of its last change (seconds since 1970, UTC). False, with nothing
  // sent, where the server did not offer MFMT or the time has no four-digit year; a refusal raises
  // EIdProtocolReplyError.
  bool SetModificationTime(const std::string& name, int64_t utcSeconds);
  int SendRawCommand(const std::string& line);
  // Whether the server accepts REST; asked once per client. A refusal is kept for the resume it stops.
  bool ProbeResumeSupport();
  static std::string ExtractQuotedPath(const std::string& line);
  // The size in the text of a 213 reply, or -1 when it is not a number.
  static int64_t ParseSizeReply(const TStrings& text);

  // Data channel set-up. Over IPv4 PASV and PORT; over IPv6, where they cannot name an address,
  // EPSV and EPRT.
  TIdPassiveEndpoint RequestPassiveEndpoint();
  static TIdPassiveEndpoint ParsePassiveReply(const std::string& firstLine);
  // The port of a 229 reply's "(|||port|)".
  static int ParseExtendedPassiveReply(const std::string& firstLine);
  void SendPortCommand(const TIdSocketHandle& binding);
  static std::string PortCommandLine(const std::string& address, int port);
  // "EPRT |2|address|port|": an IPv6 address, without any "%zone" (it means nothing to the server).
  static std::string ExtendedPortCommandLine(const std::string& address, int port);
  void PrepareDataChannel();

  // Transfers.
  void RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume);
  void RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                      bool resume);
  void ListDirectory(TStrings* destination, const std::string& specifier, bool details);
  // The listing as the server sends it, into a stream: for listings too big to hold as lines.
  // LastListing is left as it was.
  void ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details);
  // "LIST -a": the entries whose names begin with "." too. Where the server refuses the option (a 5xx
  // answer) or answers it with nothing, plain LIST is asked into the same stream before the answer is
  // believed; once that showed the option does not work there, every later call sends plain LIST, until
  // the next log-in.
  void ListEveryEntryToStream(TStream& destination, const std::string& specifier);
  // MLSD of the path (the current directory where it is empty): lines for EntriesOfMachineListing.
  void ListMachineToStream(TStream& destination, const std::string& path);
  void StoreFromStream(TStream& source, const std::string& remoteName, bool append);
  // Continues the remote file from offset with source's bytes from offset on: REST offset before STOR,
  // or APPE where the server refuses REST, which adds at the remote file's end (offset, when the caller
  // took it from the remote size).
  void StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset);
  void StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append);
  virtual void NotifyAfterGet(TStream& stream);
  virtual void AbortTransfer();
  virtual void CloseDataChannel();

  // Raises EIdInvalidCommandArgument when the text holds CR, LF or NUL.
  static void CheckCommandArgument(std::string_view argument);

 protected:
  void BeforeCommand() override;

 private:
  void PrepareControlHandler();
  bool AsksForTLS() const;
  void StartControlTLS(const std::string& host);
  void GoOnAfterTLSRefusal(int code);
  void ProtectDataConnections();
  std::shared_ptr<TIdTLSIOHandlerSocket> NewDataTLSHandler() const;
  void FinishDataTLS();
  void UserPass(const std::string& user, const std::string& password);
  void AskFeatures();
  // Sends the command and reads its reply, keeping each line as it came: the common reader trims the
  // blank that starts FEAT's feature lines and MLST's fact line, and cuts four characters after it.
  // LastReply is set as the common reader sets it.
  TStrings ExecuteKeepingLines(const std::string& command);
  // Sends the command of a download or listing; raises EIdFTPCommandRefused unless the server answers
  // that the transfer begins.
  void SendTransferCommand(const std::string& commandLine);
  void ProxyLogin();
  void ReceiveOverDataChannel(const std::string& commandLine, TStream& destination, bool resume);
  // restartAt >= 0: REST before the command; where the server refuses it, fallbackLine goes instead.
  void SendOverDataChannel(const std::string& commandLine, TStream& source, int64_t restartAt = -1,
                           const std::string& fallbackLine = {});
  // Passive mode sends from the stream's position, active mode from its start.
  void SendStream(TStream& source, bool passive);
  void ReadRepliesAfterAbort();
  // Sends REST restartAt when asked for; the line to send after it: commandLine, or fallbackLine when
  // the server refused.
  std::string RestartOrFallback(const std::string& commandLine, int64_t restartAt,
                                const std::string& fallbackLine);
  void OpenPassiveDataChannel(const TIdPassiveEndpoint& endpoint);
  void OpenActiveDataChannel();
  bool AcceptActiveDataChannel();
  void LimitDataChannel();
  void FreeDataChannel();
  void RunTransfer(const std::function<void()>& dataPhase);
  void FinishTransfer();
  bool ReplyArrivesWithin(int milliseconds);
  bool PendingReplyText();
  void DropUnaskedReplies();
  [[noreturn]] void CloseAfterUnansweredAbort();
  std::string ControlPeerAddress();
  std::string ControlLocalAddress();
  bool ControlOverIPv6();

  bool resumeSupported_ = false;
  // The server's answer to the probe's REST, when it refused.
  TIdRFCReply resumeRefusal_;
  std::string lastListingText_;
  TIdRFCReply loginReply_;
  TServerFeatures features_;
  // "LIST -a" was refused, or answered with nothing where plain LIST lists entries.
  bool plainListOnly_ = false;
  bool resumeProbed_ = false;
  std::string serverSystem_;
  TIdFTPTransferType transferType_ = ftBinary;
  std::unique_ptr<TIdTCPConnection> dataChannel_;
  TIdFtpProxySettings proxySettings_;
  // Set once the control connection's certificate is accepted, for the life of that connection.
  std::shared_ptr<TIdTLSContext> tlsContext_;
  // The host the control connection was opened to: the data connections' certificates name it too.
  std::string tlsHost_;
  // Exceptions on their way when the running data phase began: more at its end means it failed.
  int dataPhaseExceptions_ = 0;
  bool transferRunning_ = false;
  // ABOR went out during the running transfer: its replies are waited for, within AbortReplyTimeout.
  bool abortSent_ = false;
  TIdRFCReply transferReply_;
};
