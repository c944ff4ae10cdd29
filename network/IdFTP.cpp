// The FTP session: settings, connecting with the greeting, the log-in with its proxy variants, the
// transfer type and leaving the session.

#include "IdFTP.h"

#include "IdException.h"
#include "IdText.h"

EIdInvalidPassivePort::EIdInvalidPassivePort(int64_t port)
    : EIdException("Invalid port in the passive mode reply: " + std::to_string(port) + ".") {}

EIdInvalidExtendedPassiveReply::EIdInvalidExtendedPassiveReply(const std::string& text)
    : EIdException("Invalid extended passive mode reply: " + text) {}

TIdFTP::TIdFTP() {
  Port = 21;
}

TIdFTP::~TIdFTP() = default;

void TIdFTP::CheckCommandArgument(std::string_view argument) {
  if (argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    throw EIdInvalidCommandArgument();
  }
}

void TIdFTP::SetTransferType(TIdFTPTransferType value) {
  if (value == transferType_ || dataChannel_ != nullptr) {
    return;
  }
  transferType_ = value;
  if (IsConnected()) {
    SendTransferType();
  }
}

void TIdFTP::ConnectAndLogin(bool autoLogin, int timeout) {
  // Another server, or the same one changed, may offer other things: it is asked again.
  features_ = TServerFeatures();
  plainListOnly_ = false;
  try {
    const std::string host = Host;
    const int port = Port;
    if (proxySettings_.ProxyType != fpcmNone && !proxySettings_.Host.empty()) {
      Host = proxySettings_.Host;
      Port = proxySettings_.Port;
    }
    // The certificate must name the host we connect to.
    const std::string connectedHost = Host;
    try {
      PrepareControlHandler();
      OpenConnection(timeout);
    } catch (...) {
      Host = host;
      Port = port;
      throw;
    }
    Host = host;
    Port = port;

    ReadReply({220});
    WelcomeReply() = LastReply();
    if (AsksForTLS()) {
      StartControlTLS(connectedHost);
    }
    if (autoLogin) {
      SendLogin();
      if (OnAfterClientLogin) {
        OnAfterClientLogin(this);
      }
      SendTransferType();
      const int code = ExecuteCommand("SYST", {200, 215, 500});
      if (code == 500) {
        serverSystem_ = "Unknown";
      } else {
        serverSystem_ = LastReply().Text().empty() ? std::string() : LastReply().Text().front();
      }
      AskFeatures();
      ReportStatus(ftpReady, {"Connection established"});
    }
  } catch (...) {
    CloseConnection();
    throw;
  }
}

// Many servers do not know FEAT, or refuse it before some other step: whatever they answer, the
// session goes on without the features.
void TIdFTP::AskFeatures() {
  const TStrings reply = ExecuteKeepingLines("FEAT");
  if (LastReply().NumericCode() == 211) {
    features_ = TServerFeatures::Parse(reply);
  }
  // Servers that speak UTF-8 only on request must be asked before the first name goes out.
  if (features_.Utf8) {
    ExecuteCommand("OPTS UTF8 ON", int16_t{-1});
  }
}

TStrings TIdFTP::ExecuteKeepingLines(const std::string& command) {
  // The bounds of the common reader: far beyond any real server's reply, far below what would
  // exhaust memory. Blank lines count too, so that an endless run of them ends as well.
  constexpr size_t kMaxReplyLines = 200000;
  constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;
  BeforeCommand();
  WriteLine(command);
  TStrings received{ReadNonBlankLine()};
  TStrings trimmed = received;
  const std::string& first = received.front();
  if (first.size() > 3 && first[3] == '-') {
    const std::string end = first.substr(0, 3) + ' ';
    size_t bytes = first.size();
    while (true) {
      std::string line = ReadLine();
      bytes += line.size() + 2;
      if (bytes > kMaxReplyBytes || received.size() >= kMaxReplyLines) {
        throw EIdReplyTooLong();
      }
      std::string text = TrimmedText(line);
      if (text.empty()) {
        continue;
      }
      // A line that starts with a blank is content, whatever follows the blank.
      const bool lastLine =
          !line.starts_with(' ') && (text.size() < 4 || EqualsIgnoringCase(text.substr(0, 4), end));
      received.push_back(std::move(line));
      trimmed.push_back(std::move(text));
      if (lastLine) {
        break;
      }
    }
  }
  LastReply().ParseReplyLines(trimmed);
  return received;
}

void TIdFTP::UserPass(const std::string& user, const std::string& password) {
  if (ExecuteCommand("USER " + user, {230, 331}) == 331) {
    ExecuteCommand("PASS " + password, {230});
  }
}

void TIdFTP::ProxyLogin() {
  if (!proxySettings_.UserName.empty()) {
    UserPass(proxySettings_.UserName, proxySettings_.Password);
  }
}

void TIdFTP::SendLogin() {
  // Every text that goes into the log-in commands is checked before the first one is sent.
  for (const std::string* argument :
       {&Username, &Password, &Host, &proxySettings_.UserName, &proxySettings_.Password}) {
    CheckCommandArgument(*argument);
  }
  switch (proxySettings_.ProxyType) {
    case fpcmNone:
      UserPass(Username, Password);
      break;
    case fpcmUserSite:
      ProxyLogin();
      UserPass(Username + "@" + Host, Password);
      break;
    case fpcmSite:
      ProxyLogin();
      ExecuteCommand("SITE " + Host, int16_t{-1});
      UserPass(Username, Password);
      break;
    case fpcmOpen:
      ProxyLogin();
      ExecuteCommand("OPEN " + Host, int16_t{-1});
      UserPass(Username, Password);
      break;
    case fpcmUserPass:
      if (ExecuteCommand("USER " + Username + "@" + proxySettings_.UserName + "@" + Host, {230, 331}) ==
          331) {
        const std::string proxyPassword =
            proxySettings_.Password.empty() ? "" : "@" + proxySettings_.Password;
        ExecuteCommand("PASS " + Password + proxyPassword, {230});
      }
      break;
    case fpcmTransparent:
      ProxyLogin();
      UserPass(Username, Password);
      break;
    case fpcmHttpProxyWithFtp:
      throw EIdException("Command not supported.");
  }
  loginReply_ = LastReply();
  if (TLSActive()) {
    ProtectDataConnections();
  }
}

void TIdFTP::SendTransferType() {
  ExecuteCommand(transferType_ == ftASCII ? "TYPE A" : "TYPE I", {200});
}

void TIdFTP::QuitSession() {
  if (IsConnected()) {
    WriteLine("QUIT");
  }
  CloseConnection();
}
