// A tape test as the command line meets one, for the tests of prompts, --yes,
// pass progress and Ctrl-C during a pass: the drive is found dirty, so the
// run asks for a cleaning cartridge and waits for the cleaning, asks before
// writing, writes a pass, and reads it back; whichever way the run ends, its
// finishing step unloads the tape and logs the end. It asks the questions of
// the tape tests with their own texts and works through MediaOperations, as
// the tape tests do.
#pragma once

#include <array>

#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/procedure.h"
#include "app/diagnostics/watchdog.h"
#include "resources/resource_ids.h"

namespace veltr_test {

namespace res = veltr::res;

inline constexpr std::array<veltr::StepControls, 4> kTapeFlowSteps{};
inline constexpr size_t kTapeFlowVerdictRow = 3;
inline constexpr char kTapeFlowEndLine[] = "Tape flow ended, tape unloaded";

class TapeFlowProcedure final : public veltr::TestProcedure {
 public:
  TapeFlowProcedure(veltr::TestServices& services, veltr::TestPageDisplay& display)
      : TestProcedure(services, display, kTapeFlowSteps), media_(services, watchdog_) {}

 protected:
  void Start() override {
    services_.Run.AbortRequested = 0;
    Running = true;
    const veltr::MediaResult result = RunSteps();
    (void)services_.Commands.UnloadTape();
    Log(kTapeFlowEndLine);
    Running = false;
    ResultCode = result == veltr::MediaResult::Done      ? veltr::kTestPassed
                 : result == veltr::MediaResult::Aborted ? veltr::kTestAborted
                                                         : veltr::kTestFailed;
    veltr::StepRow& verdict = Steps.Rows[kTapeFlowVerdictRow];
    verdict.LabelText = ResultCode == veltr::kTestPassed    ? res::IDS_RW_PASSED_AFTER_CLEANING
                        : ResultCode == veltr::kTestAborted ? res::IDS_TEST_ABORTED
                                                            : res::IDS_RW_FAILED;
    display_.RedrawNow();
  }
  void Stop() override {
    Running = false;
    services_.Run.AbortRequested = 1;
  }

 private:
  bool Asked(int textId, unsigned buttons) {
    const int answer =
        services_.Prompts.ShowMessage(services_.Strings.String(textId),
                                      services_.Strings.String(res::IDS_PROGRAM_TITLE), buttons);
    return answer == veltr::IDOK || answer == veltr::IDRETRY;
  }
  // Shows |row| as the step under way; the result marks it.
  void Step(size_t row, int labelText) {
    Steps.Rows[row].LabelText = labelText;
    display_.RedrawNow();
  }
  veltr::MediaResult Mark(size_t row, veltr::MediaResult result) {
    (result == veltr::MediaResult::Done ? Steps.Rows[row].Passed : Steps.Rows[row].Failed) = true;
    display_.RedrawNow();
    return result;
  }

  veltr::MediaResult RunSteps() {
    using veltr::MediaExpectation;
    using veltr::MediaResult;
    Step(0, res::IDS_RW_STEP_CLEANING);
    (void)services_.Commands.UnloadTape();  // the dirty drive's tape comes out
    MediaResult result = MediaResult::WrongCartridge;
    while (result != MediaResult::Done) {
      if (!Running || !Asked(res::IDS_PROMPT_NO_CLEANING, veltr::MB_OKCANCEL))
        return Mark(0, MediaResult::Aborted);
      result = media_.WaitForMedia(MediaExpectation::ExpectCleaning);
      if (result == MediaResult::Aborted) return Mark(0, result);
    }
    result = media_.WaitForMedia(MediaExpectation::ExpectCleaningGone);
    if (Mark(0, result) != MediaResult::Done) return result;

    Step(1, res::IDS_RW_STEP_NEW_TAPE);
    result = media_.WaitForMedia(MediaExpectation::ExpectReady);
    if (result != MediaResult::Done) return Mark(1, result);
    if (!Asked(res::IDS_PROMPT_BEFORE_WRITE, veltr::MB_OKCANCEL))
      return Mark(1, MediaResult::Aborted);
    result = media_.WritePass();
    if (Mark(1, result) != MediaResult::Done) return result;

    Step(2, res::IDS_RW_STEP_READ);
    result = media_.ReadPass();
    if (result == MediaResult::Done && !media_.ReadRateWithinLimit())
      result = MediaResult::DriveError;
    return Mark(2, result);
  }

  veltr::WatchdogHandle watchdog_;
  veltr::MediaOperations media_;
};

}  // namespace veltr_test
