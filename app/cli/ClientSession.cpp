#include "ClientSession.h"

#include <cstdio>
#include <string_view>

ClientSession::ClientSession(const CommandLine& options, const std::string& password) : options_(options) {
  ftp_.Host = options.host;
  ftp_.Port = options.port;
  ftp_.Username = options.user;
  ftp_.Password = password;
  ftp_.Passive = !options.active;
  ftp_.SetTransferType(options.ascii ? ftASCII : ftBinary);
  ftp_.RecvBufferSize = options.bufferSize;
  ftp_.SendBufferSize = options.bufferSize;
  // A script must never hang: every reply, every data block and every data connect has a limit. Each
  // wait for data starts afresh, so the limit bounds the server's silence, not a transfer's length.
  ftp_.ReadTimeout = options.timeoutMs;
  ftp_.DataTimeout = options.timeoutMs;
  ftp_.DataConnectTimeout = options.connectTimeoutMs;
  ftp_.TLSMode = options.tls ? tlsRequired : tlsOff;
  ftp_.TLSCAFile = options.caFile;
  ftp_.TLSPinnedFingerprint = options.pin;
  tap_.Trace.Active = options.trace;
  ftp_.SetIntercept(&tap_);
  ftp_.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
    if (options_.verbose) {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
    // The protocol version and cipher of a TLS connection belong to the traffic it explains.
    if (status == hsStatusText && options_.trace) {
      tap_.Trace.Sink("Stat " + text);
    }
    WatchTransfer(status);
  };
}

ClientSession::~ClientSession() = default;

void ClientSession::Open() {
  // Without a wait hook the engine would connect with no limit at all: the limit is always passed.
  ftp_.ConnectAndLogin(true, options_.connectTimeoutMs);
  if (!options_.remoteDir.empty()) {
    ftp_.ChangeRemoteDir(options_.remoteDir);
  }
}

void ClientSession::Close() noexcept {
  try {
    ftp_.QuitSession();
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
    TIdManagedBuffer& pending = ftp_.PendingInput();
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
