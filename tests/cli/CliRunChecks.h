#pragma once
// What the command-line tests that run the program check its runs with, and the parameter of the tests
// against real servers.

#include <gtest/gtest.h>

#include <string>

#include "CliTestSupport.h"
#include "RealFtpServer.h"

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Shows both outputs when a run did not end as expected.
inline ::testing::AssertionResult EndedWith(const CliRun& run, int status) {
  if (!run.timedOut && run.status == status) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "status " << run.status << (run.timedOut ? " (timed out)" : "")
                                       << ", expected " << status << "\nstderr: " << run.err;
}

// A real server and a transfer mode.
struct Setup {
  FtpServerKind kind;
  bool passive;
};

inline std::string SetupName(const ::testing::TestParamInfo<Setup>& testCase) {
  return RealFtpServer::KindName(testCase.param.kind) + (testCase.param.passive ? "Passive" : "Active");
}
