// The component base: status texts, nested work reports, and the socket stack's lifetime.

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IdComponent.h"
#include "IdStack.h"

namespace {

struct StatusCase {
  // One row of the table below: the status to report, the arguments for its format and the one
  // text the handler must receive.
  TIdStatus status;
  std::vector<std::string> arguments;
  std::string text;
};

// GoogleTest finds this operator by argument type and uses it to print the parameter of a failing
// case.
std::ostream& operator<<(std::ostream& out, const StatusCase& c) {
  return out << '"' << c.text << '"';
}

class StatusTextTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, FormatsTheStatusWithItsArguments) {
  const StatusCase& c = GetParam();
  TIdComponent component;
  std::vector<std::string> seen;
  // The handler runs inside ReportStatus, so the references it captures are still valid and seen
  // is complete when that call returns.
  component.OnStatus = [&](TIdComponent* sender, TIdStatus status, const std::string& text) {
    EXPECT_EQ(sender, &component);
    EXPECT_EQ(status, c.status);
    seen.push_back(text);
  };
  // A braced list has its length fixed in the source, so each argument count needs its own call.
  // The default branch passes exactly two; a row with three arguments would lose its third.
  switch (c.arguments.size()) {
    case 0:
      component.ReportStatus(c.status);
      break;
    case 1:
      component.ReportStatus(c.status, {c.arguments[0]});
      break;
    default:
      component.ReportStatus(c.status, {c.arguments[0], c.arguments[1]});
      break;
  }
  // Compares the whole list, so the handler must have run exactly once. This holds for the
  // ftpAborted row too, where the text is empty but the report is still made.
  EXPECT_EQ(seen, std::vector<std::string>{c.text});
}

// The last row holds percent signs in its argument: the text must come out as given and not be
// read as a format again. In the ftpReady row only the first argument is shown.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusTextTest,
    ::testing::Values(StatusCase{hsResolving, {"ftp.example.org"}, "Resolving hostname ftp.example.org."},
                      StatusCase{hsConnecting, {"127.0.0.1"}, "Connecting to 127.0.0.1."},
                      // The host name is handed over but the format has no place for it.
                      StatusCase{hsConnected, {"localhost"}, "Connected."},
                      StatusCase{hsDisconnecting, {}, "Disconnecting."},
                      StatusCase{hsDisconnected, {}, "Disconnected."},
                      StatusCase{ftpTransfer, {"Starting FTP transfer"}, "Starting FTP transfer"},
                      StatusCase{ftpReady, {"Transfer complete", "ignored"}, "Transfer complete"},
                      StatusCase{ftpAborted, {}, ""}, StatusCase{hsStatusText, {"%s 100%"}, "%s 100%"}));

// One handler call. The value is the maximum for "begin", the running count for "work" and 0 for
// "end", which carries no number.
struct WorkEvent {
  std::string kind;
  TWorkMode mode;
  int64_t value;
  // Memberwise equality lets a test compare the whole sequence of events, and with it their order.
  bool operator==(const WorkEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const WorkEvent& e) {
  return out << e.kind << "(" << e.mode << ", " << e.value << ")";
}

class WorkReportTest : public ::testing::Test {
 protected:
  // All three handlers write to one list, so the order across them is kept. A test may replace a
  // handler, and its events are then no longer recorded.
  WorkReportTest() {
    component.OnWorkBegin = [this](TIdComponent* sender, TWorkMode mode, int64_t max) {
      EXPECT_EQ(sender, &component);
      events.push_back({"begin", mode, max});
    };
    component.OnWork = [this](TIdComponent* sender, TWorkMode mode, int64_t count) {
      EXPECT_EQ(sender, &component);
      events.push_back({"work", mode, count});
    };
    component.OnWorkEnd = [this](TIdComponent* sender, TWorkMode mode) {
      EXPECT_EQ(sender, &component);
      events.push_back({"end", mode, 0});
    };
  }

  TIdComponent component;
  std::vector<WorkEvent> events;
};

TEST_F(WorkReportTest, OnlyTheOutermostReportBeginsAndEnds) {
  component.BeginWorkReport(wmRead, 1000);
  component.ReportWork(wmRead, 10);
  // The inner report only raises the level to 2. Its maximum of 5 is ignored, so the outer 1000
  // stays in force, and no second "begin" is fired.
  component.BeginWorkReport(wmRead, 5);
  EXPECT_EQ(component.WorkRecord(wmRead).WorkMax, 1000);
  EXPECT_EQ(component.WorkRecord(wmRead).WorkLevel, 2);
  component.ReportWork(wmRead, 20);
  // Lowers the level from 2 to 1 without firing. Only the call that brings it to 0 fires "end".
  component.EndWorkReport(wmRead);
  component.ReportWork(wmRead, 30);
  component.EndWorkReport(wmRead);

  // ReportWork takes an increment and the handler gets the running total: 10, then 10 + 20 = 30,
  // then 30 + 30 = 60. Work done inside the nested report counts towards the outer one.
  const std::vector<WorkEvent> expected = {{"begin", wmRead, 1000},
                                           {"work", wmRead, 10},
                                           {"work", wmRead, 30},
                                           {"work", wmRead, 60},
                                           {"end", wmRead, 0}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(component.WorkRecord(wmRead).WorkLevel, 0);
}

TEST_F(WorkReportTest, ModesAreCountedApartAndANewReportStartsFromZero) {
  component.BeginWorkReport(wmWrite, 0);
  component.ReportWork(wmWrite, 7);
  component.ReportWork(wmRead, 99);  // no read report open: not counted, nothing fired
  EXPECT_EQ(component.WorkRecord(wmRead).WorkCount, 0);
  component.EndWorkReport(wmWrite);
  // The new report begins at 0 again, so its first work event says 3 and not 7 + 3 = 10.
  component.BeginWorkReport(wmWrite, 3);
  component.ReportWork(wmWrite, 3);
  component.EndWorkReport(wmWrite);

  const std::vector<WorkEvent> expected = {{"begin", wmWrite, 0}, {"work", wmWrite, 7}, {"end", wmWrite, 0},
                                           {"begin", wmWrite, 3}, {"work", wmWrite, 3}, {"end", wmWrite, 0}};
  EXPECT_EQ(events, expected);
}

TEST_F(WorkReportTest, HandlerExceptionsReachTheCallerAndReportsStayPaired) {
  component.OnWorkEnd = [](TIdComponent*, TWorkMode) { throw std::runtime_error("abort pressed"); };
  component.BeginWorkReport(wmRead, 10);
  EXPECT_THROW(component.EndWorkReport(wmRead), std::runtime_error);
  // The level must drop even though the handler threw. If it stayed at 1, the next BeginWorkReport
  // would count as nested and fire no "begin".
  EXPECT_EQ(component.WorkRecord(wmRead).WorkLevel, 0);

  component.OnWork = [](TIdComponent*, TWorkMode, int64_t) { throw std::runtime_error("abort pressed"); };
  component.BeginWorkReport(wmRead, 10);
  EXPECT_THROW(component.ReportWork(wmRead, 1), std::runtime_error);
  // Both other handlers were replaced by throwing ones, so only the two "begin" events can be in
  // the list.
  EXPECT_EQ(events.size(), 2u) << "both reports began";

  // Status handlers follow the same rule: what they throw passes through ReportStatus to the
  // caller.
  component.OnStatus = [](TIdComponent*, TIdStatus, const std::string&) {
    throw std::runtime_error("status");
  };
  EXPECT_THROW(component.ReportStatus(hsDisconnected), std::runtime_error);
}

TEST(ComponentLifetimeTest, TheSocketStackLivesWhileAnyComponentDoes) {
  // The stack is shared by the whole process, so a component left over elsewhere would make the
  // checks below meaningless.
  ASSERT_FALSE(TIdStack::Exists()) << "a component outlived its test";
  {
    TIdComponent first;
    EXPECT_TRUE(TIdStack::Exists());
    { TIdComponent second; }
    // The second component's end must not take the stack away from the first, which is still
    // alive. It goes only with the last one.
    EXPECT_TRUE(TIdStack::Exists());
  }
  EXPECT_FALSE(TIdStack::Exists());
}

}  // namespace
