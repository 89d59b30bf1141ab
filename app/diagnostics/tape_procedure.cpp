#include "app/diagnostics/tape_procedure.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "app/scsi/sense_text.h"
#include "app/scsi/tape_decoders.h"
#include "qorscsi/scsi_status.h"
#include "resources/resource_ids.h"

namespace veltr {

using namespace res;

namespace {

// The TapeAlert flags of a cleaning cartridge that did not clean.
struct CleaningAlert {
  uint16_t Flag;
  const char* Words;
};
constexpr CleaningAlert kCleaningAlerts[] = {
    {0x16, "TapeAlert 16h, expired cleaning media"},
    {0x17, "TapeAlert 17h, invalid cleaning tape"},
};

// The command of |outcome| and how it ended: "READ(6): CHECK CONDITION: ...".
std::string CommandOutcomeText(const CommandOutcome& outcome) {
  const std::string how = DescribeOutcome(outcome);
  return outcome.Opcode.has_value() ? CommandName(*outcome.Opcode) + ": " + how : how;
}

// How many cleaning cartridges in a row are waited out where a data tape is
// awaited before the user is asked.
constexpr int kCleanersWaitedOutAtMost = 3;

// A rate as the log shows it.
std::string RateText(float rate) {
  if (std::isnan(rate)) return "not a number (no data counted)";
  if (std::isinf(rate)) return "infinite";
  char text[32];
  std::snprintf(text, sizeof(text), "%.3g", static_cast<double>(rate));
  return text;
}

}  // namespace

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
  Cause.clear();
  cleanersWaitedOut_ = 0;
  Log(traits_.StartLine);
  Pump();
  Refresh();
  if (services_.Watchdogs != nullptr) watchdog_ = services_.Watchdogs->StartWatchdog();
  if (traits_.SelfTestAtStart) (void)services_.Commands.RunSelfTest();
  RunTest();
  Refresh();
}

void TapeTest::Stop() {
  // The stop is logged once, by the verdict of the run it ends.
  Running = false;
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
  } else if (ResultCode == kTestNeedsOperator) {
    verdict.StatusText = IDS_TEST_NEEDS_OPERATOR;
    Log(traits_.NeedsOperatorLine);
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
        break;
    }
    if (EndedByTheDrive(row, "loading a tape")) return kGoOn;
    // A cleaning cartridge runs its course and is ejected; the data tape is
    // then waited for again.
    if (EndedWith() == OutcomeCategory::kCleaningCartridge &&
        cleanersWaitedOut_ < kCleanersWaitedOutAtMost) {
      ++cleanersWaitedOut_;
      Steps.Rows[row].StatusText = IDS_STATUS_CLEANING;
      Refresh();
      switch (media_.WaitForMedia(MediaExpectation::ExpectCleaningGone)) {
        case MediaResult::Done:
          Log(std::string(traits_.NotePrefix) +
              "a cleaning cartridge was in the drive; the test waited until the drive ejected it");
          return JumpTo(retryState);
        case MediaResult::Aborted:
          AbortAtRow(row);
          return kGoOn;
        default:
          if (EndedByTheDrive(row, "loading a tape")) return kGoOn;
          break;
      }
    }
    return AnsweredAtRow(Ask(IDS_PROMPT_NOT_READY, MB_OKCANCEL | MB_ICONWARNING), row, retryState,
                         true);
  }
  cleanersWaitedOut_ = 0;
  ShowTapeCounter();
  return kGoOn;
}

TapeTest::StateEnd TapeTest::AwaitCleaningCartridge(size_t row, int32_t cartridgeState,
                                                    bool cancelMarksRow) {
  Answer answer = Answer::kStop;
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
      if (EndedByTheDrive(row, "waiting for a cleaning cartridge")) return kGoOn;
      answer = Ask(IDS_PROMPT_NO_CLEANING, MB_OKCANCEL | MB_ICONWARNING);
      if (answer == Answer::kNobody) {
        // Nobody brings one: the drive is failed for want of a cleaning.
        constexpr char kNoCleaner[] = "needs cleaning, no cleaning cartridge";
        Log(std::string(traits_.FailedPrefix) + kNoCleaner);
        Cause = kNoCleaner;
        Finish();
        ResultCode = kTestFailed;
        FailRow(row);
        return kGoOn;
      }
      break;
  }
  return AnsweredAtRow(answer, row, cartridgeState, cancelMarksRow);
}

TapeTest::StateEnd TapeTest::CleaningState(size_t row, int32_t cartridgeState) {
  Steps.Rows[row].StatusText = IDS_STATUS_CLEANING;
  Refresh();
  // Reading the TapeAlert flags clears those an earlier event set: what is
  // read after the cleaning is this cartridge's.
  uint32_t size = 0;
  (void)services_.Commands.ReadTapeAlertLog(size);
  Answer answer = Answer::kStop;
  switch (media_.WaitForMedia(MediaExpectation::ExpectCleaningGone)) {
    case MediaResult::Done: {
      std::string why;
      if (!CleaningSpent(why)) {
        Log(kCleaningCompletedLine);
        return kGoOn;
      }
      // Only the cartridge was at fault: another one is asked for.
      Log(std::string(traits_.WarningPrefix) + "the cleaning cartridge did not clean the drive (" +
          why + ")");
      answer = Ask(IDS_PROMPT_CLEANING_SPENT, MB_OKCANCEL | MB_ICONWARNING);
      break;
    }
    case MediaResult::Aborted:
      AbortAtRow(row);
      return kGoOn;
    default:  // still cleaning, or a data tape came instead
      if (EndedByTheDrive(row, "cleaning")) return kGoOn;
      answer = Ask(IDS_PROMPT_NOT_CLEANING, MB_RETRYCANCEL | MB_ICONWARNING);
      break;
  }
  return AnsweredAtRow(answer, row, cartridgeState, true);
}

bool TapeTest::CleaningSpent(std::string& why) {
  const CommandOutcome ended = media_.EndedBy();
  // The flags are read either way, so that they are this cleaning's.
  uint32_t size = 0;
  const bool flagsRead = services_.Commands.ReadTapeAlertLog(size) == kRoutinePassed;
  if (ended.Category == OutcomeCategory::kCleaningFailed) {
    why = CommandOutcomeText(ended);
    return true;
  }
  if (!flagsRead) return false;
  const std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  const std::span<const uint8_t> page =
      std::span<const uint8_t>(buffer).first(std::min<size_t>(size, buffer.size()));
  for (const CleaningAlert& alert : kCleaningAlerts) {
    if (FindLogParameter(page, alert.Flag).value_or(0) != 0) {
      why = alert.Words;
      return true;
    }
  }
  return false;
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

TapeTest::Answer TapeTest::Ask(int textId, unsigned buttons) {
  return AskText(services_.Strings.String(textId), buttons);
}

TapeTest::Answer TapeTest::AskText(const std::string& text, unsigned buttons) {
  const int answer =
      services_.Prompts.ShowMessage(text, services_.Strings.String(IDS_PROGRAM_TITLE), buttons);
  if (answer == kNobodyAnswered) return Answer::kNobody;
  return answer == IDOK || answer == IDRETRY || answer == IDYES ? Answer::kGoOn : Answer::kStop;
}

TapeTest::StateEnd TapeTest::AnsweredAtRow(Answer answer, size_t row, int32_t goOnState,
                                           bool stopMarksRow) {
  switch (answer) {
    case Answer::kGoOn:
      return JumpTo(goOnState);
    case Answer::kNobody:
      NeedsOperatorAtRow(row);
      return kGoOn;
    case Answer::kStop:
      break;
  }
  if (stopMarksRow) {
    AbortAtRow(row);
  } else {
    Finish();
    ResultCode = kTestAborted;
  }
  return kGoOn;
}

void TapeTest::NeedsOperatorAtRow(size_t row) {
  Finish();
  ResultCode = kTestNeedsOperator;
  Cause = "needs an operator";
  Steps.Rows[row].StatusText = IDS_STATUS_ABORTED;
  Steps.MarkFailed(row);
}

void TapeTest::LogSense() {
  services_.Log.LogSenseData(media_.EndedBy().Sense);
}

std::string TapeTest::DriveEndCause() const {
  if (media_.MeasurementFailed()) return "the error counters could not be read";
  const OutcomeCategory category = EndedWith();
  if (category == OutcomeCategory::kNotSent) return "the program could not send the command";
  if (WithoutTargetStatus(category)) return "the drive stopped answering";
  switch (category) {
    case OutcomeCategory::kHardwareError:
      return "the drive reported a hardware error";
    case OutcomeCategory::kUnitAttention:
      return "the drive was reset or its tape changed";
    case OutcomeCategory::kAbortedCommand:
      return "the drive gave the command up";
    case OutcomeCategory::kOtherStatus:
      return "the drive did not take the command";
    default:
      return {};
  }
}

bool TapeTest::EndedByTheDrive(size_t row, const std::string& what) {
  const std::string cause = DriveEndCause();
  if (cause.empty()) return false;
  const CommandOutcome& ended = media_.EndedBy();
  const std::string named = cause + "; " + CommandOutcomeText(ended);
  Log(std::string(traits_.FailedPrefix) + what + ": " + named);
  if (ended.Status == qorscsi::kStatusCheckCondition) LogSense();
  Cause = named;
  Finish();
  ResultCode = kTestFailed;
  FailRow(row);
  if (ended.Category == OutcomeCategory::kRefused) {
    ReportRefusal();
  } else {
    (void)AskText(FillTextFields(services_.Strings.String(IDS_TEST_ENDED_BY_DRIVE), {named}),
                  MB_OK | MB_ICONERROR);
  }
  return true;
}

void TapeTest::LogPass(const std::string& what) {
  const std::optional<PassAccount>& pass = media_.LastPass();
  // A pass that moved nothing has nothing to tell beyond what ended it.
  if (!pass.has_value() || (pass->MovedBytes == 0 && !pass->Measured)) return;
  const bool write = pass->Direction == PassDirection::kWrite;
  std::string line = std::string(traits_.NotePrefix) + what + ": " +
                     std::to_string(pass->MovedBytes) + " of " +
                     std::to_string(pass->PlannedBytes) + " bytes " + (write ? "written" : "read");
  if (pass->Measured) {
    const DriveRecord& drive = services_.CurrentDrive;
    const int32_t generation = drive.MediumGeneration;
    line += ", error rate " + RateText(write ? drive.WriteErrorRate : drive.ReadErrorRate);
    if (generation >= 1 && generation <= static_cast<int32_t>(kErrorRateLimitCount)) {
      line += ", limit " + RateText(drive.ErrorRateLimit[generation - 1]) + " (DDS-" +
              std::to_string(generation) + " tape)";
    }
  }
  Log(line);
}

void TapeTest::ShowTapeCounter() {
  uint32_t counter = 0;
  TapeCounterText = services_.Commands.ReadLogParameter13(counter) == kRoutinePassed
                        ? std::to_string(static_cast<int32_t>(counter))
                        : services_.Strings.String(IDS_NOT_AVAILABLE);
  display_.ShowTapeCounter(TapeCounterText);
}

}  // namespace veltr
