// The connection test procedure on the emulated drive, with a page that
// records what it was asked to show: the progress accounting, a failing
// buffer command with its log lines, sense bytes and troubleshooting dialog,
// and the Start/Stop button between a confirmed Stop and the end of the run.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/diagnostics/connection.h"
#include "qorscsi/device_holds.h"
#include "tests/app/diagnostics/media_rig.h"
#include "tests/app/diagnostics/recording_page.h"
#include "tests/support/scratch_folder.h"

namespace veltr_test {
namespace {

using veltr::ConnectionTest;

// The connection test on an emulated drive with |sections| (faults), its
// log in a file of its own; |holds| says which process holds which drive.
struct ConnectionRig {
  explicit ConnectionRig(const std::string& sections = "", qorscsi::DeviceHolds* holds = nullptr)
      : drive("loaded = tape", "[cartridge tape]\ntype = blank\n" + sections, {}, holds),
        page(drive.stack.clock) {
    EXPECT_TRUE(log.Started());
  }

  std::vector<std::string> LogLines() const { return log.Lines(); }

  EmulatedDriveRig drive;
  RecordingPage page;
  TestLogFile log{drive.procedure.log, "connection"};
  ConnectionTest test{drive.procedure.services, page};
};

TEST(ConnectionTest, PassCountsFiftyThreeStepsAndShowsTheBarFull) {
  ConnectionRig rig;
  rig.test.OnStartStop();
  EXPECT_EQ(rig.test.ResultCode, veltr::kTestPassed);
  EXPECT_EQ(rig.page.progress.Steps(), 53);
  EXPECT_EQ(rig.page.progress.Upper(), 55);
  EXPECT_EQ(rig.page.progress.Position(), 55);
  for (size_t row = 0; row < 4; ++row)
    EXPECT_TRUE(rig.test.Steps.Rows[row].Passed) << row;
  EXPECT_EQ(rig.LogLines(),
            (std::vector<std::string>{"Starting Connection test", "Connection Test Passed"}));
  EXPECT_TRUE(rig.page.troubleshootingAt.empty());
  EXPECT_EQ(rig.page.closeEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(rig.page.runControls, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.page.navigationRefreshes, 2) << "TestInProgress 1, then 0";
  EXPECT_EQ(rig.drive.run.TestInProgress, veltr::kNothingRunning);
  EXPECT_FALSE(rig.test.Running);
  EXPECT_FALSE(rig.page.busyShown);
  EXPECT_EQ(rig.page.buttonText, veltr::res::IDS_TEST_START_AGAIN);
}

// A run holds its drive from start to end. While another process holds it,
// Start tells the user who does and runs nothing; once it is let go, the run
// starts, and at its end lets the drive go again.
TEST(ConnectionTest, ADriveAnotherProcessHoldsIsNotStartedOn) {
  const ScratchFolder folder("veltr-holds");
  qorscsi::FileDeviceHolds ours(folder.Path().string(), "process 1 (veltr)");
  qorscsi::FileDeviceHolds theirs(folder.Path().string(), "process 4242 (veltr-cli)");
  constexpr char kDrive[] = "sim:0:0:5:0";
  ASSERT_TRUE(theirs.Take(kDrive, nullptr));
  ConnectionRig rig("", &ours);
  rig.test.OnStartStop();
  const std::vector<ShownMessage>& shown = rig.drive.stack.prompts.shown;
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("The drive at 0:5:0 is in use by process 4242 (veltr-cli)"),
            std::string::npos)
      << shown[0].text;
  EXPECT_TRUE(rig.page.closeEnabled.empty()) << "nothing ran";
  EXPECT_TRUE(rig.LogLines().empty());
  EXPECT_EQ(rig.drive.run.TestInProgress, veltr::kNothingRunning);

  theirs.Release(kDrive);
  rig.test.OnStartStop();
  EXPECT_EQ(rig.test.ResultCode, veltr::kTestPassed);
  EXPECT_EQ(shown.size(), 1u);
  std::string holder;
  EXPECT_TRUE(theirs.Take(kDrive, &holder)) << holder;
}

// A buffer command that fails ends its phase, logs its sense bytes and the
// sense in words. A fault on the way to the drive (ABORTED COMMAND, a SCSI
// parity error) sends the user to the cable, the termination and the SCSI
// ID, with the troubleshooting dialog; a HARDWARE ERROR is the drive's own
// and is never blamed on the cable: the verdict says the drive needs service,
// and no dialog of the bus's causes follows.
TEST(ConnectionTest, AFailedBufferCommandEndsThePhaseWithItsSenseAndTheRightAdvice) {
  struct Case {
    const char* command;
    const char* sense;
    size_t failedRow;
    int steps;  // 1 after the INQUIRY, 26 per passed exercise, 1 for the write's self test
    std::vector<std::string> senseLines;
    int detail;
    size_t dialogs;
  };
  const std::vector<std::string> parity = {
      "70 00 0B 00 00 00 00 0A 00 00 00 00 47 00 00 00 ",
      "Sense: ABORTED COMMAND, ASC/ASCQ 47h/00h: SCSI parity error"};
  const std::vector<std::string> hardware = {
      "70 00 04 00 00 00 00 0A 00 00 00 00 44 00 00 00 ",
      "Sense: HARDWARE ERROR, ASC/ASCQ 44h/00h: Internal target failure"};
  const Case cases[] = {
      {"write-buffer", "b/47/00", veltr::kBufferWriteRow, 2, parity,
       veltr::res::IDS_CONNECT_FAILED_DETAIL, 1},
      {"read-buffer", "b/47/00", veltr::kBufferReadRow, 27, parity,
       veltr::res::IDS_CONNECT_FAILED_DETAIL, 1},
      {"write-buffer", "4/44/00", veltr::kBufferWriteRow, 2, hardware,
       veltr::res::IDS_CONNECT_FAILED_HARDWARE, 0},
      {"read-buffer", "4/44/00", veltr::kBufferReadRow, 27, hardware,
       veltr::res::IDS_CONNECT_FAILED_HARDWARE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.sense);
    ConnectionRig rig(std::string("[fault f]\ndevice = 0:0:5:0\ncommand = ") + c.command +
                      "\nsense = " + c.sense + "\n");
    rig.test.OnStartStop();
    EXPECT_EQ(rig.test.ResultCode, veltr::kTestFailed);
    const std::vector<veltr::StepRow>& rows = rig.test.Steps.Rows;
    EXPECT_TRUE(rows[c.failedRow].Failed);
    EXPECT_EQ(rows[c.failedRow].Colour, veltr::kFailedColour);
    if (c.failedRow == veltr::kBufferWriteRow) {
      EXPECT_EQ(rows[veltr::kBufferReadRow].LabelText, 0) << "the read phase was skipped";
    }
    EXPECT_TRUE(rows[veltr::kConnectionVerdictRow].Failed);
    EXPECT_EQ(rows[veltr::kConnectionVerdictRow].LabelText, veltr::res::IDS_CONNECT_FAILED);
    EXPECT_EQ(rows[veltr::kConnectionVerdictRow].StatusText, c.detail);
    EXPECT_EQ(rig.page.progress.Steps(), c.steps);
    EXPECT_EQ(rig.LogLines(), (std::vector<std::string>{
                                  "Starting Connection test",
                                  "Connection test failed - write buffer failed",
                                  "Sense Data (hex):",
                                  c.senseLines[0],
                                  c.senseLines[1],
                                  "",
                              }));
    EXPECT_EQ(rig.page.troubleshootingAt.size(), c.dialogs);
    ASSERT_EQ(rig.drive.procedure.log.SenseEntries().size(), 1u);
    EXPECT_EQ(rig.drive.procedure.log.SenseEntries()[0].Bytes.size(), 18u);
  }
}

TEST(ConnectionTest, TheDialogComesASecondAfterTheVerdict) {
  ConnectionRig rig(
      "[fault f]\ndevice = 0:0:5:0\ncommand = inquiry\ntimes = always\n"
      "sense = b/47/00\n");
  std::optional<uint64_t> verdictAt;
  rig.drive.pump.onPump = [&](int) {
    if (rig.test.Steps.Rows[veltr::kConnectionVerdictRow].Failed && !verdictAt.has_value()) {
      verdictAt = rig.drive.stack.clock.TickCount();
    }
  };
  rig.test.OnStartStop();
  ASSERT_EQ(rig.page.troubleshootingAt.size(), 1u);
  ASSERT_TRUE(verdictAt.has_value());
  EXPECT_EQ(rig.page.troubleshootingAt[0] - *verdictAt, 1000u);
  EXPECT_EQ(rig.LogLines()[1], "Connection test failed - inquiry command");
}

TEST(ConnectionTest, TheButtonDoesNothingBetweenAConfirmedStopAndTheEndOfTheRun) {
  ConnectionRig rig;
  ScriptedPrompts& prompts = rig.drive.stack.prompts;
  prompts.answers = {veltr::IDYES};
  std::vector<bool> runningAtPress;
  rig.drive.pump.onPump = [&](int calls) {
    // Stop during the buffer write (pump 10); presses in the pump after the
    // next buffer command (12) and in the last pump of the run (14).
    if (calls == 10 || calls == 12 || calls == 14) {
      runningAtPress.push_back(rig.test.Running);
      rig.test.OnStartStop();
    }
  };
  rig.test.OnStartStop();
  EXPECT_EQ(runningAtPress, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(prompts.shown.size(), 1u) << "one confirmation, for the Stop";
  EXPECT_EQ(prompts.shown[0].text, "<473>");
  EXPECT_EQ(prompts.shown[0].caption, "<57344>");
  EXPECT_EQ(prompts.shown[0].style & 0x0F, veltr::MB_YESNO);
  EXPECT_EQ(rig.test.ResultCode, veltr::kTestAborted);
  EXPECT_EQ(rig.LogLines(), (std::vector<std::string>{"Starting Connection test",
                                                      "Connection test aborted by user"}));
  EXPECT_TRUE(rig.page.troubleshootingAt.empty());
  EXPECT_FALSE(rig.test.RunUnderWay());

  // Once the run has ended the button starts a new one.
  rig.drive.pump.onPump = nullptr;
  rig.test.OnStartStop();
  EXPECT_EQ(rig.test.ResultCode, veltr::kTestPassed);
}

}  // namespace
}  // namespace veltr_test
