// The transfers of the reconnecting session: a transfer that breaks is tried again after a pause and a
// reconnect, going on from what arrived.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FileStream.h"
#include "IdAntiFreeze.h"
#include "IdException.h"
#include "ResilientSession.h"
#include "StreamTail.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pause before a retry is made of pieces this long, the wait hook run after each, so that the
// window stays alive and its Abort is heard.
constexpr std::chrono::milliseconds kPausePiece(50);

// -1 when there is no such file.
int64_t LocalFileSize(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

}  // namespace

void TResilientSession::RunTransfer(const std::string& remoteName, const TTransferTries& tries) {
  const TCallScope scope(*this, true);
  if (!wanted_) {
    tries.Start();
    return;
  }
  const uint64_t generation = generation_;
  ReconnectIfGone();
  std::exception_ptr failure;
  int retries = 0;
  bool startedAgain = false;
  while (true) {
    const bool continuing = retries > 0;
    const int64_t before = tries.Progress();
    try {
      if (failure) {
        Reconnect(failure);
      }
      if (!continuing) {
        tries.Start();
        return;
      }
      if (!abortRequested_ && tries.Continue()) {
        return;
      }
    } catch (...) {
      if (!MayReconnect(std::current_exception(), generation)) {
        throw;
      }
      failure = std::current_exception();
      // A transfer that moved nothing found the connection gone as any action may find it: it is
      // started again once after a reconnect, without counting as a retry.
      if (!continuing && !startedAgain && tries.Progress() <= before) {
        startedAgain = true;
        continue;
      }
      if (retries >= Retries) {
        throw;
      }
      ++retries;
      if (OnRetrying) {
        OnRetrying(retries, Retries, remoteName, failure);
      }
      if (PauseBeforeRetry(generation)) {
        continue;
      }
      throw;
    }
    // Stopped by the user during the reconnect, or no way to go on from where the last try stopped.
    std::rethrow_exception(failure);
  }
}

bool TResilientSession::PauseBeforeRetry(uint64_t generation) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(RetryDelayMs, 0));
  while (!abortRequested_ && generation == generation_) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) {
      return true;
    }
    std::this_thread::sleep_for(std::min(left, kPausePiece));
    TIdAntiFreeze::DoProcess(true);
  }
  return false;
}

void TResilientSession::RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) {
  const int64_t start = destination.Position();
  TTransferTries tries;
  tries.Start = [&] { session_.RetrieveToStream(remoteName, destination, resume); };
  tries.Continue = [&] {
    if (!session_.CanResume()) {
      try {
        destination.SetPosition(start);
      } catch (const EIdException&) {
        return false;  // what went out of a stream that cannot go back stays out
      }
      call_.ContinuedFrom = 0;
      session_.RetrieveToStream(remoteName, destination, resume);
      return true;
    }
    const int64_t arrived = destination.Position() - start;
    call_.ContinuedFrom = arrived;
    if (resume || start == 0) {
      // The position is the offset in the remote file already.
      session_.RetrieveToStream(remoteName, destination, true);
      return true;
    }
    // The first try wrote the remote file from its start at the position it found: the offset in the
    // remote file is what arrived since.
    TStreamTail rest(destination, start);
    rest.SetPosition(arrived);
    session_.RetrieveToStream(remoteName, rest, true);
    return true;
  };
  tries.Progress = [&] { return destination.Position(); };
  RunTransfer(remoteName, tries);
}

void TResilientSession::RetrieveToFile(const std::string& remoteName, const std::string& localPath,
                                       bool mayOverwrite, bool resume) {
  const int64_t existing = LocalFileSize(localPath);
  const int64_t start = resume ? std::max<int64_t>(existing, 0) : 0;
  TTransferTries tries;
  tries.Start = [&] { session_.RetrieveToFile(remoteName, localPath, mayOverwrite, resume); };
  tries.Continue = [&] {
    if (!session_.CanResume()) {
      call_.ContinuedFrom = 0;
      session_.RetrieveToFile(remoteName, localPath, true, false);
      return true;
    }
    // The partial file is this transfer's own now: it is continued from its size.
    call_.ContinuedFrom = std::max<int64_t>(LocalFileSize(localPath) - start, 0);
    session_.RetrieveToFile(remoteName, localPath, false, true);
    return true;
  };
  tries.Progress = [&] { return LocalFileSize(localPath); };
  RunTransfer(remoteName, tries);
}

void TResilientSession::StoreFromStream(TStream& source, const std::string& remoteName, bool append) {
  const int64_t start = source.Position();
  // An append goes on from what the server holds beyond what it held before: that is asked first.
  // -1: unknown, and a broken append is then not taken up again.
  const int64_t before = append && Retries > 0 && wanted_ ? RemoteFileSize(remoteName) : 0;
  TTransferTries tries;
  tries.Start = [&] {
    TStreamTail rest(source, start);
    session_.StoreFromStream(rest, remoteName, append);
  };
  tries.Continue = [&] {
    const int64_t size = before >= 0 ? session_.RemoteFileSize(remoteName) : -1;
    const int64_t stored = size - before;
    if (size >= 0 && stored >= 0 && start + stored <= source.Size()) {
      call_.ContinuedFrom = stored;
      TStreamTail rest(source, start + stored);
      session_.StoreFromStream(rest, remoteName, true);
      return true;
    }
    if (append) {
      return false;
    }
    // The server tells no size that fits: the file is sent again whole.
    call_.ContinuedFrom = 0;
    TStreamTail whole(source, start);
    session_.StoreFromStream(whole, remoteName, false);
    return true;
  };
  tries.Progress = [&] { return source.Position(); };
  RunTransfer(remoteName, tries);
}

void TResilientSession::StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset) {
  TTransferTries tries;
  tries.Start = [&] { session_.StoreFromStreamAt(source, remoteName, offset); };
  tries.Continue = [&] {
    const int64_t size = session_.RemoteFileSize(remoteName);
    if (size >= offset && size <= source.Size()) {
      call_.ContinuedFrom = size - offset;
      session_.StoreFromStreamAt(source, remoteName, size);
      return true;
    }
    // The server tells no size that fits: the file is sent again whole, which completes it too.
    call_.ContinuedFrom = 0;
    TStreamTail whole(source, 0);
    session_.StoreFromStream(whole, remoteName, false);
    return true;
  };
  tries.Progress = [&] { return source.Position(); };
  RunTransfer(remoteName, tries);
}

void TResilientSession::StoreFromFile(const std::string& localPath, const std::string& remoteName,
                                      bool append) {
  TFileStream file(localPath, TFileStream::TMode::OpenRead);
  StoreFromStream(file, remoteName, append);
}
