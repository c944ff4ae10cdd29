#pragma once
// The control connection's one intercept: it drives the traffic trace of --trace, and records what
// the server sends while asked to, so that a raw command's reply is printed exactly as it arrived.

#include <string>

#include "IdLogDebug.h"

class ControlTap : public TIdConnectionIntercept {
 public:
  // Off unless --trace: then it writes to standard error.
  TIdLogDebug Trace;

  void Connect(TIdTCPConnection& connection) override;
  void Disconnect() override;
  void Receive(TMemoryStream& block) override;
  void Send(TMemoryStream& block) override;

  void StartRecording();
  // What arrived since StartRecording; recording stops.
  std::string StopRecording();

 private:
  bool recording_ = false;
  std::string received_;
};
