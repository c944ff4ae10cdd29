// Listings, downloads and uploads over the data connection, and their abort.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "FileStream.h"
#include "IdFTP.h"
#include "IdStack.h"
#include "IdText.h"
#include "MemoryStream.h"
#include "ScopeExit.h"
#include "SplicingFileStream.h"
#include "StreamTail.h"

void TIdFTP::ReceiveOverDataChannel(const std::string& commandLine, TStream& destination, bool resume) {
  RunTransfer([&] {
    if (Passive) {
      OpenPassiveDataChannel(RequestPassiveEndpoint());
      if (resume) {
        ExecuteCommand("REST " + std::to_string(destination.Position()), {350});
      }
      SendTransferCommand(commandLine);
    } else {
      OpenActiveDataChannel();
      if (resume) {
        ExecuteCommand("REST " + std::to_string(destination.Position()), {350});
      }
      SendTransferCommand(commandLine);
      AcceptActiveDataChannel();
    }
    dataChannel_->ReadIntoStream(destination, -1, true);
  });
}

void TIdFTP::SendTransferCommand(const std::string& commandLine) {
  const int code = ExecuteCommand(commandLine, int16_t{-1});
  if (code != 125 && code != 150 && code != 154) {
    throw EIdFTPCommandRefused(code, LastReply().ErrorMessage());
  }
}

void TIdFTP::SendOverDataChannel(const std::string& commandLine, TStream& source, int64_t restartAt,
                                 const std::string& fallbackLine) {
  RunTransfer([&] {
    if (Passive) {
      const TIdPassiveEndpoint endpoint = RequestPassiveEndpoint();
      const std::string line = RestartOrFallback(commandLine, restartAt, fallbackLine);
      // An upload's command goes out before its data connection exists.
      BeforeCommand();
      WriteLine(line);
      OpenPassiveDataChannel(endpoint);
      ReadReply({110, 125, 150});
      SendStream(source, true);
    } else {
      OpenActiveDataChannel();
      ExecuteCommand(RestartOrFallback(commandLine, restartAt, fallbackLine), {125, 150});
      AcceptActiveDataChannel();
      SendStream(source, false);
    }
  });
}

// An abort takes the data connection away under the send, which then fails; in passive mode a socket
// already closed ends the data phase normally. A failure under the user's ABOR still reaches the caller,
// but only once the server's replies to the transfer and to ABOR are read: queued, they would be taken
// for the answers to the commands that follow.
void TIdFTP::SendStream(TStream& source, bool passive) {
  try {
    dataChannel_->WriteFromStream(source, !passive, false, 0);
  } catch (const EIdException& failure) {
    const auto* socketFailure = dynamic_cast<const EIdSocketError*>(&failure);
    if (passive && socketFailure != nullptr && socketFailure->SocketErrorCode() == IdSocketCode::NotSocket) {
      return;
    }
    if (abortSent_) {
      ReadRepliesAfterAbort();
    }
    throw;
  }
}

void TIdFTP::ReadRepliesAfterAbort() {
  const TIdRFCReply transferEnd = LastReply();
  try {
    // The transfer's final reply within the abort limit, then ABOR's own, which follows at once.
    if (ReplyArrivesWithin(AbortReplyTimeout > 0 ? AbortReplyTimeout : SecondReplyGrace)) {
      ReadReply();
      if (ReplyArrivesWithin(SecondReplyGrace)) {
        ReadReply();
      }
    }
  } catch (const EIdException&) {
    // The upload's own failure is what the caller hears.
  }
  LastReply() = transferEnd;
}

// REST goes right before the command it is for: nothing may come between them.
std::string TIdFTP::RestartOrFallback(const std::string& commandLine, int64_t restartAt,
                                      const std::string& fallbackLine) {
  if (restartAt < 0) {
    return commandLine;
  }
  return ExecuteCommand("REST " + std::to_string(restartAt), int16_t{-1}) == 350 ? commandLine : fallbackLine;
}

void TIdFTP::RunTransfer(const std::function<void()>& dataPhase) {
  transferRunning_ = true;
  abortSent_ = false;
  transferReply_ = TIdRFCReply();
  const ScopeExit endOfTransfer([this] {
    transferRunning_ = false;
    abortSent_ = false;
    ClearWaitLimit();
  });
  ReportStatus(ftpTransfer, {"Starting FTP transfer"});
  try {
    {
      // However the data phase ends: the data connection goes, and the phase is reported complete.
      const ScopeExit endOfDataPhase([this] {
        FreeDataChannel();
        ReportStatus(ftpReady, {"Transfer complete"});
      });
      dataPhase();
    }
    FinishTransfer();
  } catch (const EIdReadTimeout&) {
    if (abortSent_ && WaitLimitReached()) {
      CloseAfterUnansweredAbort();
    }
    throw;
  }
}

void TIdFTP::FinishTransfer() {
  const int code = ReadReply({225, 226, 250, 426, 450});
  transferReply_ = LastReply();
  if (code == 426 || code == 450) {
    // A lone 426 may end a transfer as well: the reply that closes it comes at once when it comes at
    // all, and always when ABOR asked for it.
    if (abortSent_ || ReplyArrivesWithin(SecondReplyGrace)) {
      ReadReply({226, 225});
    }
    ReportStatus(ftpAborted, {"Transfer aborted"});
  } else if (abortSent_ && ReplyArrivesWithin(SecondReplyGrace)) {
    // The transfer had completed when ABOR arrived; this is ABOR's own reply, whatever its code.
    const TIdRFCReply transferEnd = LastReply();
    ReadReply();
    LastReply() = transferEnd;
  }
}

// True when reply text waits in the input, or arrives before the time is up.
bool TIdFTP::ReplyArrivesWithin(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (!PendingReplyText()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      return false;
    }
    try {
      if (FillInputBuffer(false, static_cast<int>(left), false) <= 0) {
        return false;
      }
    } catch (const EIdSocketError&) {
      // The reply already read is what the caller reports; the broken connection shows at the next use.
      return false;
    }
  }
  return true;
}

// Blank lines are not replies: the reader skips them.
bool TIdFTP::PendingReplyText() {
  const std::string_view pending(PendingInput().PendingData(), static_cast<size_t>(PendingInput().Size()));
  return pending.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

// A reply nobody waits for (a late 226 after a lone 426, the answer to an ABOR sent after the transfer
// had ended) must not be taken for the answer to the next command: what has arrived is read and
// dropped before the command goes out. The trace still shows it.
void TIdFTP::DropUnaskedReplies() {
  ReceiveWaitingInput();
  if (!PendingReplyText()) {
    return;
  }
  const TIdRFCReply asked = LastReply();
  const int readTimeout = ReadTimeout;
  // The rest of a reply that has begun to arrive follows at once; a server that never ends it loses it.
  constexpr int kRestOfReplyMs = 2000;
  ReadTimeout = readTimeout > 0 ? std::min(readTimeout, kRestOfReplyMs) : kRestOfReplyMs;
  const ScopeExit restore([&] {
    ReadTimeout = readTimeout;
    LastReply() = asked;
  });
  constexpr int kMaxReplies = 16;
  for (int replies = 0; replies < kMaxReplies && PendingReplyText(); ++replies) {
    try {
      ReadReply();
    } catch (const EIdReadTimeout&) {
      PendingInput().ClearBuffer();
      return;
    }
  }
}

void TIdFTP::BeforeCommand() {
  DropUnaskedReplies();
}

void TIdFTP::CloseAfterUnansweredAbort() {
  ReportStatus(hsStatusText, {"No reply to ABOR: closing the connection"});
  CloseConnection();
  throw EIdAbortNotAnswered();
}

void TIdFTP::RetrieveToStream(const std::string& remoteName, TStream& destination, bool resume) {
  CheckCommandArgument(remoteName);
  const bool continues = resume && destination.Position() > 0;
  resume = resume && ProbeResumeSupport();
  // Fetched from its start, the file would land after what the destination holds already.
  if (continues && !resume) {
    throw EIdFTPResumeRefused(resumeRefusal_);
  }
  ReceiveOverDataChannel("RETR " + remoteName, destination, resume);
  NotifyAfterGet(destination);
}

void TIdFTP::RetrieveToFile(const std::string& remoteName, const std::string& localPath, bool mayOverwrite,
                            bool resume) {
  CheckCommandArgument(remoteName);
  std::error_code ignored;
  const bool exists = std::filesystem::exists(localPath, ignored);
  TFileStream::TMode mode = TFileStream::TMode::Create;
  if (exists) {
    const bool continues = resume && !mayOverwrite;
    resume = resume && ProbeResumeSupport();
    if (continues && resume) {
      mode = TFileStream::TMode::OpenWrite;
    } else if (continues) {
      throw EIdFTPResumeRefused(resumeRefusal_);
    } else if (!(mayOverwrite && !resume)) {
      throw EIdFTPFileAlreadyExists();
    }
  }
  const std::unique_ptr<TFileStream> file = SpliceDownloads
                                                ? std::make_unique<TSplicingFileStream>(localPath, mode)
                                                : std::make_unique<TFileStream>(localPath, mode);
  if (mode == TFileStream::TMode::OpenWrite) {
    file->Seek(0, TSeekOrigin::soEnd);
  }
  RetrieveToStream(remoteName, *file, resume);
  // Only now is the download known to be on disk: a late write error must not pass as success.
  file->Flush();
}

void TIdFTP::ListDirectory(TStrings* destination, const std::string& specifier, bool details) {
  TMemoryStream text;
  ListDirectoryToStream(text, specifier, details);
  if (destination != nullptr) {
    *destination = SplitListing(text.View());
  }
  lastListingText_ = text.View();
}

void TIdFTP::ListDirectoryToStream(TStream& destination, const std::string& specifier, bool details) {
  const std::string argument = TrimmedText(specifier);
  CheckCommandArgument(argument);
  const std::string commandLine = (details ? "LIST" : "NLST") + (argument.empty() ? "" : " " + argument);
  ReceiveOverDataChannel(commandLine, destination, false);
}

void TIdFTP::ListEveryEntryToStream(TStream& destination, const std::string& specifier) {
  const std::string argument = TrimmedText(specifier);
  CheckCommandArgument(argument);
  const std::string tail = argument.empty() ? "" : " " + argument;
  const int64_t start = destination.Position();
  if (!plainListOnly_) {
    try {
      ReceiveOverDataChannel("LIST -a" + tail, destination, false);
      if (destination.Position() != start) {
        return;
      }
    } catch (const EIdFTPCommandRefused& refusal) {
      if (refusal.ReplyCode() / 100 != 5) {
        throw;
      }
      plainListOnly_ = true;
    }
  }
  ReceiveOverDataChannel("LIST" + tail, destination, false);
  // Entries where "-a" found none: the server took the option for a name that is not there. An empty
  // directory answers both with nothing and says nothing about the option.
  if (destination.Position() != start) {
    plainListOnly_ = true;
  }
}

void TIdFTP::ListMachineToStream(TStream& destination, const std::string& path) {
  CheckCommandArgument(path);
  ReceiveOverDataChannel(path.empty() ? "MLSD" : "MLSD " + path, destination, false);
}

void TIdFTP::StoreFromStream(TStream& source, const std::string& remoteName, bool append) {
  CheckCommandArgument(remoteName);
  std::string commandLine;
  if (remoteName.empty()) {
    commandLine = "STOU ";
  } else {
    commandLine = (append ? "APPE " : "STOR ") + remoteName;
  }
  SendOverDataChannel(commandLine, source);
}

void TIdFTP::StoreFromStreamAt(TStream& source, const std::string& remoteName, int64_t offset) {
  CheckCommandArgument(remoteName);
  // An active data connection sends its stream from the start: the tail is a stream of its own.
  TStreamTail rest(source, offset);
  SendOverDataChannel("STOR " + remoteName, rest, offset, "APPE " + remoteName);
}

void TIdFTP::StoreFromFile(const std::string& localPath, const std::string& remoteName, bool append) {
  CheckCommandArgument(remoteName);
  TFileStream file(localPath, TFileStream::TMode::OpenRead);
  StoreFromStream(file, remoteName, append);
}

void TIdFTP::NotifyAfterGet(TStream& stream) {
  if (OnAfterGet) {
    OnAfterGet(this, stream);
  }
}

void TIdFTP::AbortTransfer() {
  // One ABOR per transfer: a second would only add replies to wait for.
  if (!abortSent_ && IsConnected()) {
    WriteLine("ABOR");
    if (transferRunning_) {
      abortSent_ = true;
      if (AbortReplyTimeout > 0) {
        LimitWaits(AbortReplyTimeout);
      }
    }
  }
  CloseDataChannel();
}

void TIdFTP::CloseDataChannel() {
  if (dataChannel_ != nullptr) {
    dataChannel_->DropSocket();
  }
}
