// Downloads and uploads over SFTP with many requests in flight, and their abort.

#include <algorithm>
#include <filesystem>
#include <map>

#include "FileSessionErrors.h"
#include "FileStream.h"
#include "IdSFTP.h"
#include "IdSFTPProtocol.h"
#include "ScopeExit.h"

bool TIdSFTP::RunTransfer(TWorkMode mode, int64_t size, const std::function<void()>& body) {
  ReportStatus(ftpTransfer, {"Starting FTP transfer"});
  abortRequested_ = false;
  bool aborted = false;
  {
    transferRunning_ = true;
    const ScopeExit notRunning([this] { transferRunning_ = false; });
    const ScopeExit endOfTransfer([this] { ReportStatus(ftpReady, {"Transfer complete"}); });
    BeginWorkReport(mode, size);
    const ScopeExit endOfWork([this, mode] { EndWorkReport(mode); });
    body();
    aborted = abortRequested_;
  }
  if (aborted) {
    abortRequested_ = false;
    ReportStatus(ftpAborted, {"Transfer aborted"});
  }
  return aborted;
}

void TIdSFTP::StreamBlocks(const std::function<void()>& loop) {
  streaming_ = true;
  const ScopeExit done([this] { streaming_ = false; });
  try {
    loop();
  } catch (const EIdSSHInterrupted&) {
    // Abort while the server was silent: the requests still out are forgotten by the loop's own end.
  }
}

void TIdSFTP::EndHandle(const std::string& handle, bool aborted) {
  if (!aborted) {
    // The server's answer to the close is the last word on whether every byte landed.
    CloseHandle(handle);
    return;
  }
  // An aborted transfer does not wait for the server, which may be why the user aborted.
  ForgetHandle(handle);
  ssh_.ClearInterrupt();
}

bool TIdSFTP::TakeAbort() {
  return abortRequested_;
}

void TIdSFTP::AbortTransfer() {
  abortRequested_ = true;
  // Blocks stream without a request of the user's between them: the wait for the next may end now.
  if (streaming_) {
    ssh_.Interrupt();
  }
}

void TIdSFTP::Download(const std::string& handle, TStream& destination, uint64_t offset, uint64_t size) {
  StreamBlocks([&] { DownloadBlocks(handle, destination, offset, size); });
}

void TIdSFTP::Upload(const std::string& handle, TStream& source, uint64_t offset) {
  StreamBlocks([&] { UploadBlocks(handle, source, offset); });
}

void TIdSFTP::DownloadBlocks(const std::string& handle, TStream& destination, uint64_t offset,
                             uint64_t size) {
  std::deque<TRequest> inFlight;
  std::map<uint32_t, TReply> early;  // replies that overtook an earlier request's
  uint64_t next = offset;
  bool atEnd = false;
  const ScopeExit forgetRest([&] { Forget(inFlight); });
  const auto ask = [&](uint64_t at, uint32_t length) {
    TIdSFTPPacketWriter request = Request(SSH_FXP_READ);
    request.String(handle).UInt64(at).UInt32(length);
    return TRequest{Send(request), at, length};
  };
  while (true) {
    // Requests go out while the known size lasts; past it one at a time, until the end shows.
    while (!atEnd && inFlight.size() < kRequestsInFlight && (next < size || inFlight.empty())) {
      inFlight.push_back(ask(next, kBlockSize));
      next += kBlockSize;
    }
    if (inFlight.empty()) {
      return;
    }
    const TRequest front = inFlight.front();
    TReply reply;
    if (const auto found = early.find(front.Id); found != early.end()) {
      reply = std::move(found->second);
      early.erase(found);
    } else {
      while ((reply = NextReply()).Id != front.Id) {
        const bool ours = std::any_of(inFlight.begin(), inFlight.end(),
                                      [&](const TRequest& r) { return r.Id == reply.Id; });
        if (!ours || early.size() >= kRequestsInFlight) {
          throw EIdSFTPProtocolError("an answer to request " + std::to_string(reply.Id) +
                                     ", which was not asked");
        }
        early.emplace(reply.Id, std::move(reply));
      }
    }
    inFlight.pop_front();
    if (reply.Type == SSH_FXP_STATUS) {
      TIdSFTPPacketReader status = reply.Fields();
      if (status.UInt32() != SSH_FX_EOF) {
        RaiseUnexpected(reply);
      }
      // The file ends here: whatever was asked beyond it ends too.
      atEnd = true;
      Forget(inFlight);
      return;
    }
    if (reply.Type != SSH_FXP_DATA) {
      RaiseUnexpected(reply);
    }
    const std::string data = reply.Fields().String();
    if (data.empty() || data.size() > front.Length) {
      throw EIdSFTPProtocolError("a block of " + std::to_string(data.size()) + " bytes for " +
                                 std::to_string(front.Length) + " asked");
    }
    destination.Write(data.data(), static_cast<int64_t>(data.size()));
    if (data.size() < front.Length) {
      // A short block: the rest of it is asked for next, before anything later is written.
      const uint32_t got = static_cast<uint32_t>(data.size());
      inFlight.push_front(ask(front.Offset + got, front.Length - got));
    }
    ReportWork(wmRead, static_cast<int64_t>(data.size()));
    if (TakeAbort()) {
      return;
    }
  }
}

void TIdSFTP::UploadBlocks(const std::string& handle, TStream& source, uint64_t offset) {
  std::deque<TRequest> inFlight;
  const ScopeExit forgetRest([&] { Forget(inFlight); });
  std::string block(kBlockSize, '\0');
  bool sourceDone = false;
  while (true) {
    while (!sourceDone && inFlight.size() < kRequestsInFlight) {
      const int64_t n = source.Read(block.data(), kBlockSize);
      if (n <= 0) {
        sourceDone = true;
        break;
      }
      TIdSFTPPacketWriter request = Request(SSH_FXP_WRITE);
      request.String(handle).UInt64(offset).String(std::string_view(block.data(), static_cast<size_t>(n)));
      inFlight.push_back(TRequest{Send(request), offset, static_cast<uint32_t>(n)});
      offset += static_cast<uint64_t>(n);
    }
    if (inFlight.empty()) {
      return;
    }
    // The server answers writes in order; any answer out of order is refused by AwaitReply.
    const TReply reply = AwaitReply(inFlight.front().Id);
    const TRequest done = inFlight.front();
    inFlight.pop_front();
    if (reply.Type != SSH_FXP_STATUS) {
      RaiseUnexpected(reply);
    }
    CheckStatus(reply);
    ReportWork(wmWrite, done.Length);
    if (TakeAbort()) {
      return;
    }
  }
}

void TIdSFTP::RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) {
  const std::string handle = OpenHandle(SSH_FXP_OPEN, RemotePath(remoteName), SSH_FXF_READ);
  bool aborted = false;
  try {
    const TIdSFTPAttributes attributes = StatHandle(handle);
    const uint64_t size = attributes.Has(TIdSFTPAttributes::kSize) ? attributes.Size : 0;
    const uint64_t offset = resume ? static_cast<uint64_t>(destination.Position()) : 0;
    aborted = RunTransfer(wmRead, static_cast<int64_t>(size > offset ? size - offset : 0),
                          [&] { Download(handle, destination, offset, size); });
  } catch (...) {
    EndHandle(handle, true);
    throw;
  }
  EndHandle(handle, aborted);
}

void TIdSFTP::RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                             bool resume) {
  std::error_code ignored;
  const bool exists = std::filesystem::exists(localPath, ignored);
  TFileStream::TMode mode = TFileStream::TMode::Create;
  if (exists) {
    if (!mayOverwrite && resume) {
      mode = TFileStream::TMode::OpenWrite;
    } else if (!(mayOverwrite && !resume)) {
      throw EIdFTPFileAlreadyExists();
    }
  }
  // The remote file is opened before the local one is touched: a refusal leaves no local file.
  const std::string handle = OpenHandle(SSH_FXP_OPEN, RemotePath(remoteName), SSH_FXF_READ);
  bool aborted = false;
  try {
    TFileStream file(localPath, mode);
    if (mode == TFileStream::TMode::OpenWrite) {
      file.Seek(0, TSeekOrigin::soEnd);
    }
    const TIdSFTPAttributes attributes = StatHandle(handle);
    const uint64_t size = attributes.Has(TIdSFTPAttributes::kSize) ? attributes.Size : 0;
    const uint64_t offset = resume ? static_cast<uint64_t>(file.Position()) : 0;
    aborted = RunTransfer(wmRead, static_cast<int64_t>(size > offset ? size - offset : 0),
                          [&] { Download(handle, file, offset, size); });
    // Only now is the download known to be on disk: a late write error must not pass as success.
    file.Flush();
  } catch (...) {
    EndHandle(handle, true);
    throw;
  }
  EndHandle(handle, aborted);
}

void TIdSFTP::StoreFromStream(TStream& source, const std::string& remoteName, bool append) {
  const uint32_t flags = SSH_FXF_WRITE | SSH_FXF_CREAT | (append ? SSH_FXF_APPEND : SSH_FXF_TRUNC);
  const std::string handle = OpenHandle(SSH_FXP_OPEN, RemotePath(remoteName), flags);
  bool aborted = false;
  try {
    // Servers that ignore the append flag still write where the offsets say: after the end.
    const uint64_t offset = append ? StatHandle(handle).Size : 0;
    aborted =
        RunTransfer(wmWrite, source.Size() - source.Position(), [&] { Upload(handle, source, offset); });
  } catch (...) {
    EndHandle(handle, true);
    throw;
  }
  EndHandle(handle, aborted);
}

void TIdSFTP::StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) {
  TFileStream file(localPath, TFileStream::TMode::OpenRead);
  StoreFromStream(file, remoteName, append);
}
