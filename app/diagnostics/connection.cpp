#include "app/diagnostics/connection.h"

#include "app/common/pumped_wait.h"

namespace veltr {

using namespace res;

ConnectionTest::ConnectionTest(TestServices& services, TestPageDisplay& display)
    : TestProcedure(services, display, kConnectionSteps) {}

void ConnectionTest::ResetSteps() {
  Steps.Reset();
  display_.RedrawNow();
}

void ConnectionTest::RedrawAndPump() {
  display_.RedrawNow();
  services_.Pump.PumpMessages();
}

void ConnectionTest::LogFailure(std::string_view line) {
  Log(line);
  // The routine that failed stopped at the command that failed it.
  const CommandOutcome& failed = services_.Commands.LastOutcome();
  services_.Log.LogSenseData(failed.Sense);
  hardwareError_ = failed.Category == OutcomeCategory::kHardwareError;
  ReportRefusal();
}

void ConnectionTest::Start() {
  display_.SetCloseEnabled(false);
  services_.Run.AbortRequested = 0;
  display_.ShowRunControls(true);
  ResetSteps();
  Running = true;
  display_.SetButtonText(IDS_TEST_STOP);
  Log(kConnectionStartLine);
  services_.Pump.PumpMessages();
  RunTest();
}

void ConnectionTest::Stop() {
  SetBusy(false);
  Running = false;
  display_.SetButtonText(IDS_TEST_START_AGAIN);
  Log(kConnectionAbortedLine);
  services_.Pump.PumpMessages();
  services_.Run.AbortRequested = 1;
}

void ConnectionTest::RunTest() {
  RunState& run = services_.Run;
  TapeCommands& commands = services_.Commands;
  run.TestInProgress = kConnectionTestRunning;
  display_.RefreshNavigation();
  ResultCode = kTestPassed;
  hardwareError_ = false;
  ResetSteps();
  ProgressSink& progress = display_.Progress();
  progress.SetRange(0, kConnectionProgressEnd);
  progress.SetPos(0);

  Steps.Rows[kIdentityRow].LabelText = IDS_CONNECT_STEP_INQUIRY;
  SetBusy(true);
  RedrawAndPump();
  (void)commands.RunSelfTest();
  if (commands.ReadIdentity(AddressOf(services_.CurrentDrive)) != kIdentityRead) {
    LogFailure(kConnectionInquiryFailedLine);
    ResultCode = kTestFailed;
    Steps.MarkFailed(kIdentityRow);
  } else {
    Steps.MarkPassed(kIdentityRow);
  }
  progress.StepIt();
  RedrawAndPump();
  if (run.AbortRequested != 0) ResultCode = kTestAborted;

  MessagePump& pump = services_.Pump;
  RunExercise(kBufferWriteRow, IDS_CONNECT_STEP_WRITE,
              [&] { return commands.WriteBufferExercise(progress, pump); });
  RunExercise(kBufferReadRow, IDS_CONNECT_STEP_READ,
              [&] { return commands.ReadBufferExercise(progress, pump); });
  ShowVerdict();

  display_.SetCloseEnabled(true);
  (void)commands.RunSelfTest();
  SetBusy(false);
  run.TestInProgress = kNothingRunning;
  display_.RefreshNavigation();
  Running = false;
  display_.SetButtonText(IDS_TEST_START_AGAIN);
  display_.ShowRunControls(false);
  RedrawAndPump();
}

template <typename Exercise>
void ConnectionTest::RunExercise(size_t row, int labelText, Exercise exercise) {
  if (ResultCode != kTestPassed) return;
  Steps.Rows[row].LabelText = labelText;
  RedrawAndPump();
  switch (exercise()) {
    case kRoutinePassed:
      Steps.MarkPassed(row);
      return;
    case kExerciseAborted:
      ResultCode = kTestAborted;
      Steps.MarkFailed(row);
      return;
    default:
      // Both buffer phases log this one line.
      LogFailure(kConnectionBufferFailedLine);
      ResultCode = kTestFailed;
      Steps.MarkFailed(row);
      return;
  }
}

void ConnectionTest::ShowVerdict() {
  StepRow& verdict = Steps.Rows[kConnectionVerdictRow];
  if (ResultCode == kTestPassed) {
    display_.Progress().SetPos(kConnectionProgressEnd);
    Steps.MarkPassed(kConnectionVerdictRow);
    verdict.LabelText = IDS_CONNECT_PASSED;
    verdict.StatusText = IDS_CONNECT_PASSED_DETAIL;
    Log(kConnectionPassedLine);
    return;
  }
  Steps.MarkFailed(kConnectionVerdictRow);
  if (ResultCode == kTestAborted) {
    verdict.LabelText = IDS_TEST_ABORTED;
  } else {
    verdict.LabelText = IDS_CONNECT_FAILED;
    // A HARDWARE ERROR is the drive's own fault, not the cable's or the bus's.
    verdict.StatusText = hardwareError_ ? IDS_CONNECT_FAILED_HARDWARE : IDS_CONNECT_FAILED_DETAIL;
  }
  SetBusy(false);
  RedrawAndPump();
  if (ResultCode != kTestFailed || hardwareError_) return;
  // The window shows the verdict meanwhile.
  (void)WaitPumping(services_.Clock, services_.Pump, kTroubleshootDelayMilliseconds,
                    [] { return true; });
  display_.ShowTroubleshooting();
}

}  // namespace veltr
