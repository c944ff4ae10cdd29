#pragma once
// Scripts of the FTP traffic a window session produces, for the scripted server.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedServer.h"
#include "WindowTestSupport.h"

inline constexpr const char* kScriptUser = "alice";
inline constexpr const char* kScriptPassword = "secret";

// Greeting and log-in as the client sends it: USER, PASS, TYPE I, SYST, FEAT (refused: a server of
// plain commands, as these scripts write them).
inline ScriptedServer& ScriptLogin(ScriptedServer& s) {
  return s.Reply("220 Scripted server ready")
      .ExpectAndReply("USER alice", "331 Password required")
      .ExpectAndReply("PASS secret", "230 Logged in")
      .ExpectAndReply("TYPE I", "200 Type set to I")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
}

// PWD answering path, then LIST -a (the window lists hidden files too) in active mode sending the lines.
inline ScriptedServer& ScriptPwdAndList(ScriptedServer& s, const std::string& path,
                                        const std::vector<std::string>& lines) {
  std::string data;
  for (const std::string& line : lines) {
    data += line + "\r\n";
  }
  return s.ExpectAndReply("PWD", "257 \"" + path + "\" is the current directory")
      .ExpectPort()
      .Reply("200 PORT ok")
      .ExpectAndReply("LIST -a", "150 Here comes the listing")
      .ConnectData()
      .SendData(data)
      .CloseData()
      .Reply("226 Transfer complete");
}

// A window connected to a scripted session that showed listing in "/"; rest scripts what follows.
struct ScriptedWindow {
  ScriptedWindow(const std::vector<std::string>& listing, const std::function<void(ScriptedServer&)>& rest) {
    ScriptPwdAndList(ScriptLogin(server), "/", listing);
    rest(server);
    server.Start();
    window.FillIn(PlainFtp(server.Address()), server.Port(), kScriptUser, kScriptPassword);
    window.Click("connectbutton");
    EXPECT_TRUE(window.Connected());
  }

  ScriptedServer server;
  TWindowUnderTest window;
};
