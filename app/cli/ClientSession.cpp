#include "ClientSession.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ExitStatus.h"
#include "PasswordSource.h"

ClientSession::ClientSession(const CommandLine& options, const std::string& password) : options_(options) {
  if (options.sftp) {
    SetUpSftp(password);
  } else {
    SetUpFtp(password);
  }
  // Without --retries nothing changes for a script: no reconnect, no retry.
  if (options.retries > 0) {
    resilient_ = std::make_unique<TResilientSession>(*files_);
    resilient_->Retries = options.retries;
    resilient_->OnRetrying = [this](int attempt, int attempts, const std::string& remoteName,
                                    const std::exception_ptr& cause) {
      ReportRetry(attempt, attempts, remoteName, cause);
    };
    files_ = resilient_.get();
  }
  files_->SetLogin(options.host, options.port, options.user, password);
  files_->Reporter().OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
    ReportStatus(status, text);
  };
}

void ClientSession::SetUpFtp(const std::string& password) {
  ftp_ = std::make_unique<TIdFTP>();
  ftpSession_ = std::make_unique<TIdFTPSession>(*ftp_);
  files_ = ftpSession_.get();
  TIdFTP& ftp = *ftp_;
  ftp.Password = password;
  ftp.Passive = !options_.active;
  ftp.SetTransferType(options_.ascii ? ftASCII : ftBinary);
  ftp.RecvBufferSize = options_.bufferSize;
  ftp.SendBufferSize = options_.bufferSize;
  // Nothing here looks at a download's bytes on their way to a file: the kernel may move them itself.
  ftp.SpliceDownloads = true;
  // A script must never hang: every reply, every data block and every data connect has a limit. Each
  // wait for data starts afresh, so the limit bounds the server's silence, not a transfer's length.
  ftp.ReadTimeout = options_.timeoutMs;
  ftp.DataTimeout = options_.timeoutMs;
  ftp.DataConnectTimeout = options_.connectTimeoutMs;
  ftp.TLSMode = options_.tls ? tlsRequired : tlsOff;
  ftp.TLSCAFile = options_.caFile;
  ftp.TLSPinnedFingerprint = options_.pin;
  tap_.Trace.Active = options_.trace;
  ftp.SetIntercept(&tap_);
}

void ClientSession::SetUpSftp(const std::string&) {
  sftp_ = std::make_unique<TIdSFTP>();
  files_ = sftp_.get();
  TIdSFTP& sftp = *sftp_;
  sftp.ReadTimeout = options_.timeoutMs;
  sftp.KnownHosts.PinnedFingerprint = options_.pin;
  if (!options_.identity.empty()) {
    sftp.KeyFiles.insert(sftp.KeyFiles.begin(), options_.identity);
  }
  if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent != nullptr) {
    sftp.AgentSocket = agent;
  }
  // A key file's passphrase is asked on the terminal, as the password is; elsewhere the key is passed over.
  const PasswordSources sources = SystemPasswordSources();
  if (sources.stdinIsTerminal && sources.prompt) {
    sftp.OnPassphrase = [prompt = sources.prompt](const std::string& keyFile) -> std::optional<std::string> {
      return prompt("Passphrase for " + keyFile + ": ");
    };
  }
}

ClientSession::~ClientSession() = default;

void ClientSession::ReportStatus(TIdStatus status, const std::string& text) {
  if (options_.verbose) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  // The protocol version and cipher of a TLS connection belong to the traffic it explains.
  if (status == hsStatusText && options_.trace) {
    tap_.Trace.Sink("Stat " + text);
  }
  if (ftp_ != nullptr) {
    WatchTransfer(status);
  }
}

void ClientSession::ReportRetry(int attempt, int attempts, const std::string& remoteName,
                                const std::exception_ptr& cause) {
  std::fprintf(stderr, "%s: retry %d of %d: '%s' (%s)\n", kProgramName, attempt, attempts, remoteName.c_str(),
               DescribeFailure(cause).message.c_str());
}

void ClientSession::Open() {
  // Without a wait hook the engine would connect with no limit at all: the limit is always passed.
  files_->ConnectAndLogin(options_.connectTimeoutMs);
  if (!options_.remoteDir.empty()) {
    files_->ChangeRemoteDir(options_.remoteDir);
  }
}

void ClientSession::Close() noexcept {
  try {
    files_->QuitSession();
  } catch (...) {
    // The command's outcome is already decided; a connection that fails at goodbye cannot change it.
  }
}

void ClientSession::WatchTransfer(TIdStatus status) {
  if (status == ftpTransfer) {
    abortReply_.reset();
  } else if (status == ftpReady) {
    // The final reply is read next. It may have arrived together with the reply that started the
    // transfer, and then it already waits in the input buffer, where no intercept sees it again.
    TIdManagedBuffer& pending = ftp_->PendingInput();
    tap_.StartRecording(std::string_view(pending.PendingData(), static_cast<size_t>(pending.Size())));
  } else if (status == ftpAborted) {
    abortReply_ = tap_.StopRecording();
  }
}

void ClientSession::CheckTransferNotAborted() {
  if (!abortReply_) {
    return;
  }
  // Read once more by the client's own reply reader, it is exactly the reply the transfer ended with,
  // and it is raised the way every refused reply is.
  TIdTCPConnection replay;
  replay.PendingInput().Append(abortReply_->data(), static_cast<int64_t>(abortReply_->size()));
  abortReply_.reset();
  replay.ReadReply();
  replay.RaiseReplyError();
}

std::string ClientSession::RawCommand(const std::string& line) {
  if (ftp_ == nullptr) {
    throw UsageError("quote is FTP only");
  }
  tap_.StartRecording();
  const int code = ftp_->SendRawCommand(line);
  const std::string reply = tap_.StopRecording();
  if (code >= 400) {
    ftp_->RaiseReplyError();
  }
  return reply;
}
