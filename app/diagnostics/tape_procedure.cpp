#include "app/diagnostics/tape_procedure.h"

#include "resources/resource_ids.h"

namespace veltr {

using namespace res;

TapeTest::TapeTest(TestServices& services, TestPageDisplay& display,
                   std::span<const StepControls> steps, const TapeTestTraits& traits)
    : TestProcedure(services, display, steps), media_(services, watchdog_), traits_(traits) {}

// ---- Start, Stop and the run ----

void TapeTest::Start() {
  display_.SetCloseEnabled(false);
  Refresh();
  services_.Run.AbortRequested = 0;
  // A run shows no tape counter until it has loaded a tape.
  TapeCounterText.clear();
  display_.ShowTapeCounter(TapeCounterText);
  display_.ShowRunControls(true);
  Steps.Reset();
  Running = true;
  display_.SetButtonText(IDS_TEST_STOP);
  TestState = 0;
  ResultCode = kTestPassed;
  Log(traits_.StartLine);
  Pump();
  Refresh();
  if (services_.Watchdogs != nullptr) watchdog_ = services_.Watchdogs->StartWatchdog();
  if (traits_.SelfTestAtStart) (void)services_.Commands.RunSelfTest();
  RunTest();
  Refresh();
}

void TapeTest::Stop() {
  Running = false;
  Log(traits_.AbortedLine);
  if (traits_.PumpAtStop) Pump();
  services_.Run.AbortRequested = 1;
  Refresh();
}

void TapeTest::RunTest() {
  services_.Run.TestInProgress = traits_.RunningCode;
  display_.RefreshNavigation();
  ResultCode = kTestPassed;
  continue_ = true;
  while (continue_) {
    const StateEnd end = RunState(TestState);
    if (end.Jump) {
      TestState = end.To;
      continue;
    }
    Refresh();
    if (continue_) ++TestState;
  }
  FinishRun();
}

void TapeTest::FinishRun() {
  StopWatchdog(watchdog_);
  watchdog_.reset();
  Unload();
  (void)services_.Commands.RunSelfTest();
  Running = false;
  display_.SetButtonText(IDS_TEST_START_AGAIN);
  SetBusy(false);
  Pump();
  ShowVerdict();
  services_.Run.TestInProgress = kNothingRunning;
  display_.RefreshNavigation();
  Refresh();
  Log(traits_.CompleteLine);
  display_.SetCloseEnabled(true);
  display_.ShowRunControls(false);
}

void TapeTest::ShowVerdict() {
  const size_t row = Steps.Rows.size() - 1;
  StepRow& verdict = Steps.Rows[row];
  if (ResultCode == kTestPassed) {
    const char* line = nullptr;
    const int text = PassedVerdict(&line);
    if (text != 0) {
      verdict.StatusText = text;
      if (line != nullptr) Log(line);
      verdict.Colour = kVerdictPassedColour;
      verdict.Passed = true;
      verdict.Failed = false;
      return;
    }
    ResultCode = kTestFailed;  // no read passed: never a pass
  }
  Steps.MarkFailed(row);
  if (ResultCode == kTestAborted) {
    verdict.StatusText = IDS_TEST_ABORTED;
    Log(traits_.AbortedLine);
  } else {
    verdict.StatusText = traits_.FailedVerdictText;
    Log(traits_.FailedLine);
  }
}

// ---- Steps of the states ----

TapeTest::StateEnd TapeTest::SelfTestState() {
  SetBusy(true);
  Steps.Rows[0].LabelText = IDS_STEP_SELF_TEST;
  Refresh();
  Pump();
  if (services_.Commands.RunSelfTest() == kRoutinePassed) return kGoOn;
  Finish();
  ResultCode = kTestFailed;
  FailRow(0);
  Log(traits_.SelfTestFailedLine);
  ReportRefusal();
  // The tape is still asked for once; the run then ends failed.
  return RunState(1);
}

TapeTest::StateEnd TapeTest::LoadTapeAtRow(size_t row, int32_t retryState) {
  Steps.Rows[row].StatusText = IDS_STATUS_WAITING;
  Refresh();
  Pump();
  for (const MediaExpectation expectation :
       {MediaExpectation::ExpectLoading, MediaExpectation::ExpectReady}) {
    if (expectation == MediaExpectation::ExpectReady) {
      Steps.Rows[row].StatusText = IDS_STATUS_LOADING;
      Refresh();
      Pump();
    }
    switch (media_.WaitForMedia(expectation)) {
      case MediaResult::Done:
        continue;
      case MediaResult::Aborted:
        Unload();
        AbortAtRow(row);
        return kGoOn;
      default:  // no data tape became ready, or a cleaning cartridge is in
        if (Ask(IDS_PROMPT_NOT_READY, MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
          return JumpTo(retryState);
        }
        AbortAtRow(row);
        return kGoOn;
    }
  }
  ShowTapeCounter();
  return kGoOn;
}

TapeTest::StateEnd TapeTest::AwaitCleaningCartridge(size_t row, int32_t cartridgeState,
                                                    bool cancelMarksRow) {
  int answer = IDCANCEL;
  switch (media_.WaitForMedia(MediaExpectation::ExpectCleaning)) {
    case MediaResult::Done:
      return kGoOn;
    case MediaResult::Aborted:
      AbortAtRow(row);
      return kGoOn;
    case MediaResult::WrongCartridge:  // a data tape: out with it
      Unload();
      answer = Ask(IDS_PROMPT_NOT_CLEANING, MB_OKCANCEL | MB_ICONWARNING);
      break;
    default:  // no cleaning cartridge within the wait
      answer = Ask(IDS_PROMPT_NO_CLEANING, MB_OKCANCEL | MB_ICONWARNING);
      break;
  }
  if (answer == IDOK) return JumpTo(cartridgeState);
  if (cancelMarksRow) {
    AbortAtRow(row);
  } else {
    Finish();
    ResultCode = kTestAborted;
  }
  return kGoOn;
}

TapeTest::StateEnd TapeTest::CleaningState(size_t row, int32_t cartridgeState) {
  Steps.Rows[row].StatusText = IDS_STATUS_CLEANING;
  Refresh();
  switch (media_.WaitForMedia(MediaExpectation::ExpectCleaningGone)) {
    case MediaResult::Done:
      Log(kCleaningCompletedLine);
      return kGoOn;
    case MediaResult::Aborted:
      AbortAtRow(row);
      return kGoOn;
    default:  // still cleaning, or a data tape came instead
      if (Ask(IDS_PROMPT_NOT_CLEANING, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY) {
        return JumpTo(cartridgeState);
      }
      AbortAtRow(row);
      return kGoOn;
  }
}

// ---- Helpers ----

void TapeTest::Finish() {
  continue_ = false;
}

void TapeTest::AbortAtRow(size_t row) {
  Finish();
  ResultCode = kTestAborted;
  Steps.Rows[row].StatusText = IDS_STATUS_ABORTED;
  Steps.MarkFailed(row);
}

void TapeTest::FailRow(size_t row) {
  Steps.Rows[row].StatusText = IDS_STATUS_FAILED;
  Steps.MarkFailed(row);
}

void TapeTest::PassRow(size_t row) {
  Steps.Rows[row].StatusText = IDS_STATUS_PASSED;
  Steps.MarkPassed(row);
}

void TapeTest::Unload() {
  (void)services_.Commands.UnloadTape();
}

void TapeTest::Refresh() {
  display_.RedrawNow();
}

void TapeTest::Pump() {
  services_.Pump.PumpMessages();
}

int TapeTest::Ask(int textId, unsigned buttons) {
  return AskText(services_.Strings.String(textId), buttons);
}

int TapeTest::AskText(const std::string& text, unsigned buttons) {
  return services_.Prompts.ShowMessage(text, services_.Strings.String(IDS_PROGRAM_TITLE), buttons);
}

void TapeTest::LogSense() {
  services_.Log.LogSenseData(media_.EndedBy().Sense);
}

void TapeTest::ShowTapeCounter() {
  uint32_t counter = 0;
  TapeCounterText = services_.Commands.ReadLogParameter13(counter) == kRoutinePassed
                        ? std::to_string(static_cast<int32_t>(counter))
                        : services_.Strings.String(IDS_NOT_AVAILABLE);
  display_.ShowTapeCounter(TapeCounterText);
}

}  // namespace veltr
