#pragma once
// The base of every network object: status texts through OnStatus and progress through the work
// events. Its life also keeps the process's socket stack alive.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

enum TIdStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText,
  ftpTransfer,
  ftpReady,
  ftpAborted
};

enum TWorkMode { wmRead = 0, wmWrite = 1 };

class TIdComponent;

using TIdStatusEvent =
    std::function<void(TIdComponent* ASender, TIdStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TIdComponent* Sender, TWorkMode AWorkMode)>;
using TNotifyEvent = std::function<void(TIdComponent* Sender)>;

class TIdComponent {
 public:
  // One record per work mode; all zero at creation.
  struct TWorkRecord {
    int64_t WorkCount = 0;  // bytes reported since the outermost report of this mode began
    int64_t WorkMax = 0;    // the maximum given when the outermost report began
    int WorkLevel = 0;      // how many reports of this mode are open
  };

  TIdComponent();
  virtual ~TIdComponent();
  TIdComponent(const TIdComponent&) = delete;
  TIdComponent& operator=(const TIdComponent&) = delete;

  TIdStatusEvent OnStatus;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // The status's format filled with the arguments ("%s" takes the next one); with no arguments one
  // empty text is supplied. Nothing is formatted when OnStatus is not set.
  void ReportStatus(TIdStatus status, std::initializer_list<std::string> arguments = {});
  static std::string FormatStatus(TIdStatus status, std::initializer_list<std::string> arguments);

  virtual void BeginWorkReport(TWorkMode mode, int64_t max);
  virtual void ReportWork(TWorkMode mode, int64_t bytes);
  virtual void EndWorkReport(TWorkMode mode);

  const TWorkRecord& WorkRecord(TWorkMode mode) const { return work_[mode]; }

 private:
  std::array<TWorkRecord, 2> work_{};
};
