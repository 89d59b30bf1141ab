// The read check test driven through its flows on the emulated DDS-1 drive
// with the shipped profile (48 MiB read per pass, 51 MB named to the user).
//
// Rows read "label/status/mark" with the string ids: 260 the tape, 262
// cleaning, 264 the tape after cleaning; 512 waiting, 513 loading, 514
// reading, 516 cleaning, 517 passed, 518 failed, 520 aborted. Verdicts: 266 first
// reading, 267 after cleaning, 539 failed, 505 aborted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostics/read_check.h"
#include "tests/app/diagnostics/tape_rig.h"

namespace veltr_test {
namespace {

using namespace veltr::res;
using veltr::IDCANCEL;
using veltr::IDOK;
using veltr::IDRETRY;
using veltr::IDYES;
using veltr::MB_OKCANCEL;
using veltr::MB_RETRYCANCEL;
using veltr::MB_YESNO;

using ReadCheckRig = TapeRig<veltr::ReadCheckTest>;

const std::string kStart = "Starting Read Check test - tape 1";
const std::string kComplete = "Read Check test complete";
const std::string kPassedFirst = "Read Check test passed with tape 1";
const std::string kExceeded = "Read Check test failed - exceeded error rate";
const std::string kInsertCleaning = "Read Check test warning - insert cleaning tape";
const std::string kCleaned = "Read Write test - cleaning completed";
const std::string kNotEnough = "Read Check test warning - not enough data on tape";
const std::string kRetry = "Read Check test retry - new tape with more data";
// More than the 1536 blocks of 32 KiB a pass reads.
const std::string kEnoughData = "2000 x 32768";

const TapeFlow kFlows[] = {
    {"GoodTape",
     "loaded = t\n",
     Recorded("t", kEnoughData),
     {},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, kPassedFirst, kComplete}},
    // Only a tape the drive cannot read asks for another; write protection
    // changes nothing for a read.
    {"WriteProtectedTapeIsReadNormally",
     "loaded = t\n",
     Recorded("t", kEnoughData, "write-protect = yes\n"),
     {},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, kPassedFirst, kComplete}},
    {"AboveTheLimitThenCleaningPasses",
     "head = dirty\nloaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner,
     {},
     {"260/518/F", "262/516/P", "264/517/P"},
     IDS_RCHECK_PASSED_AFTER_CLEANING,
     {kStart, kExceeded, kInsertCleaning, kCleaned, "Read Check test passed - after cleaning",
      "Read Check test passed after cleaning", kComplete}},
    // A worn tape stays above the limit however clean the head.
    {"SecondReadAboveTheLimit",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData, "worn = yes\n") + kCleaner,
     {},
     {"260/518/F", "262/516/P", "264/518/F"},
     IDS_RCHECK_FAILED,
     {kStart, kExceeded, kInsertCleaning, kCleaned, kExceeded, "Read Check test failed",
      kComplete}},
    {"ShortTapeThenOneWithEnoughData",
     "loaded = s\nqueue = t\n",
     Recorded("s", "1000 x 32768") + Recorded("t", kEnoughData),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, IDOK}},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, kNotEnough, kRetry, kPassedFirst, kComplete}},
    {"BlankTapeAndCancel",
     "loaded = b\n",
     Tape("b"),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, IDCANCEL}},
     {"260/520/F", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, kNotEnough, "Read Check test aborted by user", kComplete}},
    // After cleaning the prompt offers Retry.
    {"ShortTapeAfterCleaningAndRetry",
     "head = dirty\nloaded = t\nqueue = cleaner, s, again t\n",
     Recorded("t", kEnoughData) + Recorded("s", "100 x 32768") + kCleaner,
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_RETRYCANCEL, IDRETRY}},
     {"260/518/F", "262/516/P", "264/517/P"},
     IDS_RCHECK_PASSED_AFTER_CLEANING,
     {kStart, kExceeded, kInsertCleaning, kCleaned, kNotEnough, kRetry,
      "Read Check test passed - after cleaning", "Read Check test passed after cleaning",
      kComplete}},
    {"IncompatibleTapeThenAGoodOne",
     "loaded = i\nqueue = t\n",
     Recorded("i", kEnoughData, "incompatible = yes\n") + Recorded("t", kEnoughData),
     {{IDS_PROMPT_INCOMPATIBLE, MB_OKCANCEL, IDOK}},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     Lines({{kStart, "Read Check test failed - SCSI error"},
            SenseLines("70 00 03 00 00 00 00 0A 00 00 00 00 30 00 00 00 ",
                       "MEDIUM ERROR, ASC/ASCQ 30h/00h: Incompatible medium installed"),
            {kPassedFirst, kComplete}})},
    {"DataTapeOfferedForCleaningAndCancel",
     "head = dirty\nloaded = t\nqueue = u\n",
     Recorded("t", kEnoughData) + Recorded("u", kEnoughData),
     {{IDS_PROMPT_NOT_CLEANING, MB_OKCANCEL, IDCANCEL}},
     {"260/518/F", "262/520/F", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, kExceeded, kInsertCleaning, "Read Check test aborted by user", kComplete}},
};

class ReadCheckFlow : public testing::TestWithParam<TapeFlow> {};

TEST_P(ReadCheckFlow, EndsWithItsRowsVerdictAndLog) {
  const TapeFlow& flow = GetParam();
  ReadCheckRig rig(flow.driveKeys, flow.sections);
  rig.RunAndCheck(flow);
}

INSTANTIATE_TEST_SUITE_P(Flows, ReadCheckFlow, testing::ValuesIn(kFlows),
                         [](const auto& row) { return row.param.name; });

TEST(ReadCheckTest, StopDuringTheFirstReadEndsTheRunAborted) {
  ReadCheckRig rig("loaded = t\n", Recorded("t", kEnoughData));
  rig.Expect({{IDS_TEST_CONFIRM_STOP, MB_YESNO, IDYES}});
  bool pressed = false;
  rig.drive.pump.onPump = [&](int) {
    if (pressed || rig.test.Steps.Rows[0].StatusText != IDS_STATUS_READING) return;
    pressed = true;
    rig.test.OnStartStop();
  };
  rig.RunAndCheck(
      {"",
       "",
       "",
       {},
       {"260/520/F", "0/0/-", "0/0/-"},
       IDS_TEST_ABORTED,
       {kStart, "Read Check test aborted by user", "Read Check test failed - user canceled test",
        "Read Check test aborted by user", kComplete}});
  EXPECT_TRUE(pressed);
}

TEST(ReadCheckTest, ItNeverWritesAndShowsTheTapeCounter) {
  ReadCheckRig rig("loaded = t\n", Recorded("t", kEnoughData, "loads = 41\n"));
  rig.test.OnStartStop();
  EXPECT_EQ(rig.Verdict().StatusText, IDS_RCHECK_PASSED_FIRST);
  EXPECT_EQ(rig.drive.Tape().RecordedObjects(), 2000u);
  EXPECT_EQ(rig.drive.Tape().StoredPayloads(), 0u) << "nothing written";
  EXPECT_EQ(rig.page.tapeCounters, (std::vector<std::string>{"", "41"}));
}

TEST(ReadCheckTest, NotEnoughDataNamesTheRequiredAmount) {
  EXPECT_EQ(veltr::FormatNumber("at least %d MB, 100%% sure", 51), "at least 51 MB, 100% sure");
  EXPECT_EQ(veltr::FormatNumber("%d and %d %s", 7), "7 and %d %s") << "one number, no more";
  EXPECT_EQ(veltr::FormatNumber("50%", 1), "50%");
}

}  // namespace
}  // namespace veltr_test
