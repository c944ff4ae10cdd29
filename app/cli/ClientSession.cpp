#include "ClientSession.h"

#include <cstdio>

ClientSession::ClientSession(const CommandLine& options, const std::string& password) : options_(options) {
  ftp_.Host = options.host;
  ftp_.Port = options.port;
  ftp_.Username = options.user;
  ftp_.Password = password;
  ftp_.Passive = !options.active;
  ftp_.SetTransferType(options.ascii ? ftASCII : ftBinary);
  ftp_.RecvBufferSize = options.bufferSize;
  ftp_.SendBufferSize = options.bufferSize;
  tap_.Trace.Active = options.trace;
  ftp_.SetIntercept(&tap_);
  if (options.verbose) {
    ftp_.OnStatus = [](TIdComponent*, TIdStatus, const std::string& text) {
      std::fprintf(stderr, "%s\n", text.c_str());
    };
  }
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
