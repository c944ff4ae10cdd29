#pragma once
// The traffic trace of the control connection: one line per event on the debug output (standard error
// here). "Stat Connected.", "Stat Disconnected.", "Sent <time>: <data>", "Recv <time>: <data>".
// The argument of a PASS command never appears.

#include <functional>
#include <string>

#include "IdIntercept.h"

class TIdLogDebug : public TIdConnectionIntercept {
 public:
  using TSink = std::function<void(const std::string& line)>;

  TIdLogDebug();

  bool Active = false;
  bool LogTime = true;
  bool ReplaceCRLF = true;
  // Where the lines go; standard error unless replaced.
  TSink Sink;

  void Connect(TIdTCPConnection& connection) override;
  void Disconnect() override;
  void Receive(TMemoryStream& block) override;
  void Send(TMemoryStream& block) override;

  // The data as the trace shows it: CR LF as <EOL>, then lone CR and LF as <CR> and <LF>.
  static std::string ShowLineEnds(const std::string& data);
  // Every line that is a PASS command keeps the command word and its line end only.
  static std::string HidePassword(const std::string& data);

 private:
  void Log(const std::string& line);
  std::string DataLine(const char* prefix, std::string data);
};
