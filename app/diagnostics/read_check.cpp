#include "app/diagnostics/read_check.h"

#include <string>

namespace veltr {
namespace {

using namespace res;
using namespace rc_state;

constexpr TapeTestTraits kTraits{
    kReadCheckTestRunning,
    "Starting Read Check test - tape 1",
    "Read Check test aborted by user",
    "Read Check Test FAILED SCSI Self Test",
    "Read Check test failed",
    IDS_RCHECK_FAILED,
    "Read Check test complete",
    false,  // the procedure's self test is the only one
    true,   // a pump between the Stop's confirmation and the flag
    "Read Check test - ",
    "Read Check test warning - ",
    "Read Check test failed - ",
    "Read Check test stopped - needs an operator",
};

constexpr char kExceededLine[] = "Read Check test failed - exceeded error rate";
constexpr char kScsiErrorLine[] = "Read Check test failed - SCSI error";
constexpr char kCancelledLine[] = "Read Check test failed - user canceled test";
constexpr char kIncompatibleCancelledLine[] = "Read test failed - user canceled test";
constexpr char kIncompatibleLine[] =
    "Read Check test warning - the tape is of a type or format the drive cannot use; another "
    "tape is asked for";
constexpr char kNotEnoughDataLine[] = "Read Check test warning - not enough data on tape";
constexpr char kRetryLine[] = "Read Check test retry - new tape with more data";
constexpr char kRetryOtherTapeLine[] = "Read Check test retry - new tape";
constexpr char kInsertCleaningLine[] = "Read Check test warning - insert cleaning tape";
constexpr char kPassedAfterCleaningLine[] = "Read Check test passed - after cleaning";

constexpr size_t kTapeRow = 0;
constexpr size_t kCleaningRow = 1;
constexpr size_t kAfterCleaningRow = 2;

}  // namespace

std::string FormatNumber(std::string_view format, int32_t value) {
  std::string text;
  bool filled = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        text += '%';
        ++i;
        continue;
      }
      if (format[i + 1] == 'd' && !filled) {
        text += std::to_string(value);
        filled = true;
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

ReadCheckTest::ReadCheckTest(TestServices& services, TestPageDisplay& display)
    : TapeTest(services, display, kReadCheckSteps, kTraits) {}

TapeTest::StateEnd ReadCheckTest::RunState(int32_t state) {
  switch (state) {
    case kSelfTest:
      return SelfTestState();
    case kTape:
      Steps.Rows[kTapeRow].LabelText = IDS_RCHECK_STEP_TAPE;
      return LoadTapeAtRow(kTapeRow, kTape);
    case kRead:
      return ReadAtRow(kTapeRow, false);
    case kCleaningCartridge:
      Unload();
      FailRow(kTapeRow);
      Log(kInsertCleaningLine);
      Steps.Rows[kCleaningRow].LabelText = IDS_RCHECK_STEP_CLEANING;
      Steps.Rows[kCleaningRow].StatusText = IDS_STATUS_WAITING;
      Refresh();
      return AwaitCleaningCartridge(kCleaningRow, kCleaningCartridge, true);
    case kCleaning:
      return CleaningState(kCleaningRow, kCleaningCartridge);
    case kTapeAfterCleaning:
      Steps.MarkPassed(kCleaningRow);
      Steps.Rows[kAfterCleaningRow].LabelText = IDS_STEP_AFTER_CLEANING;
      return LoadTapeAtRow(kAfterCleaningRow, kTapeAfterCleaning);
    case kReadAfterCleaning:
      return ReadAtRow(kAfterCleaningRow, true);
    default:  // no such state: nothing passed
      Finish();
      ResultCode = kTestFailed;
      return kGoOn;
  }
}

int ReadCheckTest::PassedVerdict(const char** line) const {
  switch (TestState) {
    case kRead:
      *line = "Read Check test passed with tape 1";
      return IDS_RCHECK_PASSED_FIRST;
    case kReadAfterCleaning:
      *line = "Read Check test passed after cleaning";
      return IDS_RCHECK_PASSED_AFTER_CLEANING;
    default:
      *line = nullptr;
      return 0;
  }
}

TapeTest::StateEnd ReadCheckTest::ReadAtRow(size_t row, bool afterCleaning) {
  // The first reading's failures lead to cleaning and leave ResultCode
  // alone; after cleaning a failure ends the run.
  const int32_t tapeState = afterCleaning ? kTapeAfterCleaning : kTape;
  const auto failed = [&](int32_t result) {
    if (!afterCleaning) return JumpTo(kCleaningCartridge);
    ResultCode = result;
    Finish();
    return kGoOn;
  };
  // A question that sends the user back to loading a tape (OK or Retry);
  // Cancel logs |cancelled| (when given) and aborts at the row.
  const auto askForAnotherTape = [&](const std::string& text, unsigned buttons,
                                     const char* cancelled) {
    switch (AskText(text, buttons | MB_ICONWARNING)) {
      case Answer::kGoOn:
        return true;
      case Answer::kNobody:
        NeedsOperatorAtRow(row);
        return false;
      case Answer::kStop:
        break;
    }
    if (cancelled != nullptr) Log(cancelled);
    AbortAtRow(row);
    return false;
  };
  if (afterCleaning) ResultCode = kTestPassed;
  Steps.Rows[row].StatusText = IDS_STATUS_READING;
  Refresh();
  const MediaResult read = media_.ReadPass();
  LogPass(afterCleaning ? "read after cleaning" : "read");
  switch (read) {
    case MediaResult::Done:
      if (media_.ReadRateWithinLimit()) {
        // The row says it passed (it would go on saying "reading").
        PassRow(row);
        if (afterCleaning) Log(kPassedAfterCleaningLine);
        Finish();
        return kGoOn;
      }
      Unload();
      FailRow(row);
      Log(kExceededLine);
      return failed(kTestRateExceeded);
    case MediaResult::DriveError: {
      const bool incompatible = EndedWith() == OutcomeCategory::kIncompatibleMedium;
      Unload();
      if (EndedByTheDrive(row, afterCleaning ? "read after cleaning" : "read")) return kGoOn;
      if (incompatible) {
        // A tape the drive cannot read is no failure: another is asked for.
        Log(kIncompatibleLine);
        if (!askForAnotherTape(services_.Strings.String(IDS_PROMPT_INCOMPATIBLE), MB_OKCANCEL,
                               kIncompatibleCancelledLine)) {
          return kGoOn;
        }
        return JumpTo(tapeState);
      }
      Log(kScsiErrorLine);
      LogSense();
      FailRow(row);
      return failed(kTestFailed);
    }
    case MediaResult::Aborted:  // the stop is logged by the verdict
      Unload();
      AbortAtRow(row);
      return kGoOn;
    default: {  // too little data on the tape, blocks too long, or no data tape at all
      Unload();
      const unsigned buttons = afterCleaning ? MB_RETRYCANCEL : MB_OKCANCEL;
      std::string text;
      const char* retry = kRetryLine;
      if (const std::optional<int64_t>& longBlock = media_.LongFirstBlock()) {
        retry = kRetryOtherTapeLine;
        const std::string length = std::to_string(*longBlock);
        Log(std::string(kTraits.WarningPrefix) + "the first block holds " + length +
            " bytes, more than the test can read (65536)");
        text = FillTextFields(services_.Strings.String(IDS_PROMPT_BLOCKS_TOO_LONG), {length});
      } else {
        Log(kNotEnoughDataLine);
        text = FormatNumber(services_.Strings.String(IDS_PROMPT_NOT_ENOUGH_DATA),
                            services_.CurrentDrive.RequiredDataMB);
      }
      if (!askForAnotherTape(text, buttons, afterCleaning ? kCancelledLine : nullptr)) {
        return kGoOn;
      }
      Log(retry);
      Steps.Rows[row].StatusText = 0;
      Refresh();
      return JumpTo(tapeState);
    }
  }
}

}  // namespace veltr
