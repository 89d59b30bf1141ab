#include "app/diagnostics/read_write.h"

#include <algorithm>
#include <string>

namespace veltr {
namespace {

using namespace res;
using namespace rw_state;

constexpr char kLinePrefix[] = "Read Write test failed - ";

constexpr TapeTestTraits kTraits{
    kReadWriteTestRunning,
    "Starting Read Write Test",
    "Read Write test aborted by user",
    "Read Write Test FAILED SCSI Self Test",
    "Read Write test failed",
    IDS_RW_FAILED,
    "Read Write test complete",
    true,   // a self test before the procedure's own
    false,  // no pump at Stop
    "Read Write test - ",
    "Read Write test warning - ",
    kLinePrefix,
    "Read Write test stopped - needs an operator",
};

constexpr char kCancelledLine[] = "Read Write test failed - user canceled test";

// The rows of the attempts.
constexpr size_t kFirstTapeRow = 0;
constexpr size_t kFirstReadRow = 1;
constexpr size_t kCleaningRow = 2;
constexpr size_t kAfterCleaningRow = 3;
constexpr size_t kLastRow = 4;  // the second read, the new tape and the third read

}  // namespace

ReadWriteTest::ReadWriteTest(TestServices& services, TestPageDisplay& display)
    : TapeTest(services, display, kReadWriteSteps, kTraits) {}

TapeTest::StateEnd ReadWriteTest::RunState(int32_t state) {
  switch (state) {
    case kSelfTest:
      scrolled_ = false;
      pattern_.reset();
      return SelfTestState();
    case kFirstTape:
      Steps.Rows[kFirstTapeRow].LabelText = IDS_RW_STEP_FIRST_TAPE;
      return LoadTapeAtRow(kFirstTapeRow, kFirstTape);
    case kFirstWrite:
      return WriteAtRow(kFirstTapeRow, Attempt::kFirst, kFirstTape, kCleaningCartridge);
    case kFirstRead:
      return ReadAtRow(kFirstReadRow, Attempt::kFirst, kCleaningCartridge);
    case kCleaningCartridge:
      Unload();
      Steps.Rows[kCleaningRow].LabelText = IDS_RW_STEP_CLEANING;
      Steps.Rows[kCleaningRow].StatusText = IDS_STATUS_WAITING;
      Refresh();
      Pump();
      return AwaitCleaningCartridge(kCleaningRow, kCleaningCartridge, false);
    case kCleaning:
      return CleaningState(kCleaningRow, kCleaningCartridge);
    case kTapeAfterCleaning:
      Steps.MarkPassed(kCleaningRow);
      Steps.Rows[kAfterCleaningRow].LabelText = IDS_STEP_AFTER_CLEANING;
      return LoadTapeAtRow(kAfterCleaningRow, kTapeAfterCleaning);
    case kSecondWrite:
      return WriteAtRow(kAfterCleaningRow, Attempt::kSecond, kTapeAfterCleaning, kNewTape);
    case kSecondRead:
      return ReadAtRow(kLastRow, Attempt::kSecond, kNewTape);
    case kNewTape:
      return NewTapeState();
    case kThirdWrite:
      return WriteAtRow(kLastRow, Attempt::kThird, kNewTape, std::nullopt);
    case kThirdRead:
      Steps.ScrollUp(0, kLastRow);
      Steps.ClearMarks(kLastRow);
      return ReadAtRow(kLastRow, Attempt::kThird, std::nullopt);
    default:  // no such state: nothing passed
      Finish();
      ResultCode = kTestFailed;
      return kGoOn;
  }
}

int ReadWriteTest::PassedVerdict(const char** line) const {
  *line = nullptr;  // the read that passed has logged its line
  switch (TestState) {
    case kFirstRead:
      return IDS_RW_PASSED_FIRST_TAPE;
    case kSecondRead:
      return IDS_RW_PASSED_AFTER_CLEANING;
    case kThirdRead:
      return IDS_RW_PASSED_NEW_TAPE;
    default:
      return 0;
  }
}

namespace {

// The word of |attempt| in the log lines.
std::string Ordinal(uint8_t attempt) {
  constexpr const char* kWords[] = {"first", "second", "third"};
  return kWords[std::min<size_t>(attempt, 2)];
}

}  // namespace

TapeTest::StateEnd ReadWriteTest::WriteAtRow(size_t row, Attempt attempt, int32_t reloadState,
                                             std::optional<int32_t> failState) {
  const auto failTo = [&]() {
    if (failState.has_value()) return JumpTo(*failState);
    Finish();
    return kGoOn;
  };
  const std::string ordinal = Ordinal(static_cast<uint8_t>(attempt));
  switch (Ask(IDS_PROMPT_BEFORE_WRITE, MB_OKCANCEL | MB_ICONQUESTION)) {
    case Answer::kGoOn:
      break;
    case Answer::kStop:
      Unload();
      return JumpTo(reloadState);
    case Answer::kNobody:
      Unload();
      NeedsOperatorAtRow(row);
      return kGoOn;
  }
  if (attempt != Attempt::kFirst) ResultCode = kTestPassed;
  Steps.Rows[row].StatusText = IDS_STATUS_WRITING;
  Refresh();
  // Each pass its own stamp: a drive that hands back an earlier pass's
  // blocks is caught too.
  const size_t blockLength = static_cast<size_t>(std::clamp<int32_t>(
      services_.CurrentDrive.TestBlockSize, 0, static_cast<int32_t>(kTransferBufferSize)));
  pattern_.emplace(static_cast<uint32_t>(services_.Clock.TickCount()) + ++writePasses_,
                   blockLength);
  const MediaResult written = media_.WritePass(&*pattern_);
  LogPass(ordinal + " write");
  switch (written) {
    case MediaResult::Done:
      if (media_.WriteRateWithinLimit()) {
        PassRow(row);
        return kGoOn;
      }
      Unload();
      Log(kLinePrefix + ("exceeded " + ordinal + " write error rate"));
      ResultCode = kTestRateExceeded;
      FailRow(row);
      return failTo();
    case MediaResult::DriveError: {
      // A tape the drive will not write is no failure: another is asked for.
      const bool writeProtected = EndedWith() == OutcomeCategory::kWriteProtected;
      const bool incompatible = EndedWith() == OutcomeCategory::kIncompatibleMedium;
      Unload();
      if (EndedByTheDrive(row, ordinal + " write")) return kGoOn;
      if (writeProtected || incompatible) {
        Log(std::string(kTraits.WarningPrefix) + ordinal + " write: the tape is " +
            (writeProtected ? "write-protected" : "of a type or format the drive cannot use") +
            "; another tape is asked for");
        const int prompt = writeProtected ? IDS_PROMPT_WRITE_PROTECTED : IDS_PROMPT_INCOMPATIBLE;
        switch (Ask(prompt, MB_OKCANCEL | MB_ICONWARNING)) {
          case Answer::kGoOn:
            return JumpTo(reloadState);
          case Answer::kNobody:
            NeedsOperatorAtRow(row);
            return kGoOn;
          case Answer::kStop:
            break;
        }
        Log(kCancelledLine);
        AbortAtRow(row);
        return kGoOn;
      }
      Log(kLinePrefix + (ordinal + " write SCSI error"));
      LogSense();
      FailRow(row);
      ResultCode = kTestFailed;
      return failTo();
    }
    default:  // stopped (logged by the verdict), or no ready tape any more
      Unload();
      if (written != MediaResult::Aborted) Log(kCancelledLine);
      AbortAtRow(row);
      return kGoOn;
  }
}

TapeTest::StateEnd ReadWriteTest::ReadAtRow(size_t row, Attempt attempt,
                                            std::optional<int32_t> failState) {
  constexpr const char* kPassLines[] = {"Read Write test passed - first tape",
                                        "Read Write test passed - after cleaning",
                                        "Read Write test passed - new tape"};
  // The third read ends the run whatever happens, and leaves the tape to
  // the finishing steps unless its rate was too high.
  const bool last = !failState.has_value();
  const auto failTo = [&]() {
    if (failState.has_value()) return JumpTo(*failState);
    Finish();
    return kGoOn;
  };
  const std::string ordinal = Ordinal(static_cast<uint8_t>(attempt));
  Steps.Rows[row].LabelText = IDS_RW_STEP_READ;
  Steps.Rows[row].StatusText = IDS_STATUS_READING;
  Refresh();
  const MediaResult read = media_.ReadPass(pattern_.has_value() ? &*pattern_ : nullptr);
  LogPass(ordinal + " read");
  switch (read) {
    case MediaResult::Done:
      if (media_.ReadRateWithinLimit()) {
        Log(kPassLines[static_cast<uint8_t>(attempt)]);
        ResultCode = kTestPassed;
        PassRow(row);
        Finish();
        return kGoOn;
      }
      Unload();
      Log(kLinePrefix + ("exceeded " + ordinal + " read error rate"));
      ResultCode = kTestRateExceeded;
      FailRow(row);
      return failTo();
    case MediaResult::DriveError:
      if (!last) Unload();
      if (EndedByTheDrive(row, ordinal + " read")) return kGoOn;
      if (media_.LastMismatch().has_value()) LogMismatch(attempt, *media_.LastMismatch());
      Log(kLinePrefix + (ordinal + " read SCSI error"));
      LogSense();
      FailRow(row);
      ResultCode = kTestFailed;
      return failTo();
    case MediaResult::Aborted:  // the stop is logged by the verdict
      if (!last) Unload();
      Finish();
      ResultCode = kTestAborted;
      Steps.Rows[row].StatusText = IDS_STATUS_ABORTED;
      Steps.MarkFailed(row);
      return kGoOn;
    default:  // the tape ended before the data
      if (!last) Unload();
      Finish();
      ResultCode = kTestNotEnoughData;
      Log(kLinePrefix + (ordinal + " read not enough data"));
      FailRow(row);
      return kGoOn;
  }
}

void ReadWriteTest::LogMismatch(Attempt attempt, const BlockMismatch& mismatch) {
  std::string line = kLinePrefix + Ordinal(static_cast<uint8_t>(attempt)) +
                     " read data mismatch in block " + std::to_string(mismatch.Block);
  if (!mismatch.Returned.has_value()) {
    line += " at byte " + std::to_string(mismatch.Offset);
  } else {
    line += ": the drive returned block " + std::to_string(*mismatch.Returned);
    if (!mismatch.ReturnedThisPass) line += " of an earlier write";
  }
  Log(line);
}

TapeTest::StateEnd ReadWriteTest::NewTapeState() {
  Unload();
  if (!scrolled_) {
    Steps.ScrollUp(0, kLastRow);
    scrolled_ = true;
  }
  Steps.ClearMarks(kLastRow);
  Steps.Rows[kLastRow].LabelText = IDS_RW_STEP_NEW_TAPE;
  return LoadTapeAtRow(kLastRow, kNewTape);
}

}  // namespace veltr
