#pragma once
// The scripted server's side of what every quorvel-ftp run starts with.

#include <string>

#include "ScriptedServer.h"

// The log-in of an anonymous client without a password, in binary mode, at a server that knows no
// features.
inline ScriptedServer& LogIn(ScriptedServer& server) {
  return server.Reply("220 scripted")
      .ExpectAndReply("USER anonymous", "331 any password")
      .ExpectAndReply("PASS ", "230 in")
      .ExpectAndReply("TYPE I", "200 binary")
      .ExpectAndReply("SYST", "215 UNIX Type: L8")
      .ExpectAndReply("FEAT", "500 FEAT not understood");
}

// HOST:PORT of the server, as the command line takes it.
inline std::string Address(const ScriptedServer& server) {
  return server.Address() + ":" + std::to_string(server.Port());
}
