#pragma once
// The control connection's one intercept: it drives the traffic trace of --trace, and records what
// the server sends while asked to, so that a raw command's reply is printed exactly as it arrived and
// the reply that aborted a transfer can be shown.

#include <string>
#include <string_view>

#include "IdLogDebug.h"

class ControlTap : public TIdConnectionIntercept {
 public:
  // Off unless --trace: then it writes to standard error.
  TIdLogDebug Trace;

  void Connect(TIdTCPConnection& connection) override;
  void Disconnect() override;
  void Receive(TMemoryStream& block) override;
  void Send(TMemoryStream& block) override;

  // Records from now on, after the bytes given, which arrived earlier but still matter.
  void StartRecording(std::string_view alreadyReceived = {});
  // What arrived since StartRecording; recording stops.
  std::string StopRecording();

 private:
  bool recording_ = false;
  std::string received_;
};
