#pragma once
// Failures that a file session raises whatever its protocol, so that a batch, the window and the
// command line tell them apart without knowing which client raised them.

#include <string>

#include "IdException.h"
#include "IdRFCReply.h"

class EIdFTPFileAlreadyExists : public EIdException {
 public:
  EIdFTPFileAlreadyExists() : EIdException("Destination file already exists.") {}

 protected:
  explicit EIdFTPFileAlreadyExists(const std::string& message) : EIdException(message) {}
};

// A local file that exists was to be continued, and the server refuses to begin a transfer in the
// middle of a file (REST): the message is the server's answer, which says why.
class EIdFTPResumeRefused : public EIdFTPFileAlreadyExists {
 public:
  explicit EIdFTPResumeRefused(const TIdRFCReply& refusal)
      : EIdFTPFileAlreadyExists(refusal.ErrorMessage()), replyCode_(refusal.NumericCode()) {}
  int ReplyCode() const noexcept { return replyCode_; }

 private:
  int replyCode_;
};

// A name or path holding a byte its protocol cannot carry: CR, LF or NUL would smuggle a second command
// onto an FTP control connection, and a NUL would end an SFTP name early.
class EIdInvalidCommandArgument : public EIdException {
 public:
  EIdInvalidCommandArgument() : EIdException("Invalid character in command argument.") {}
};
