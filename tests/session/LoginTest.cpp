// The session against a scripted server: the greeting, the log-in directly and through every kind of
// FTP proxy, the steps after it, what a failure leaves behind, and leaving the session.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ScriptedClient.h"

namespace {

using Lines = std::vector<std::string>;
// One command line the client must send and the reply the server gives to it.
using Exchange = std::vector<std::pair<std::string, std::string>>;

// The event lists are compared whole and in order, so these two come first in each expectation for
// a connect that succeeds. They fit the proxy runs too, because there the scripted server plays
// the proxy.
const Lines kConnectEvents = {"Connecting to 127.0.0.1.", "Connected."};

// Appends to the script without starting the server, so several calls can build one conversation
// piece by piece.
void Play(ScriptedServer& server, const Exchange& exchange) {
  for (const auto& [command, reply] : exchange) {
    server.ExpectAndReply(command, reply);
  }
}

// The first list is taken by value, so the shared constants passed in stay as they are.
Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A loopback port where nothing listens: a connect to it is refused at once.
class RefusingPort {
 public:
  // The socket is bound but never put into listening state: holding it keeps the port number from
  // being handed to another program, while a connect finds no listener. The port in the zeroed
  // address is 0, which lets the system choose a free one, and getsockname then reads back the
  // choice. If a step fails, Port() stays 0.
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    if (fd_ >= 0 && ::bind(fd_, raw, length) == 0 && ::getsockname(fd_, raw, &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor a second time.
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

struct LoginCase {
  std::string name;
  std::string userReply;
  // False where USER alone completes the log-in; PASS is then neither scripted nor expected among
  // the commands.
  bool sendsPass;
  std::string systReply;
  std::string serverSystem;
};

class LoginTest : public ::testing::TestWithParam<LoginCase> {};

// The server's commands are recorded inside OnAfterClientLogin and compared afterwards. That pins
// the handler's place in the sequence: after the last log-in command and before TYPE I.
TEST_P(LoginTest, LogsInAndPreparesTheSession) {
  const LoginCase& c = GetParam();
  ScriptedClient s;
  s.server.Reply("220-Welcome\r\n220 Ready").ExpectAndReply("USER alice", c.userReply);
  if (c.sendsPass) {
    s.server.ExpectAndReply("PASS secret", "230 Logged in");
  }
  // A 500 to FEAT does not stop the log-in, and neither does a 500 to SYST, which leaves the
  // system as "Unknown". A 502 to SYST does stop it, as the Syst502 case further down shows.
  s.server.ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", c.systReply)
      .ExpectAndReply("FEAT", "500 FEAT not understood");
  Lines commandsAtLogin;
  s.client.OnAfterClientLogin = [&](TIdComponent* sender) {
    EXPECT_EQ(sender, &s.client);
    commandsAtLogin = s.server.Commands();
  };
  s.server.Start();

  s.client.ConnectAndLogin();

  EXPECT_EQ(s.events, Concat(kConnectEvents, {"Connection established"}));
  EXPECT_EQ(commandsAtLogin, (c.sendsPass ? Lines{"USER alice", "PASS secret"} : Lines{"USER alice"}));
  EXPECT_EQ(s.client.WelcomeReply().NumericCode(), 220);
  // The text holds one entry for each reply line, with the code and its separator removed.
  EXPECT_EQ(s.client.WelcomeReply().Text(), (Lines{"Welcome", "Ready"}));
  // The log-in reply is the one that completed the log-in: the answer to PASS, or the answer to
  // USER when no password was wanted.
  EXPECT_EQ(s.client.LoginReply().NumericCode(), 230);
  EXPECT_EQ(s.client.ServerSystem(), c.serverSystem);
  EXPECT_TRUE(s.client.IsConnected());
  EXPECT_TRUE(s.server.Completed());
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginTest,
                         ::testing::Values(LoginCase{"UserThenPass", "331 Password required", true,
                                                     "215 UNIX Type: L8", "UNIX Type: L8"},
                                           LoginCase{"UserAnswered230SendsNoPass", "230 No password needed",
                                                     false, "215 Windows_NT", "Windows_NT"},
                                           LoginCase{"Syst500IsUnknown", "331 Password required", true,
                                                     "500 SYST not understood", "Unknown"},
                                           LoginCase{"Syst200", "331 Password required", true, "200 MVS",
                                                     "MVS"}),
                         CaseName());

// The exchange runs up to and including the rejected command and is empty when the greeting itself
// is the refusal. The message is the reply's text without codes, each line ended by CR LF, so
// "504-Not for this server" followed by "504 Sorry" gives "Not for this server\r\nSorry\r\n".
struct LoginFailureCase {
  std::string name;
  std::string greeting;
  Exchange exchange;
  int code;
  std::string message;
};

class LoginFailureTest : public ::testing::TestWithParam<LoginFailureCase> {};

// A rejected step closes the connection before the error reaches the caller; the same client object
// then connects and logs in again.
TEST_P(LoginFailureTest, ClosesTheConnectionAndRaisesTheServersText) {
  const LoginFailureCase& c = GetParam();
  ScriptedClient s;
  s.server.Reply(c.greeting);
  Play(s.server, c.exchange);
  // The script covers two connections. The first must be closed by the client; the second is a
  // plain log-in in which USER is answered with 230, so no PASS follows.
  s.server.ExpectClose().NextConnection().Reply("220 Again");
  Play(s.server, {{"USER alice", "230 OK"}, {"TYPE I", "200 OK"}, {"SYST", "215 UNIX"}, {"FEAT", "500 No"}});
  s.server.Start();

  try {
    s.client.ConnectAndLogin();
    ADD_FAILURE() << "the log-in succeeded";
  } catch (const EIdProtocolReplyError& e) {
    EXPECT_EQ(e.ReplyCode(), c.code);
    EXPECT_EQ(e.Message(), c.message);
  }
  EXPECT_EQ(s.events, Concat(kConnectEvents, CloseEvents()));
  EXPECT_FALSE(s.client.IsConnected());
  // Both must survive the failure, because the second ConnectAndLogin below relies on them to
  // reach the same server.
  EXPECT_EQ(s.client.Host, s.server.Address());
  EXPECT_EQ(s.client.Port, s.server.Port());

  // Dropping the first run's events lets the next comparison cover the second connection alone.
  s.events.clear();
  s.client.ConnectAndLogin();
  EXPECT_EQ(s.events, Concat(kConnectEvents, {"Connection established"}));
  EXPECT_TRUE(s.server.Completed());
  // The bytes of the first connection must be exactly the exchange's commands, which also shows
  // that no QUIT goes out before the close.
  std::string sent;
  for (const auto& step : c.exchange) {
    sent += step.first + "\r\n";
  }
  EXPECT_EQ(s.server.ReceivedOn(0), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LoginFailureTest,
    ::testing::Values(
        LoginFailureCase{"Greeting421", "421 Too many users", {}, 421, "Too many users\r\n"},
        LoginFailureCase{"User530", "220 Hi", {{"USER alice", "530 Not allowed"}}, 530, "Not allowed\r\n"},
        LoginFailureCase{"Pass530",
                         "220 Hi",
                         {{"USER alice", "331 Password required"}, {"PASS secret", "530 Login incorrect."}},
                         530,
                         "Login incorrect.\r\n"},
        LoginFailureCase{"Type504",
                         "220 Hi",
                         {{"USER alice", "230 OK"}, {"TYPE I", "504-Not for this server\r\n504 Sorry"}},
                         504,
                         "Not for this server\r\nSorry\r\n"},
        LoginFailureCase{"Syst502",
                         "220 Hi",
                         {{"USER alice", "230 OK"}, {"TYPE I", "200 OK"}, {"SYST", "502 Not implemented"}},
                         502,
                         "Not implemented\r\n"}),
    CaseName());

// Where the control connection goes for a proxy type.
enum class Route {
  ThroughProxy,         // the proxy's host and port; Host is a loopback address where nothing listens
  DirectNoProxyHost,    // Host and Port, because the proxy's host is empty
  DirectIgnoringProxy,  // Host and Port, because the type is fpcmNone
};

constexpr const char* kFarHost = "127.0.0.9";
constexpr int kFarPort = 2121;

// The exchange holds just the log-in commands; the test itself appends TYPE, SYST and FEAT, which
// are the same for each type.
struct ProxyCase {
  std::string name;
  TIdFtpProxyType type;
  std::string proxyUser;
  std::string proxyPassword;
  Route route;
  Exchange exchange;
};

// Arranges the addresses so that the scripted server is the end the client should reach. Through a
// proxy, the server takes the proxy's place and Host moves to the far address; on the direct
// routes Host and Port keep the values ScriptedClient gave them. The settings object is replaced
// as a whole, so the proxy's user name and password, or a different proxy port, have to be set
// after this call.
void PointAt(ScriptedClient& s, TIdFtpProxyType type, Route route) {
  TIdFtpProxySettings proxy;
  proxy.ProxyType = type;
  if (route == Route::ThroughProxy) {
    s.client.Host = kFarHost;
    s.client.Port = kFarPort;
    proxy.Host = s.server.Address();
    proxy.Port = s.server.Port();
  } else {
    proxy.Host = route == Route::DirectIgnoringProxy ? kFarHost : "";
    // The port is filled in even when the proxy's host is empty, so that case shows that the empty
    // host alone decides for the direct route.
    proxy.Port = kFarPort;
  }
  s.client.ProxySettings() = proxy;
}

class ProxyLoginTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyLoginTest, SendsTheProxyTypesCommands) {
  const ProxyCase& c = GetParam();
  ScriptedClient s;
  PointAt(s, c.type, c.route);
  s.client.ProxySettings().UserName = c.proxyUser;
  s.client.ProxySettings().Password = c.proxyPassword;
  // Taken after PointAt, so these are the target's values. The connection may go to the proxy
  // instead, yet the caller must find Host and Port unchanged afterwards.
  const std::string host = s.client.Host;
  const int port = s.client.Port;
  s.server.Reply("220 Proxy ready");
  Play(s.server, c.exchange);
  Play(s.server, {{"TYPE I", "200 OK"}, {"SYST", "215 UNIX"}, {"FEAT", "500 No"}});
  s.server.Start();

  s.client.ConnectAndLogin();

  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.client.Host, host);
  EXPECT_EQ(s.client.Port, port);
  EXPECT_EQ(s.client.LoginReply().NumericCode(), 230);
  EXPECT_EQ(s.events.back(), "Connection established");
}

INSTANTIATE_TEST_SUITE_P(
    ProxyTypes, ProxyLoginTest,
    ::testing::Values(ProxyCase{"None",
                                fpcmNone,
                                "puser",
                                "ppass",
                                Route::DirectIgnoringProxy,
                                {{"USER alice", "331 Password"}, {"PASS secret", "230 OK"}}},
                      ProxyCase{"UserSite",
                                fpcmUserSite,
                                "puser",
                                "ppass",
                                Route::ThroughProxy,
                                {{"USER puser", "331 Proxy password"},
                                 {"PASS ppass", "230 Proxy OK"},
                                 {"USER alice@127.0.0.9", "331 Password"},
                                 {"PASS secret", "230 OK"}}},
                      ProxyCase{"UserSiteWithoutProxyUser",
                                fpcmUserSite,
                                "",
                                "ppass",
                                Route::ThroughProxy,
                                {{"USER alice@127.0.0.9", "331 Password"}, {"PASS secret", "230 OK"}}},
                      ProxyCase{"UserSiteWithEmptyProxyHost",
                                fpcmUserSite,
                                "",
                                "",
                                Route::DirectNoProxyHost,
                                {{"USER alice@127.0.0.1", "331 Password"}, {"PASS secret", "230 OK"}}},
                      ProxyCase{"Site",
                                fpcmSite,
                                "puser",
                                "ppass",
                                Route::ThroughProxy,
                                {{"USER puser", "230 Proxy OK"},
                                 {"SITE 127.0.0.9", "500 Unknown command"},
                                 {"USER alice", "331 Password"},
                                 {"PASS secret", "230 OK"}}},
                      ProxyCase{"Open",
                                fpcmOpen,
                                "",
                                "",
                                Route::ThroughProxy,
                                {{"OPEN 127.0.0.9", "421 Whatever"}, {"USER alice", "230 OK"}}},
                      ProxyCase{
                          "UserPass",
                          fpcmUserPass,
                          "puser",
                          "ppass",
                          Route::ThroughProxy,
                          {{"USER alice@puser@127.0.0.9", "331 Password"}, {"PASS secret@ppass", "230 OK"}}},
                      ProxyCase{"UserPassWithoutProxyPassword",
                                fpcmUserPass,
                                "puser",
                                "",
                                Route::ThroughProxy,
                                {{"USER alice@puser@127.0.0.9", "331 Password"}, {"PASS secret", "230 OK"}}},
                      ProxyCase{"UserPassAnswered230",
                                fpcmUserPass,
                                "puser",
                                "ppass",
                                Route::ThroughProxy,
                                {{"USER alice@puser@127.0.0.9", "230 OK"}}},
                      ProxyCase{"Transparent",
                                fpcmTransparent,
                                "puser",
                                "ppass",
                                Route::ThroughProxy,
                                {{"USER puser", "331 Proxy password"},
                                 {"PASS ppass", "230 Proxy OK"},
                                 {"USER alice", "331 Password"},
                                 {"PASS secret", "230 OK"}}}),
    CaseName());

// The type is turned down only after the connection stands and the greeting is there, so the usual
// connect and close events appear although not one byte was sent.
TEST(ProxyLoginFailureTest, HttpProxyWithFtpSendsNothingAndFails) {
  ScriptedClient s;
  PointAt(s, fpcmHttpProxyWithFtp, Route::ThroughProxy);
  s.server.Reply("220 Proxy ready").ExpectClose();
  s.server.Start();

  try {
    s.client.ConnectAndLogin();
    ADD_FAILURE() << "the log-in succeeded";
  } catch (const EIdException& e) {
    EXPECT_EQ(e.Message(), "Command not supported.");
  }
  EXPECT_EQ(s.events, Concat(kConnectEvents, CloseEvents()));
  EXPECT_EQ(s.client.Host, kFarHost);
  EXPECT_EQ(s.client.Port, kFarPort);
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.server.Received(), "");
}

// Two failures at different depths: a proxy that accepts the connection and refuses in its
// greeting, and one that cannot be reached. Host and Port must name the real target again after
// both.
TEST(ProxyLoginFailureTest, HostAndPortPutBackWhenTheProxyFails) {
  {
    ScriptedClient s;
    PointAt(s, fpcmUserSite, Route::ThroughProxy);
    s.server.Reply("421 Proxy busy").ExpectClose();
    s.server.Start();
    EXPECT_THROW(s.client.ConnectAndLogin(), EIdProtocolReplyError);
    EXPECT_EQ(s.client.Host, kFarHost);
    EXPECT_EQ(s.client.Port, kFarPort);
    EXPECT_TRUE(s.server.Completed());
  }
  {
    ScriptedClient s;
    RefusingPort refusing;
    PointAt(s, fpcmUserSite, Route::ThroughProxy);
    // Only the port changes; the proxy's host stays the loopback address from PointAt. The
    // scripted server is not started in this block, as the connect never gets to it.
    s.client.ProxySettings().Port = refusing.Port();
    EXPECT_THROW(s.client.ConnectAndLogin(), EIdSocketError);
    EXPECT_EQ(s.client.Host, kFarHost);
    EXPECT_EQ(s.client.Port, kFarPort);
    // Just the tail is compared, which leaves open what is reported before the connect is refused.
    EXPECT_EQ(LastEvents(s.events, 3), CloseEvents());
    EXPECT_FALSE(s.client.IsConnected());
  }
}

TEST(QuitSessionTest, SendsQuitWhenConnectedAndAlwaysCloses) {
  ScriptedClient s;
  // QUIT gets no reply in this script, so the client has to close without one.
  s.server.Reply("220 Hi").Expect("QUIT").ExpectClose();
  s.StartAndConnect();

  s.client.QuitSession();
  EXPECT_EQ(s.events, Concat(kConnectEvents, CloseEvents()));
  EXPECT_FALSE(s.client.IsConnected());
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.server.Received(), "QUIT\r\n");

  // Not connected any more: nothing is sent, and the close is reported all the same.
  s.events.clear();
  // The second call adds no command but reports the same closing events, so a handler can see them
  // for a connection that was already gone.
  s.client.QuitSession();
  EXPECT_EQ(s.events, CloseEvents());

  // A bare client with its own handlers, to show that the closing events do not depend on an
  // earlier connect.
  TIdFTP neverConnected;
  Lines events;
  neverConnected.OnStatus = [&](TIdComponent*, TIdStatus, const std::string& text) {
    events.push_back(text);
  };
  neverConnected.OnDisconnected = [&](TIdComponent*) { events.push_back(kDisconnectedEvent); };
  neverConnected.QuitSession();
  EXPECT_EQ(events, CloseEvents());
}

// The script covers what the server does up to the moment it hangs up; the test adds the
// CloseControl itself. An empty function therefore means a close before the greeting.
struct ServerCloseCase {
  std::string name;
  std::function<void(ScriptedServer&)> script;
};

class ServerCloseDuringLoginTest : public ::testing::TestWithParam<ServerCloseCase> {};

// The close is reported once when the read meets it and once more by the clean-up.
TEST_P(ServerCloseDuringLoginTest, ReportsTheDisconnectTwice) {
  ScriptedClient s;
  GetParam().script(s.server);
  s.server.CloseControl();
  s.server.Start();

  // The same exception type is expected at all four moments, whether or not part of a reply had
  // already arrived.
  EXPECT_THROW(s.client.ConnectAndLogin(), EIdConnClosedGracefully);
  // The first "Disconnected." and its event belong to the read that met the close; the full
  // closing sequence follows from the clean-up.
  EXPECT_EQ(s.events, Concat(kConnectEvents, Concat({"Disconnected.", kDisconnectedEvent}, CloseEvents())));
  EXPECT_FALSE(s.client.IsConnected());
  EXPECT_TRUE(s.server.Completed());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ServerCloseDuringLoginTest,
    ::testing::Values(ServerCloseCase{"BeforeTheGreeting", [](ScriptedServer&) {}},
                      ServerCloseCase{
                          "AfterUser",
                          [](ScriptedServer& server) { server.Reply("220 Hi").Expect("USER alice"); }},
                      ServerCloseCase{"InsideAnUnterminatedReply",
                                      [](ScriptedServer& server) {
                                        // No line end follows, so the client is left waiting in
                                        // the middle of a line.
                                        server.Reply("220 Hi").Expect("USER alice").Send("331 Passw");
                                      }},
                      ServerCloseCase{"InsideAMultiLineReply",
                                      [](ScriptedServer& server) {
                                        // This line is complete, but the hyphen after the code
                                        // announces more, and the closing "331 " line never comes.
                                        server.Reply("220 Hi").Expect("USER alice").Send("331-Password\r\n");
                                      }}),
    CaseName());

// One place from which text flows into a log-in command, with the proxy type and route that bring
// it into use. The exchange is what the server must see once the text is valid again.
struct BadLoginTextCase {
  std::string name;
  TIdFtpProxyType type;
  Route route;
  std::function<void(TIdFTP&, const std::string& text)> set;  // "" sets the valid text back
  Exchange validLogin;
};

// The second element of the tuple is the forbidden text that gets inserted.
class BadLoginTextTest : public ::testing::TestWithParam<std::tuple<BadLoginTextCase, std::string>> {};

// A log-in text holding a line end or NUL is refused before USER goes out; the connection stays open
// and a corrected log-in goes through on it.
TEST_P(BadLoginTextTest, RefusedBeforeAnythingIsSent) {
  const auto& [c, bad] = GetParam();
  ScriptedClient s;
  PointAt(s, c.type, c.route);
  s.client.ProxySettings().UserName = "puser";
  s.client.ProxySettings().Password = "ppass";
  s.server.Reply("220 Hi");
  // The script holds only the valid log-in. Anything sent by the refused attempt would reach the
  // server ahead of it and break the match.
  Play(s.server, c.validLogin);
  // Connects without logging in, so that SendLogin can be called on its own, twice, over one
  // connection.
  s.StartAndConnect();

  // With a line end as the inserted text, sending this unchanged would put "DELE precious" on a
  // line of its own, where a server reads it as a separate command.
  c.set(s.client, "x" + bad + "DELE precious");
  try {
    s.client.SendLogin();
    ADD_FAILURE() << "the log-in was sent";
  } catch (const EIdInvalidCommandArgument& e) {
    EXPECT_EQ(e.Message(), "Invalid character in command argument.");
  }
  EXPECT_TRUE(s.client.IsConnected());

  // Restores just the text this case had spoiled; the other log-in values were valid all along.
  c.set(s.client, "");
  s.client.SendLogin();
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.client.LoginReply().NumericCode(), 230);
}

const Exchange kPlainLogin = {{"USER alice", "331 Password"}, {"PASS secret", "230 OK"}};
// Two complete log-ins in a row, the proxy's first, so a bad proxy password belongs to the second
// command of the sequence.
const Exchange kTransparentLogin = {{"USER puser", "331 Password"},
                                    {"PASS ppass", "230 OK"},
                                    {"USER alice", "331 Password"},
                                    {"PASS secret", "230 OK"}};

// Each case runs with each forbidden text. Several of the texts would be used only after a first
// command: the proxy password after USER puser, the host in SITE after the proxy's log-in. Since
// the test allows nothing to be sent, all texts must be checked before the first command goes out.
// The two host cases go through the proxy, where Host is not used for connecting and a spoiled
// value can get as far as the commands.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadLoginTextTest,
    ::testing::Combine(
        ::testing::Values(
            BadLoginTextCase{
                "Username", fpcmNone, Route::DirectIgnoringProxy,
                [](TIdFTP& c, const std::string& text) { c.Username = text.empty() ? "alice" : text; },
                kPlainLogin},
            BadLoginTextCase{
                "Password", fpcmNone, Route::DirectIgnoringProxy,
                [](TIdFTP& c, const std::string& text) { c.Password = text.empty() ? "secret" : text; },
                kPlainLogin},
            BadLoginTextCase{"ProxyUserName", fpcmTransparent, Route::DirectNoProxyHost,
                             [](TIdFTP& c, const std::string& text) {
                               c.ProxySettings().UserName = text.empty() ? "puser" : text;
                             },
                             kTransparentLogin},
            BadLoginTextCase{"ProxyPassword", fpcmTransparent, Route::DirectNoProxyHost,
                             [](TIdFTP& c, const std::string& text) {
                               c.ProxySettings().Password = text.empty() ? "ppass" : text;
                             },
                             kTransparentLogin},
            BadLoginTextCase{
                "HostInSite",
                fpcmSite,
                Route::ThroughProxy,
                [](TIdFTP& c, const std::string& text) { c.Host = text.empty() ? kFarHost : text; },
                {{"USER puser", "230 Proxy OK"},
                 {"SITE 127.0.0.9", "200 OK"},
                 {"USER alice", "331 Password"},
                 {"PASS secret", "230 OK"}}},
            BadLoginTextCase{
                "HostInUserPass",
                fpcmUserPass,
                Route::ThroughProxy,
                [](TIdFTP& c, const std::string& text) { c.Host = text.empty() ? kFarHost : text; },
                {{"USER alice@puser@127.0.0.9", "331 Password"}, {"PASS secret@ppass", "230 OK"}}}),
        ForbiddenCharacters()),
    CaseAndCharacterName());

// SendLogin leaves the connection open after such a refusal, but ConnectAndLogin treats it like
// any other failed step: it closes the connection first and then lets the exception through. The
// greeting has been read by then, and the server must have received no bytes.
TEST(BadLoginTextConnectTest, ConnectAndLoginClosesAndRaises) {
  ScriptedClient s;
  s.client.Username = "alice\r\nDELE precious";
  s.server.Reply("220 Hi").ExpectClose();
  s.server.Start();

  EXPECT_THROW(s.client.ConnectAndLogin(), EIdInvalidCommandArgument);
  EXPECT_EQ(s.events, Concat(kConnectEvents, CloseEvents()));
  EXPECT_TRUE(s.server.Completed());
  EXPECT_EQ(s.server.Received(), "");
}

}  // namespace
