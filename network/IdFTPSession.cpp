#include "IdFTPSession.h"

void TIdFTPSession::SetLogin(const std::string& host, int port, const std::string& user,
                             const std::string& password) {
  ftp_.Host = host;
  ftp_.Port = port;
  ftp_.Username = user;
  ftp_.Password = password;
}

void TIdFTPSession::DropConnection() {
  ftp_.CloseDataChannel();
  ftp_.DropSocket();
}

void TIdFTPSession::RaiseIfTransferCutShort() {
  const TIdRFCReply& reply = ftp_.TransferReply();
  if (reply.NumericCode() == 426 || reply.NumericCode() == 450) {
    throw EIdProtocolReplyError(reply.NumericCode(), reply.ErrorMessage());
  }
}
