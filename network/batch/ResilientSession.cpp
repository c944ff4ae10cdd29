// The reconnecting session: which failures mean a lost connection, opening the session again where it
// was, and the actions that are simply taken again after a reconnect.

#include "ResilientSession.h"

#include "IdException.h"
#include "IdRFCReply.h"
#include "IdSSHException.h"
#include "IdTLSException.h"

namespace {

// Relative directory changes remembered before the path is asked of the server instead: a caller that
// never asks could otherwise make the list grow without end.
constexpr size_t kMaxDirectorySteps = 32;

}  // namespace

TResilientSession::TCallScope::TCallScope(TResilientSession& owner, bool transfer)
    : owner_(owner), saved_(owner.call_), transfer_(transfer) {
  if (owner_.callDepth_++ == 0) {
    owner_.abortRequested_ = false;
  }
  owner_.call_ = TCallState();
  owner_.transferDepth_ += transfer_ ? 1 : 0;
}

TResilientSession::TCallScope::~TCallScope() {
  --owner_.callDepth_;
  owner_.transferDepth_ -= transfer_ ? 1 : 0;
  owner_.call_ = saved_;
}

TResilientSession::TResilientSession(TIdFileSession& session) : session_(session) {
  ForwardEvents();
}

TResilientSession::~TResilientSession() {
  TIdComponent& wrapped = session_.Reporter();
  wrapped.OnStatus = nullptr;
  wrapped.OnWorkBegin = nullptr;
  wrapped.OnWork = nullptr;
  wrapped.OnWorkEnd = nullptr;
}

void TResilientSession::ForwardEvents() {
  TIdComponent& wrapped = session_.Reporter();
  wrapped.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
    if (OnStatus) {
      OnStatus(this, status, text);
    }
  };
  wrapped.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t max) { WorkBegin(mode, max); };
  wrapped.OnWork = [this](TIdComponent*, TWorkMode mode, int64_t count) { Work(mode, count); };
  wrapped.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) { EndWorkReport(mode); };
}

void TResilientSession::WorkBegin(TWorkMode mode, int64_t max) {
  if (callDepth_ == 0) {
    // The wrapped session used directly: its events pass as they are.
    BeginWorkReport(mode, max);
    return;
  }
  // A later try announces only what is left; the view keeps the whole it was shown first.
  std::optional<int64_t>& whole = call_.WorkMax[mode];
  if (!whole) {
    whole = max;
  }
  BeginWorkReport(mode, *whole);
  if (call_.ContinuedFrom > 0) {
    ReportWork(mode, call_.ContinuedFrom);
  }
}

void TResilientSession::Work(TWorkMode mode, int64_t count) {
  ReportWork(mode, call_.ContinuedFrom + count - WorkRecord(mode).WorkCount);
}

bool TResilientSession::IsConnectionBreak(const std::exception_ptr& failure) {
  if (!failure) {
    return false;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const EIdSFTPStatusError&) {
    return false;
  } catch (const EIdProtocolReplyError& reply) {
    // 421: the server is closing the connection (an idle session's end, a shutdown).
    return reply.ReplyCode() == 421;
  } catch (const EIdConnClosedGracefully&) {
    return true;
  } catch (const EIdNotConnected&) {
    return true;
  } catch (const EIdReadTimeout&) {
    return true;
  } catch (const EIdClosedSocket&) {
    return true;
  } catch (const EIdSocketError&) {
    return true;
  } catch (const EIdConnectTimeout&) {
    return true;
  } catch (const EIdConnectException&) {
    return true;
  } catch (const EIdSSHInterrupted&) {
    return false;  // the user's abort
  } catch (const EIdSSHHostKeyRefused&) {
    return false;
  } catch (const EIdSSHAuthenticationFailed&) {
    return false;
  } catch (const EIdSFTPProtocolError&) {
    return false;  // a server that speaks nonsense does not improve on a second try
  } catch (const EIdSSHError&) {
    return true;  // the SSH layer could not send or receive
  } catch (const EIdTLSCertificateRefused&) {
    return false;
  } catch (const EIdTLSError&) {
    return true;  // a TLS stream cut short or spoilt on its way
  } catch (...) {
    return false;
  }
}

void TResilientSession::SetOnDisconnected(TNotifyEvent handler) {
  session_.SetOnDisconnected(std::move(handler));
}

void TResilientSession::SetLogin(const std::string& host, int port, const std::string& user,
                                 const std::string& password) {
  session_.SetLogin(host, port, user, password);
}

void TResilientSession::ConnectAndLogin(int connectTimeout) {
  ++generation_;
  wanted_ = false;
  knownDirectory_.reset();
  directorySteps_.clear();
  connectTimeout_ = connectTimeout;
  session_.ConnectAndLogin(connectTimeout);
  wanted_ = true;
}

bool TResilientSession::IsConnected() {
  return wanted_ || session_.IsConnected();
}

void TResilientSession::QuitSession() {
  ++generation_;
  wanted_ = false;
  try {
    session_.QuitSession();
  } catch (...) {
    if (!IsConnectionBreak(std::current_exception())) {
      throw;
    }
    // The connection had gone already: closed is what the user asked for.
    session_.DropConnection();
  }
}

void TResilientSession::DropConnection() {
  ++generation_;
  wanted_ = false;
  session_.DropConnection();
}

bool TResilientSession::MayReconnect(const std::exception_ptr& failure, uint64_t generation) const {
  return generation == generation_ && !abortRequested_ && IsConnectionBreak(failure);
}

void TResilientSession::ReconnectIfGone() {
  if (!session_.IsConnected()) {
    Reconnect(nullptr);
  }
}

void TResilientSession::Reconnect(const std::exception_ptr& cause) {
  if (OnReconnecting) {
    OnReconnecting(cause);
  }
  const uint64_t generation = generation_;
  wanted_ = false;
  // Nothing is said to a connection that broke: its server may be the one that stopped answering.
  session_.DropConnection();
  session_.ConnectAndLogin(connectTimeout_);
  try {
    if (generation != generation_) {
      // The user disconnected while the session was being opened: his word stands.
      throw EIdClosedSocket();
    }
    // Anywhere else the next action would act on the wrong files: a directory that cannot be entered
    // again fails the reconnect.
    EnterDirectoryAgain();
  } catch (...) {
    try {
      session_.QuitSession();
    } catch (...) {
      // The failure that made the reconnect fail is the one to report.
    }
    throw;
  }
  wanted_ = true;
}

void TResilientSession::EnterDirectoryAgain() {
  if (knownDirectory_) {
    session_.ChangeRemoteDir(*knownDirectory_);
  }
  for (const std::string& step : directorySteps_) {
    session_.ChangeRemoteDir(step);
  }
}

void TResilientSession::NoteDirectoryChange(const std::string& path) {
  if (path.starts_with('/')) {
    knownDirectory_ = path;
    directorySteps_.clear();
    return;
  }
  // Taken again step by step: "..", after a link was entered, leads where the server says.
  directorySteps_.push_back(path);
  if (directorySteps_.size() <= kMaxDirectorySteps) {
    return;
  }
  try {
    const std::string current = session_.ReadRemoteDir();
    if (!current.empty()) {
      knownDirectory_ = current;
      directorySteps_.clear();
    }
  } catch (const EIdException&) {
    // The steps stay; a broken connection shows at the next action.
  }
}

void TResilientSession::Act(const std::function<void()>& action, const std::function<bool()>& retake) {
  const TCallScope scope(*this, false);
  if (!wanted_) {
    action();
    return;
  }
  const uint64_t generation = generation_;
  ReconnectIfGone();
  try {
    action();
    return;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!MayReconnect(failure, generation) || (retake && !retake())) {
      throw;
    }
    Reconnect(failure);
  }
  action();
}

void TResilientSession::ChangeRemoteDir(const std::string& path) {
  Act([&] { session_.ChangeRemoteDir(path); });
  NoteDirectoryChange(path);
}

std::string TResilientSession::ReadRemoteDir() {
  std::string current;
  Act([&] { current = session_.ReadRemoteDir(); });
  if (!current.empty()) {
    knownDirectory_ = current;
    directorySteps_.clear();
  }
  return current;
}

void TResilientSession::ListDirectory(TStrings* destination, const std::string& specifier, bool details) {
  Act([&] { session_.ListDirectory(destination, specifier, details); });
}

void TResilientSession::ListDirectoryToStream(TStream& destination, const std::string& specifier,
                                              bool details) {
  const int64_t start = destination.Position();
  Act([&] { session_.ListDirectoryToStream(destination, specifier, details); },
      [&] { return destination.Position() == start; });
}

void TResilientSession::ListEveryEntryToStream(TStream& destination, const std::string& specifier) {
  const int64_t start = destination.Position();
  Act([&] { session_.ListEveryEntryToStream(destination, specifier); },
      [&] { return destination.Position() == start; });
}

TDirectoryEntries TResilientSession::ListEntries() {
  TDirectoryEntries entries;
  Act([&] { entries = session_.ListEntries(); });
  return entries;
}

int64_t TResilientSession::RemoteFileSize(const std::string& name) {
  int64_t size = -1;
  Act([&] { size = session_.RemoteFileSize(name); });
  return size;
}

void TResilientSession::RaiseLastRefusal() {
  session_.RaiseLastRefusal();
  // Every session raises there; through a virtual call the compiler cannot see it.
  __builtin_unreachable();
}

// A command whose reply the broken connection took with it may have been carried out: taken again it
// is refused ("exists", "not found"), and that refusal is what the caller hears.
void TResilientSession::MakeRemoteDir(const std::string& name) {
  Act([&] { session_.MakeRemoteDir(name); });
}

void TResilientSession::RemoveRemoteDir(const std::string& name) {
  Act([&] { session_.RemoveRemoteDir(name); });
}

void TResilientSession::DeleteRemoteFile(const std::string& name) {
  Act([&] { session_.DeleteRemoteFile(name); });
}

void TResilientSession::AbortTransfer() {
  if (callDepth_ > 0) {
    abortRequested_ = true;
  }
  if (session_.TransferRunning()) {
    session_.AbortTransfer();
  }
}

bool TResilientSession::TransferRunning() {
  return transferDepth_ > 0 || session_.TransferRunning();
}

std::optional<int64_t> TResilientSession::RemoteFileTime(const std::string& name) {
  std::optional<int64_t> time;
  Act([&] { time = session_.RemoteFileTime(name); });
  return time;
}

bool TResilientSession::SetRemoteFileTime(const std::string& name, int64_t time) {
  bool set = false;
  Act([&] { set = session_.SetRemoteFileTime(name, time); });
  return set;
}

bool TResilientSession::CanResume() {
  bool resumable = false;
  Act([&] { resumable = session_.CanResume(); });
  return resumable;
}

void TResilientSession::RaiseIfTransferCutShort() {
  session_.RaiseIfTransferCutShort();
}
