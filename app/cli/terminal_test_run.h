// Any test procedure on a terminal. The run plays the test's page: it prints
// the step table's rows as they change, draws the progress bar of the buffer
// cycles and of the tape passes, answers the troubleshooting dialog with the
// list of causes and remedies, and its pump takes a Ctrl-C as the Stop
// button (the procedure asks its own stop question). The procedure does the
// rest, exactly as under the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_session.h"
#include "app/cli/console.h"
#include "app/cli/progress_meter.h"
#include "app/cli/stop_signal.h"
#include "app/cli/terminal_prompts.h"
#include "app/diagnostics/pass_meter.h"
#include "app/diagnostics/procedure.h"
#include "app/diagnostics/watchdog.h"

namespace veltr {

// Makes a test's procedure for a run.
using MakeProcedure = std::unique_ptr<TestProcedure> (*)(TestServices&, TestPageDisplay&,
                                                         WatchdogService&);

// A test of the command line: its name after "test", its title (string id),
// the row of its step table that holds the verdict, and how it is made (null:
// the test is not in this build).
struct CliTest {
  std::string_view Name;
  int TitleId = 0;
  size_t VerdictRow = 0;
  MakeProcedure Make = nullptr;
};

// The tests "veltr-cli test" runs.
[[nodiscard]] const std::vector<CliTest>& CliTests();

// A tape pass as the run saw it.
struct PassRecord {
  PassDirection Direction = PassDirection::kWrite;
  int64_t PlannedBytes = 0;
  int64_t MovedBytes = 0;
  uint64_t Milliseconds = 0;
  bool Measured = false;  // ran through: the error rate below is fresh
  float ErrorRate = 0;
  float Limit = 0;
  int32_t MediumGeneration = 0;
  bool WithinLimit = false;
};

// What a run left.
struct TestRunResult {
  int32_t ResultCode = kTestPassed;
  std::vector<StepRow> Steps;         // the table as the run ended
  std::vector<StepRow> EarlierSteps;  // those scrolled off it before, oldest first
  std::string Cause;                  // what ended a run that did not pass, when named
  std::vector<PassRecord> Passes;
  uint64_t BytesMoved = 0;  // data carried by the drive's commands
  uint64_t Milliseconds = 0;
  bool Troubleshooting = false;  // the procedure showed the troubleshooting list
  bool EndedAtQuestion = false;  // a question nobody could answer ended it
  std::string Question;          // that question's text
  bool Stopped = false;          // a confirmed stop ended it
};

// The watchdog's notice on a terminal: one line on the error stream; nothing
// to close.
class TerminalNotice final : public WatchdogNotice {
 public:
  explicit TerminalNotice(std::FILE* out) : out_(out) {}
  void ShowNotice(const std::string& caption, const std::string& text) override;

 private:
  std::FILE* out_;
};

class TerminalTestRun final : private TestPageDisplay,
                              private MessagePump,
                              private PassMeter,
                              private ProgressSink {
 public:
  // A run of |test| on the chosen drive of |session|. Steps are printed to
  // the console's output when |printSteps|; |signal| may be null.
  TerminalTestRun(const CliTest& test, CliSession& session, Console& console,
                  TerminalPrompts& prompts, StopSignal* signal, ProgressStyle style,
                  bool printSteps);
  TerminalTestRun(const TerminalTestRun&) = delete;
  TerminalTestRun& operator=(const TerminalTestRun&) = delete;

  // Starts the test and returns when it has ended.
  TestRunResult Run();

 private:
  // TestPageDisplay
  void RedrawNow() override;
  void ShowBusy(bool) override {}
  void SetButtonText(int) override {}
  void ShowRunControls(bool) override {}
  void SetCloseEnabled(bool) override {}
  void RefreshNavigation() override {}
  void ShowTroubleshooting() override;
  ProgressSink& Progress() override { return *this; }
  // MessagePump
  void PumpMessages() override;
  // PassMeter
  void PassStarted(PassDirection direction, int64_t plannedBytes) override;
  void BlockMoved(int64_t bytes) override;
  void PassEnded(bool measured) override;
  // ProgressSink: the page's progress bar
  void SetRange(int lower, int upper) override;
  void SetPos(int position) override;
  void StepIt() override;

  void ShowBarProgress();
  [[nodiscard]] std::string Text(int id) const;
  [[nodiscard]] std::string RowText(const StepRow& row) const;

  const CliTest& test_;
  CliSession& session_;
  Console& console_;
  TerminalPrompts& prompts_;
  StopSignal* signal_;
  bool printSteps_;
  ProgressMeter meter_;
  TerminalNotice notice_;
  WatchdogService watchdogs_;
  TestServices services_;
  std::unique_ptr<TestProcedure> procedure_;
  std::vector<StepRow> printed_;
  TestRunResult result_;
  int lower_ = 0;
  int upper_ = 100;
  int position_ = 0;
  uint64_t barBytesStart_ = 0;
  bool barShown_ = false;
  bool endStopAsked_ = false;
  uint64_t passStartTick_ = 0;
};

}  // namespace veltr
