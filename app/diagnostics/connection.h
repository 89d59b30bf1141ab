// The connection test: does the chosen drive answer on the SCSI bus, and does
// data move both ways between host and drive? A self test and an INQUIRY,
// then 25 cycles of WRITE BUFFER filling the drive's buffer and 25 of READ
// BUFFER reading it back. No tape moves. Its page shows four rows (identity,
// buffer write, buffer read, verdict), a progress bar of 55 steps and, after
// a failure that is not the drive's own HARDWARE ERROR, a troubleshooting
// dialog of the bus's causes; the test log gets a start line, failure lines
// with the drive's sense, and a verdict line.
#pragma once

#include <array>

#include "app/diagnostics/procedure.h"
#include "resources/resource_ids.h"

namespace veltr {

// The rows of the connection page.
inline constexpr std::array<StepControls, 4> kConnectionSteps{{
    {res::IDC_CONNECT_ROW0_LABEL, 0, res::IDC_CONNECT_ROW0_PASS, res::IDC_CONNECT_ROW0_FAIL},
    {res::IDC_CONNECT_ROW1_LABEL, 0, res::IDC_CONNECT_ROW1_PASS, res::IDC_CONNECT_ROW1_FAIL},
    {res::IDC_CONNECT_ROW2_LABEL, 0, res::IDC_CONNECT_ROW2_PASS, res::IDC_CONNECT_ROW2_FAIL},
    {res::IDC_CONNECT_VERDICT_LABEL, res::IDC_CONNECT_VERDICT_STATUS, res::IDC_CONNECT_VERDICT_PASS,
     res::IDC_CONNECT_VERDICT_FAIL},
}};
inline constexpr size_t kIdentityRow = 0;
inline constexpr size_t kBufferWriteRow = 1;
inline constexpr size_t kBufferReadRow = 2;
inline constexpr size_t kConnectionVerdictRow = 3;

// The progress bar: one step after the INQUIRY and 26 in each buffer
// exercise make 53; a passed test shows the bar full.
inline constexpr int kConnectionProgressEnd = 55;
// A failed test shows the troubleshooting dialog this long after its verdict.
inline constexpr uint32_t kTroubleshootDelayMilliseconds = 1000;

// The log lines.
inline constexpr char kConnectionStartLine[] = "Starting Connection test";
inline constexpr char kConnectionInquiryFailedLine[] = "Connection test failed - inquiry command";
inline constexpr char kConnectionBufferFailedLine[] =
    "Connection test failed - write buffer failed";
inline constexpr char kConnectionPassedLine[] = "Connection Test Passed";
inline constexpr char kConnectionAbortedLine[] = "Connection test aborted by user";

class ConnectionTest final : public TestProcedure {
 public:
  ConnectionTest(TestServices& services, TestPageDisplay& display);

 protected:
  // Greys the Close entry, shows the run controls, resets the rows, and runs
  // the test; returns when the page is idle again.
  void Start() override;
  // Running and Busy cleared, the button back to "Start Again", the abort
  // line logged, AbortRequested set: the run ends at its next check.
  void Stop() override;

 private:
  // The test itself, from TestInProgress = 1 to the return to idle.
  void RunTest();
  // One buffer exercise at |row| (label |labelText|); its outcome in the row
  // and ResultCode.
  template <typename Exercise>
  void RunExercise(size_t row, int labelText, Exercise exercise);
  // The verdict row, the log line and, after a failure, the troubleshooting
  // dialog.
  void ShowVerdict();
  void ResetSteps();
  void RedrawAndPump();
  // Logs |line| and the sense bytes of the last failure; then the advice,
  // when the system refused a command.
  void LogFailure(std::string_view line);

  // Whether the command that failed the run reported HARDWARE ERROR: the
  // drive's own fault, which the verdict does not put down to the bus.
  bool hardwareError_ = false;
};

}  // namespace veltr
