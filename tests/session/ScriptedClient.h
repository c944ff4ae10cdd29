#pragma once
// An FTP client pointed at a scripted loopback server, with its status texts and disconnect events
// written to one log so that a test can check what the window would have seen, and in which order.

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "IdFTP.h"
#include "ScriptedServer.h"

inline constexpr const char* kDisconnectedEvent = "[OnDisconnected]";

struct ScriptedClient {
  ScriptedClient() {
    client.Host = server.Address();
    client.Port = server.Port();
    client.Username = "alice";
    client.Password = "secret";
    // A broken script then fails the test instead of hanging it.
    client.ReadTimeout = 5000;
    client.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) { events.push_back(text); };
    client.OnDisconnected = [this](TIdComponent*) { events.push_back(kDisconnectedEvent); };
  }

  // Starts the script, which must begin with a greeting, and connects without logging in.
  void StartAndConnect() {
    server.Start();
    client.ConnectAndLogin(false);
  }

  // Declared after the server, the client closes its socket first when the test ends.
  ScriptedServer server;
  TIdFTP client;
  std::vector<std::string> events;
};

// The whole log-in of ScriptedClient's user, up to and with the server's answer to FEAT: by default the
// answer of a server that knows no features.
inline ScriptedServer& ScriptLogIn(ScriptedServer& server,
                                   const std::string& featureReply = "500 FEAT not understood") {
  return server.Reply("220 Hi")
      .ExpectAndReply("USER alice", "331 Password required")
      .ExpectAndReply("PASS secret", "230 Logged in")
      .ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", featureReply);
}

// A passive listing: the command answered with 150, data (nothing at all where it is empty), 226.
inline ScriptedServer& ScriptListing(ScriptedServer& server, const std::string& command,
                                     const std::string& data) {
  server.ExpectPasv().ExpectAndReply(command, "150 Here comes the listing").AcceptData();
  if (!data.empty()) {
    server.SendData(data);
  }
  return server.CloseData().Reply("226 Transfer complete");
}

// The commands the server read after the first one equal to command; none where it never came.
inline std::vector<std::string> CommandsAfter(const ScriptedServer& server, const std::string& command) {
  const std::vector<std::string> all = server.Commands();
  auto found = std::find(all.begin(), all.end(), command);
  return {found == all.end() ? all.end() : found + 1, all.end()};
}

// The last entries of the event log, at most count of them.
inline std::vector<std::string> LastEvents(const std::vector<std::string>& events, std::size_t count) {
  const std::size_t from = events.size() > count ? events.size() - count : 0;
  return {events.begin() + static_cast<std::ptrdiff_t>(from), events.end()};
}

// What CloseConnection reports, in order.
inline std::vector<std::string> CloseEvents() {
  return {"Disconnecting.", kDisconnectedEvent, "Disconnected."};
}

// Names a parameterised case after its name field.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
    return p.param.name;
  }
};

// Names a case paired with a forbidden character after both.
struct CaseAndCharacterName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<Case, std::string>>& p) const {
    const std::string& bad = std::get<1>(p.param);
    return std::get<0>(p.param).name + (bad == "\r" ? "CR" : bad == "\n" ? "LF" : "NUL");
  }
};

// The characters no command argument may hold.
inline auto ForbiddenCharacters() {
  return ::testing::Values(std::string("\r"), std::string("\n"), std::string(1, '\0'));
}
