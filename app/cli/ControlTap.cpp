/*
 * Hands each event of the control connection on to Trace and copies incoming bytes while recording
 * is on.
 */
#include "ControlTap.h"

#include <utility>

void ControlTap::Connect(TIdTCPConnection& connection) {
  Trace.Connect(connection);
}

void ControlTap::Disconnect() {
  Trace.Disconnect();
}

void ControlTap::Receive(TMemoryStream& block) {
  if (recording_) {
    received_ += block.View();
  }
  Trace.Receive(block);
}

void ControlTap::Send(TMemoryStream& block) {
  Trace.Send(block);
}

void ControlTap::StartRecording(std::string_view alreadyReceived) {
  received_.assign(alreadyReceived);
  recording_ = true;
}

std::string ControlTap::StopRecording() {
  recording_ = false;
  // Leaves received_ empty, so a second stop without a new start returns nothing.
  return std::exchange(received_, std::string());
}
