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

TEST(ConnectionTest, AFailedBufferCommandEndsThePhaseWithItsSenseAndTheDialog) {
  struct Case {
    const char* command;
    size_t failedRow;
    int steps;  // 1 after the INQUIRY, 26 per passed exercise, 1 for the write's self test
  };
  const Case cases[] = {{"write-buffer", veltr::kBufferWriteRow, 2},
                        {"read-buffer", veltr::kBufferReadRow, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ConnectionRig rig(std::string("[fault f]\ndevice = 0:0:5:0\ncommand = ") + c.command +
                      "\nsense = 4/44/00\n");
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
    EXPECT_EQ(rows[veltr::kConnectionVerdictRow].StatusText, veltr::res::IDS_CONNECT_FAILED_DETAIL);
    EXPECT_EQ(rig.page.progress.Steps(), c.steps);
    EXPECT_EQ(rig.LogLines(), (std::vector<std::string>{
                                  "Starting Connection test",
                                  "Connection test failed - write buffer failed",
                                  "Sense Data (hex):",
                                  "70 00 04 00 00 00 00 0A 00 00 00 00 44 00 00 00 ",
                                  "",
                              }));
    ASSERT_EQ(rig.page.troubleshootingAt.size(), 1u);
  }
}

TEST(ConnectionTest, TheDialogComesASecondAfterTheVerdict) {
  ConnectionRig rig(
      "[fault f]\ndevice = 0:0:5:0\ncommand = inquiry\ntimes = always\n"
      "sense = 4/44/00\n");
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
