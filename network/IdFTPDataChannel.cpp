// Setting up the data connection of a transfer: passive (PASV, or EPSV over IPv6: we connect) or
// active (PORT, or EPRT over IPv6: the server connects to our one-shot listener).

#include <charconv>
#include <cstdint>
#include <exception>
#include <string_view>

#include "IdFTP.h"
#include "IdIOHandlerSocket.h"
#include "IdSimpleServer.h"
#include "IdTLSIOHandlerSocket.h"
#include "IdText.h"

namespace {

// Takes the text before the next comma off the front of rest, with the comma (all of rest when no
// comma is left).
std::string TakePiece(std::string& rest) {
  const size_t comma = rest.find(',');
  std::string piece = rest.substr(0, comma);
  rest.erase(0, comma == std::string::npos ? rest.size() : comma + 1);
  return piece;
}

// A decimal integer with optional leading blanks and sign, nothing after it.
int ToInteger(const std::string& piece) {
  size_t start = 0;
  while (start < piece.size() && piece[start] == ' ') {
    ++start;
  }
  if (start < piece.size() && piece[start] == '+') {
    ++start;
  }
  int value = 0;
  const char* const end = piece.data() + piece.size();
  const auto [stop, error] = std::from_chars(piece.data() + start, end, value);
  if (start == piece.size() || error != std::errc() || stop != end) {
    throw EConvertError(piece);
  }
  return value;
}

TIdSocketHandle* SocketBinding(TIdIOHandler* handler) {
  auto* socketHandler = dynamic_cast<TIdIOHandlerSocket*>(handler);
  return socketHandler == nullptr ? nullptr : socketHandler->Binding();
}

}  // namespace

TIdPassiveEndpoint TIdFTP::ParsePassiveReply(const std::string& firstLine) {
  std::string s = TrimmedText(firstLine);
  const size_t open = s.find('(');
  const size_t close = s.find(')');
  if (open != std::string::npos && close != std::string::npos) {
    s = close > open ? s.substr(open + 1, close - open - 1) : std::string();
  } else if (const size_t blank = s.rfind(' '); blank != std::string::npos) {
    s.erase(0, blank + 1);
  }
  TIdPassiveEndpoint endpoint;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      endpoint.Host += '.';
    }
    endpoint.Host += TakePiece(s);
  }
  const int high = ToInteger(TakePiece(s));
  const int low = ToInteger(TakePiece(s));
  const int64_t port = int64_t{high} * 256 + low;
  // The pieces are not limited to 0..255, but the port must be one that exists: a truncated value
  // would connect somewhere the server never named.
  if (port < 1 || port > 65535) {
    throw EIdInvalidPassivePort(port);
  }
  endpoint.Port = static_cast<int>(port);
  return endpoint;
}

int TIdFTP::ParseExtendedPassiveReply(const std::string& firstLine) {
  const size_t open = firstLine.find('(');
  const size_t close = open == std::string::npos ? open : firstLine.find(')', open);
  if (close == std::string::npos) {
    throw EIdInvalidExtendedPassiveReply(firstLine);
  }
  const std::string_view inside = std::string_view(firstLine).substr(open + 1, close - open - 1);
  // Three delimiters, the port, a fourth delimiter; the protocol and address fields stay empty, so the
  // connection can only go back to the server's own address.
  const char delimiter = inside.empty() ? '\0' : inside.front();
  const bool printable = delimiter >= 33 && delimiter <= 126 && (delimiter < '0' || delimiter > '9');
  if (!printable || inside.size() < 5 || inside.substr(0, 3) != std::string(3, delimiter) ||
      inside.back() != delimiter) {
    throw EIdInvalidExtendedPassiveReply(firstLine);
  }
  const std::string_view digits = inside.substr(3, inside.size() - 4);
  int64_t port = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.front() < '0' || digits.front() > '9' || stop != digits.data() + digits.size()) {
    throw EIdInvalidExtendedPassiveReply(firstLine);
  }
  if (error != std::errc() || port < 1 || port > 65535) {
    throw EIdInvalidPassivePort(error == std::errc() ? port : INT64_MAX);
  }
  return static_cast<int>(port);
}

bool TIdFTP::ControlOverIPv6() {
  const TIdSocketHandle* binding = SocketBinding(IOHandler());
  return binding != nullptr && binding->IPVersion() == TIdIPVersion::Id_IPv6;
}

TIdPassiveEndpoint TIdFTP::RequestPassiveEndpoint() {
  const bool extended = ControlOverIPv6();
  ExecuteCommand(extended ? "EPSV" : "PASV", {extended ? int16_t{229} : int16_t{227}});
  const std::string firstLine = LastReply().Text().empty() ? std::string() : LastReply().Text().front();
  if (!extended) {
    return ParsePassiveReply(firstLine);
  }
  TIdPassiveEndpoint endpoint;
  endpoint.Host = ControlPeerAddress();
  endpoint.Port = ParseExtendedPassiveReply(firstLine);
  return endpoint;
}

std::string TIdFTP::PortCommandLine(const std::string& address, int port) {
  std::string line = "PORT " + address;
  for (char& c : line) {
    if (c == '.') {
      c = ',';
    }
  }
  return line + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string TIdFTP::ExtendedPortCommandLine(const std::string& address, int port) {
  return "EPRT |2|" + address.substr(0, address.find('%')) + "|" + std::to_string(port) + "|";
}

void TIdFTP::SendPortCommand(const TIdSocketHandle& binding) {
  const bool extended = binding.IPVersion() == TIdIPVersion::Id_IPv6;
  ExecuteCommand(extended ? ExtendedPortCommandLine(binding.IP, binding.Port)
                          : PortCommandLine(binding.IP, binding.Port),
                 {200});
}

void TIdFTP::PrepareDataChannel() {
  dataChannel_->SendBufferSize = SendBufferSize;
  dataChannel_->RecvBufferSize = RecvBufferSize;
  dataChannel_->OnWork = OnWork;
  dataChannel_->OnWorkBegin = OnWorkBegin;
  dataChannel_->OnWorkEnd = OnWorkEnd;
}

std::string TIdFTP::ControlPeerAddress() {
  const TIdSocketHandle* binding = SocketBinding(IOHandler());
  return binding == nullptr ? std::string() : binding->RemoteIP;
}

std::string TIdFTP::ControlLocalAddress() {
  const TIdSocketHandle* binding = SocketBinding(IOHandler());
  return binding == nullptr ? std::string() : binding->IP;
}

void TIdFTP::OpenPassiveDataChannel(const TIdPassiveEndpoint& endpoint) {
  dataPhaseExceptions_ = std::uncaught_exceptions();
  auto client = std::make_unique<TIdTCPClient>();
  TIdTCPClient& channel = *client;
  dataChannel_ = std::move(client);
  PrepareDataChannel();
  // The data connection goes to the server we are talking to, whatever address its reply names: a
  // hostile server could otherwise point us at any host and port. Only the port is taken.
  const std::string peer = ControlPeerAddress();
  channel.Host = peer.empty() ? endpoint.Host : peer;
  channel.Port = endpoint.Port;
  const std::shared_ptr<TIdTLSIOHandlerSocket> tls = TLSActive() ? NewDataTLSHandler() : nullptr;
  if (tls != nullptr) {
    channel.SetIOHandler(tls);
  }
  channel.OpenConnection(DataConnectTimeout);
  if (tls != nullptr) {
    tls->StartTLS(tlsContext_, trData, tlsHost_);
  }
  LimitDataChannel();
}

void TIdFTP::OpenActiveDataChannel() {
  dataPhaseExceptions_ = std::uncaught_exceptions();
  auto server = std::make_unique<TIdSimpleServer>();
  TIdSimpleServer& channel = *server;
  dataChannel_ = std::move(server);
  PrepareDataChannel();
  channel.AcceptTimeout = AcceptTimeout;
  channel.BoundIP = ControlLocalAddress();
  channel.AllowedPeerIP = ControlPeerAddress();
  channel.OpenListener();
  SendPortCommand(*channel.Binding());
}

bool TIdFTP::AcceptActiveDataChannel() {
  auto& channel = dynamic_cast<TIdSimpleServer&>(*dataChannel_);
  if (!channel.AcceptDataConnection()) {
    // A cancelled accept has no data to give: never let the transfer look complete.
    throw EIdConnClosedGracefully();
  }
  if (TLSActive()) {
    // The accepted socket moves into a handler that can run TLS; we are the TLS client all the same.
    const std::shared_ptr<TIdTLSIOHandlerSocket> tls = NewDataTLSHandler();
    tls->PrepareHandler();
    tls->Binding()->TakeOver(*channel.Binding());
    channel.SetIOHandler(tls);
    tls->StartTLS(tlsContext_, trData, tlsHost_);
  }
  LimitDataChannel();
  return true;
}

void TIdFTP::LimitDataChannel() {
  if (DataTimeout <= 0) {
    return;
  }
  dataChannel_->ReadTimeout = DataTimeout;
  if (TIdSocketHandle* binding = SocketBinding(dataChannel_->IOHandler())) {
    binding->SetSendTimeout(DataTimeout);
  }
}

void TIdFTP::FreeDataChannel() {
  if (dataChannel_ == nullptr) {
    return;
  }
  if (std::uncaught_exceptions() == dataPhaseExceptions_) {
    try {
      FinishDataTLS();
    } catch (...) {
      dataChannel_.reset();
      throw;
    }
  }
  // A passive client that had connected is closed properly; nobody listens to its events.
  if (auto* client = dynamic_cast<TIdTCPClient*>(dataChannel_.get())) {
    try {
      client->CloseConnection();
    } catch (...) {
      dataChannel_.reset();
      throw;
    }
  }
  dataChannel_.reset();
}
