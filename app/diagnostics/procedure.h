// What the three diagnostic tests share: the program-wide values and services
// they use, the page they report to, and the Start/Stop rule of their one
// button. Each test is a plain C++ procedure; its page draws the procedure's
// state (step table, result, Running and Busy) and passes its button on.
#pragma once

#include <cstdint>
#include <string>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/run_state.h"
#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/diagnostics/pass_meter.h"
#include "app/diagnostics/step_table.h"
#include "app/diagnostics/watchdog.h"
#include "app/drives/raw_access.h"
#include "app/drives/templog.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "platform/clock.h"

namespace veltr {

// Result codes of a test run (ResultCode); the read/write and read check
// tests add their own between these.
inline constexpr int32_t kTestPassed = 0;
inline constexpr int32_t kTestFailed = 1;
inline constexpr int32_t kTestAborted = 6;
// A question nobody could answer ended the run (an unattended run).
inline constexpr int32_t kTestNeedsOperator = 7;

// The program-wide values and services of a test; every reference must
// outlive the procedure that holds it.
struct TestServices {
  ScsiTransport& Transport;  // TransferBuffer, the refusal mark
  TapeCommands& Commands;    // the command set on CurrentDrive
  DriveRecord& CurrentDrive;
  RunState& Run;  // TestInProgress, AbortRequested
  TestLog& Log;
  UserPrompts& Prompts;
  const StringSource& Strings;
  MessagePump& Pump;
  platform::Clock& Clock;
  // Whether every command may reach the drives (the advice before a start
  // and after a refusal).
  const RawAccessFacts& RawAccess;
  // Starts the watchdog of the tape tests; none: they run without one.
  WatchdogService* Watchdogs = nullptr;
  // Follows the tape passes; none in the window.
  PassMeter* Passes = nullptr;
  // The user has already agreed to start without full access (the command
  // line asks once, before it opens the drive): Start does not ask again.
  bool StartAgreed = false;
};

// The test page as its procedure sees it.
class TestPageDisplay {
 public:
  virtual ~TestPageDisplay() = default;
  // Draws the step table and the page's controls at once.
  virtual void RedrawNow() = 0;
  // The hourglass over the page (not over its Start/Stop button) while
  // |busy|, else the arrow.
  virtual void ShowBusy(bool busy) = 0;
  // Sets the Start/Stop button's text to string |stringId|.
  virtual void SetButtonText(int stringId) = 0;
  // Shows the controls that stay hidden until a run starts (|running| true,
  // at Start); at the end of the run (false) hides those that only belong to
  // a running test, such as its "please wait" text, and keeps the others.
  virtual void ShowRunControls(bool running) = 0;
  // Greys (false) or restores (true) the Close entry of the main window.
  virtual void SetCloseEnabled(bool enabled) = 0;
  // Has the main window refresh its navigation (after TestInProgress changed).
  virtual void RefreshNavigation() = 0;
  // Shows the troubleshooting dialog with its default caption until the user
  // closes it.
  virtual void ShowTroubleshooting() = 0;
  // The page's progress bar.
  virtual ProgressSink& Progress() = 0;
  // Shows |text| as the tape counter of the tape just loaded (pages without
  // a tape counter have nothing to show).
  virtual void ShowTapeCounter(const std::string& text) { static_cast<void>(text); }
};

// Whether a test page whose run sets TestInProgress to |ownCode| may become
// the active page: only while nothing runs or its own test does.
[[nodiscard]] constexpr bool TestPageMayActivate(int32_t testInProgress, int32_t ownCode) {
  return testInProgress == kNothingRunning || testInProgress == ownCode;
}

// A test procedure: its step table, its result and the page's Running and
// Busy flags, and the handler of the Start/Stop button.
class TestProcedure {
 public:
  TestProcedure(TestServices& services, TestPageDisplay& display,
                std::span<const StepControls> steps)
      : Steps(steps), services_(services), display_(display) {}
  virtual ~TestProcedure() = default;
  TestProcedure(const TestProcedure&) = delete;
  TestProcedure& operator=(const TestProcedure&) = delete;

  // The Start/Stop command. Idle, it starts a run and returns when the run
  // has ended; where the system would refuse the drive commands, the user
  // is told so first and may decline the start. The run holds its drive
  // (DriveHold); a drive another process holds is not started on, and the
  // user is told who holds it. While a run goes on (the
  // command then comes from a pump of the run) it asks whether to stop and,
  // on Yes, stops the run. Between a confirmed Stop and the end of the
  // stopped run it does nothing, so no run ever starts inside another.
  void OnStartStop();
  // Whether a run is under way (from Start until the procedure has returned).
  [[nodiscard]] bool RunUnderWay() const { return underWay_; }

  StepTable Steps;
  int32_t ResultCode = kTestPassed;
  // What ended a run that did not pass, in words, where the procedure can
  // say more than its verdict (the drive stopped answering, no cleaning
  // cartridge for a drive that needs one, ...); empty otherwise.
  std::string Cause;
  bool Running = false;  // the button acts as Stop
  bool Busy = false;     // the page shows the hourglass

 protected:
  // Runs the whole test, from the Start steps to the return to idle.
  virtual void Start() = 0;
  // The test's own Stop steps, once the user has confirmed.
  virtual void Stop() = 0;

  // Sets Busy and shows it.
  void SetBusy(bool busy);
  // Appends |line| to the test log.
  void Log(std::string_view line) const { services_.Log.AppendLogLine(line); }
  // After a failed step: when the system refused one of the run's commands,
  // tells the user what would let them through.
  void ReportRefusal();

  TestServices& services_;
  TestPageDisplay& display_;

 private:
  // Asks whether to stop the test (Yes/No); true on Yes.
  bool ConfirmStop();

  bool underWay_ = false;
};

}  // namespace veltr
