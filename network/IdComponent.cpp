/*
 * Turns status codes into texts for OnStatus and keeps a nesting level, maximum and byte count per
 * work mode for the work events. Only the outermost begin and end of a mode fire events, while
 * work reported at any depth adds to one count. Each component registers with the socket stack for
 * as long as it lives.
 */
#include "IdComponent.h"

#include "IdStack.h"

namespace {

const char* StatusFormat(TIdStatus status) {
  switch (status) {
    case hsResolving:
      return "Resolving hostname %s.";
    case hsConnecting:
      return "Connecting to %s.";
    case hsConnected:
      return "Connected.";
    case hsDisconnecting:
      return "Disconnecting.";
    case hsDisconnected:
      return "Disconnected.";
    case hsStatusText:
    case ftpTransfer:
    case ftpReady:
    case ftpAborted:
      return "%s";
  }
  return "%s";
}

}  // namespace

TIdComponent::TIdComponent() {
  TIdStack::AddUser();
}

TIdComponent::~TIdComponent() {
  TIdStack::RemoveUser();
}

std::string TIdComponent::FormatStatus(TIdStatus status, std::initializer_list<std::string> arguments) {
  // Directives beyond the arguments take an empty text; arguments beyond the directives are ignored.
  const std::string* next = arguments.begin();
  std::string text;
  for (const char* format = StatusFormat(status); *format != '\0'; ++format) {
    if (format[0] == '%' && format[1] == 's') {
      if (next != arguments.end()) {
        text += *next++;
      }
      // Steps over the "%" here and the "s" in the loop header, even when no argument was left to
      // insert.
      ++format;
    } else {
      text += *format;
    }
  }
  return text;
}

void TIdComponent::ReportStatus(TIdStatus status, std::initializer_list<std::string> arguments) {
  if (!OnStatus) {
    return;
  }
  const std::string text = FormatStatus(status, arguments);
  OnStatus(this, status, text);
}

void TIdComponent::BeginWorkReport(TWorkMode mode, int64_t max) {
  TWorkRecord& record = work_[mode];
  ++record.WorkLevel;
  // A nested begin only raises the level: its max is dropped and the running count goes on.
  if (record.WorkLevel != 1) {
    return;
  }
  record.WorkMax = max;
  record.WorkCount = 0;
  if (OnWorkBegin) {
    OnWorkBegin(this, mode, max);
  }
}

void TIdComponent::ReportWork(TWorkMode mode, int64_t bytes) {
  TWorkRecord& record = work_[mode];
  if (record.WorkLevel < 1) {
    return;
  }
  // Handlers get the running total, not the step: reports of 100 and 50 bytes arrive as 100 and
  // 150.
  record.WorkCount += bytes;
  if (OnWork) {
    OnWork(this, mode, record.WorkCount);
  }
}

void TIdComponent::EndWorkReport(TWorkMode mode) {
  TWorkRecord& record = work_[mode];
  // The level is still 1 while the handler runs, so a begin made inside it counts as nested.
  if (record.WorkLevel == 1 && OnWorkEnd) {
    // The level drops even when the handler raises: begins and ends stay paired.
    struct LevelDrop {
      int& level;
      ~LevelDrop() { --level; }
    } drop{record.WorkLevel};
    OnWorkEnd(this, mode);
    return;
  }
  --record.WorkLevel;
}
