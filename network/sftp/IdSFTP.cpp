// The SFTP session: connect, host key, log-in, the protocol's start, and the request and reply
// exchange every operation uses.

#include "IdSFTP.h"

#include <utility>

#include "IdSFTPProtocol.h"
#include "ScopeExit.h"

namespace {

// The largest packet a server may send: a full data block and a generous listing batch fit easily.
constexpr uint32_t kMaxPacket = 1024 * 1024;
constexpr int kDefaultConnectTimeout = 120000;

}  // namespace

TIdSFTP::TIdSFTP() = default;

TIdSFTP::~TIdSFTP() = default;

// Gives a reader set past the type byte and the request id, at the reply's own fields. A VERSION
// packet carries no id, so this does not suit it.
TIdSFTPPacketReader TIdSFTP::TReply::Fields() const {
  TIdSFTPPacketReader reader(Packet);
  reader.Byte();
  reader.UInt32();
  return reader;
}

void TIdSFTP::SetLogin(const std::string& host, int port, const std::string& user,
                       const std::string& password) {
  Host = host;
  Port = port;
  Username = user;
  Password = password;
}

// Any failure after the first check drops the session and passes the exception on, so the caller
// is left with a session ready for requests or with none.
void TIdSFTP::ConnectAndLogin(int connectTimeout) {
  if (IsConnected()) {
    throw EIdAlreadyConnected();
  }
  loggedIn_ = false;
  // Bytes and ids left from an earlier session would be mixed up with the answers of the new one.
  inbox_.clear();
  forgotten_.clear();
  lastRefusal_.reset();
  ssh_.ReadTimeout = ReadTimeout;
  try {
    ReportStatus(hsResolving, {Host});
    const ssh_session session = ssh_.Prepare(Host, Port, Username);
    KnownHosts.PrepareSession(session);
    ReportStatus(hsConnecting, {Host});
    ssh_.Connect(connectTimeout > 0 ? connectTimeout : kDefaultConnectTimeout);
    ReportStatus(hsConnected, {Host});
    // Nothing of the log-in leaves before the key is accepted.
    KnownHosts.Check(session);
    const TIdHostKey key = ServerHostKey();
    ReportStatus(hsStatusText, {"Host key " + key.Type + " " + key.Fingerprint});
    TIdSSHCredentials credentials;
    char* user = nullptr;
    // The name is asked back from the session instead of being taken from Username. libssh
    // allocates the string, and the caller must free it.
    if (ssh_options_get(session, SSH_OPTIONS_USER, &user) == SSH_OK && user != nullptr) {
      credentials.User = user;
      ssh_string_free_char(user);
    }
    credentials.Password = Password;
    credentials.AgentSocket = AgentSocket;
    credentials.KeyFiles = KeyFiles;
    credentials.AskPassphrase = OnPassphrase;
    AuthenticateSSH(ssh_, credentials);
    StartSftp();
    // Set last, once StartSftp has its version and directory, so a failed log-in leaves it false.
    loggedIn_ = true;
  } catch (...) {
    ssh_.Drop();
    throw;
  }
}

// INIT and VERSION carry no request id, which is why the packet is not made by Request. RealPath
// is an ordinary request and has to wait until VERSION has come.
void TIdSFTP::StartSftp() {
  ssh_.OpenSubsystem("sftp");
  TIdSFTPPacketWriter init(SSH_FXP_INIT);
  init.UInt32(3);
  ssh_.Send(init.Finish());
  const TReply version = NextReply();
  if (version.Type != SSH_FXP_VERSION) {
    throw EIdSFTPProtocolError("no version at the start");
  }
  currentDir_ = RealPath(".");
}

TIdHostKey TIdSFTP::ServerHostKey() const {
  return TIdSSHKnownHosts::ServerKey(ssh_.Handle());
}

void TIdSFTP::RememberHostKey(const std::string& file) {
  TIdSSHKnownHosts::Remember(ssh_.Handle(), file);
}

bool TIdSFTP::IsConnected() {
  return ssh_.Connected();
}

void TIdSFTP::QuitSession() {
  // Asked before Close, so that OnDisconnected is called only where there was a session to close.
  const bool wasOpen = ssh_.Handle() != nullptr;
  ReportStatus(hsDisconnecting);
  ssh_.Close();
  loggedIn_ = false;
  ReportStatus(hsDisconnected);
  if (wasOpen && OnDisconnected) {
    OnDisconnected(this);
  }
}

void TIdSFTP::DropConnection() {
  ssh_.Drop();
  loggedIn_ = false;
}

// Writes nextId_ without using it up; Send advances it. A packet must be sent before the next one
// is begun, or both carry the same id.
TIdSFTPPacketWriter TIdSFTP::Request(uint8_t type) {
  TIdSFTPPacketWriter packet(type);
  packet.UInt32(nextId_);
  return packet;
}

uint32_t TIdSFTP::Send(TIdSFTPPacketWriter& packet) {
  const uint32_t id = nextId_++;
  ssh_.Send(packet.Finish());
  return id;
}

TIdSFTP::TReply TIdSFTP::NextReply() {
  while (true) {
    uint32_t length = 0;
    // A packet is 4 bytes of length and that many bytes more: length 9 needs 13 bytes in the
    // inbox. What follows them stays there for the next call.
    while ((length = TIdSFTPPacketReader::PacketLength(inbox_, kMaxPacket)) == 0 ||
           inbox_.size() < 4 + length) {
      ssh_.Receive(inbox_);
    }
    TReply reply;
    reply.Packet = inbox_.substr(4, length);
    inbox_.erase(0, 4 + length);
    TIdSFTPPacketReader reader(reply.Packet);
    reply.Type = reader.Byte();
    if (reply.Type == SSH_FXP_VERSION) {
      return reply;
    }
    reply.Id = reader.UInt32();
    // An answer to a forgotten request is dropped, its id struck off, and the loop goes on to the
    // next packet.
    if (forgotten_.erase(reply.Id) == 0) {
      return reply;
    }
  }
}

// Takes the next answer and looks no further, so id must be the only request still open apart from
// forgotten ones.
TIdSFTP::TReply TIdSFTP::AwaitReply(uint32_t id) {
  TReply reply = NextReply();
  if (reply.Id != id) {
    throw EIdSFTPProtocolError("an answer to request " + std::to_string(reply.Id) + ", which was not asked");
  }
  return reply;
}

// Passes OK and any packet that is no status; every other code throws, end of file included.
void TIdSFTP::CheckStatus(const TReply& reply) {
  if (reply.Type != SSH_FXP_STATUS) {
    return;
  }
  TIdSFTPPacketReader fields = reply.Fields();
  const uint32_t code = fields.UInt32();
  if (code == SSH_FX_OK) {
    return;
  }
  // Servers of version 3 may leave the message out altogether.
  std::string message = fields.AtEnd() ? std::string() : fields.String();
  if (message.empty()) {
    message = SFTPStatusText(code);
  }
  throw EIdSFTPStatusError(code, message);
}

// Does not return: a failure status throws as itself, and OK or another type becomes a protocol
// error.
void TIdSFTP::RaiseUnexpected(const TReply& reply) {
  CheckStatus(reply);
  throw EIdSFTPProtocolError("an answer of type " + std::to_string(reply.Type));
}

// The server may still answer these requests. Their ids let NextReply drop the answers, on which
// AwaitReply would otherwise throw.
void TIdSFTP::Forget(std::deque<TRequest>& requests) {
  for (const TRequest& request : requests) {
    forgotten_.insert(request.Id);
  }
  requests.clear();
}

void TIdSFTP::ForgetHandle(const std::string& handle) {
  try {
    if (!IsConnected()) {
      return;
    }
    TIdSFTPPacketWriter close = Request(SSH_FXP_CLOSE);
    close.String(handle);
    // The answer to the close is not awaited: its id goes straight into forgotten_.
    forgotten_.insert(Send(close));
  } catch (...) {
    // The transfer's own failure is what the caller needs to hear.
  }
}
