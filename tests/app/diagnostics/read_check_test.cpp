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

const std::string kTest = "Read Check test";
const std::string kStart = "Starting Read Check test - tape 1";
const std::string kComplete = "Read Check test complete";
const std::string kFailed = "Read Check test failed";
const std::string kPassedFirst = "Read Check test passed with tape 1";
const std::string kPassedAfter = "Read Check test passed - after cleaning";
const std::string kPassedAfterVerdict = "Read Check test passed after cleaning";
const std::string kExceeded = "Read Check test failed - exceeded error rate";
const std::string kInsertCleaning = "Read Check test warning - insert cleaning tape";
const std::string kCleaned = "Read Write test - cleaning completed";
const std::string kNotEnough = "Read Check test warning - not enough data on tape";
const std::string kRetry = "Read Check test retry - new tape with more data";
const std::string kAborted = "Read Check test aborted by user";
// More than the 1536 blocks of 32 KiB a pass reads.
const std::string kEnoughData = "2000 x 32768";
// A MEDIUM ERROR, unrecovered read error, of the first READ (64 KiB).
const std::string kFirstReadErrorSense = "F0 00 03 00 01 00 00 0A 00 00 00 00 11 00 00 00 ";
const std::string kFirstReadErrorWords =
    "MEDIUM ERROR, ASC/ASCQ 11h/00h: Unrecovered read error; information 10000h";
// A connection lost during the read, as the log names it.
const std::string kConnectionLost =
    "the drive stopped answering; READ(6): no status from the drive: the connection to the "
    "drive was lost (request status 43h)";
// The notice of a run the drive ended without a verdict on heads or tape.
const FlowPrompt kEndedByTheDrive{IDS_TEST_ENDED_BY_DRIVE, veltr::MB_OK, IDOK};

// The log lines of a whole read pass, first or after cleaning.
std::string Read(const char* rate = kCleanRate) {
  return PassLine(kTest, "read", kPassBytes, rate);
}
std::string ReadAfter(const char* rate = kCleanRate) {
  return PassLine(kTest, "read after cleaning", kPassBytes, rate);
}
// A READ fault from the 101st READ on (the first two are the first reading's).
std::string ReadFault(const std::string& what) {
  return "[fault f]\ndevice = 0:0:5:0\ncommand = read\nafter = 100\n" + what;
}
// What the log says of a READ the drive ended, and the sense lines after it.
std::vector<std::string> EndedRead(const std::string& why, const std::string& sense,
                                   const std::string& words) {
  return Lines(
      {{kStart, PassLine(kTest, "read", 100 * 32768), "Read Check test failed - read: " + why},
       sense.empty() ? std::vector<std::string>{} : SenseLines(sense, words),
       {kFailed, kComplete}});
}
// What the drive said of a READ, in words.
const std::string kHardwareError = "HARDWARE ERROR, ASC/ASCQ 44h/00h: Internal target failure";
const std::string kUnitAttention =
    "UNIT ATTENTION, ASC/ASCQ 29h/00h: Power on, reset, or bus device reset occurred";
const std::string kAbortedCommand = "ABORTED COMMAND, ASC/ASCQ 47h/00h: SCSI parity error";

const TapeFlow kFlows[] = {
    {"GoodTape",
     "loaded = t\n",
     Recorded("t", kEnoughData),
     {},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, Read(), kPassedFirst, kComplete}},
    // Only a tape the drive cannot read asks for another; write protection
    // changes nothing for a read.
    {"WriteProtectedTapeIsReadNormally",
     "loaded = t\n",
     Recorded("t", kEnoughData, "write-protect = yes\n"),
     {},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, Read(), kPassedFirst, kComplete}},
    {"AboveTheLimitThenCleaningPasses",
     "head = dirty\nloaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner,
     {},
     {"260/518/F", "262/516/P", "264/517/P"},
     IDS_RCHECK_PASSED_AFTER_CLEANING,
     {kStart, Read(kDirtyRate), kExceeded, kInsertCleaning, kCleaned, ReadAfter(), kPassedAfter,
      kPassedAfterVerdict, kComplete}},
    // A worn tape stays above the limit however clean the head.
    {"SecondReadAboveTheLimit",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData, "worn = yes\n") + kCleaner,
     {},
     {"260/518/F", "262/516/P", "264/518/F"},
     IDS_RCHECK_FAILED,
     {kStart, Read(kWornRate), kExceeded, kInsertCleaning, kCleaned, ReadAfter(kWornRate),
      kExceeded, kFailed, kComplete}},
    // The first block cannot be read: that READ is judged as every other,
    // and the tape is read again after cleaning; no pass on half the data.
    {"FirstBlockUnreadable",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData, "bad-block = 0\n") + kCleaner,
     {},
     {"260/518/F", "262/516/P", "264/518/F"},
     IDS_RCHECK_FAILED,
     Lines({{kStart, "Read Check test failed - SCSI error"},
            SenseLines(kFirstReadErrorSense, kFirstReadErrorWords),
            {kInsertCleaning, kCleaned, "Read Check test failed - SCSI error"},
            SenseLines(kFirstReadErrorSense, kFirstReadErrorWords),
            {kFailed, kComplete}})},
    // The pass needs the planned amount, not the planned count of blocks:
    // after a first block of 32 KiB, 16 KiB blocks that hold less than
    // 48 MiB are not enough.
    {"ShorterBlocksAfterTheFirstHoldTooLittle",
     "loaded = s\n",
     Recorded("s", "32768, 3000 x 16384"),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, IDCANCEL}},
     {"260/520/F", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, PassLine(kTest, "read", 32768 + 3000 * 16384), kNotEnough, kAborted, kComplete}},
    {"ShortTapeThenOneWithEnoughData",
     "loaded = s\nqueue = t\n",
     Recorded("s", "1000 x 32768") + Recorded("t", kEnoughData),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, IDOK}},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart, PassLine(kTest, "read", 1000 * 32768), kNotEnough, kRetry, Read(), kPassedFirst,
      kComplete}},
    // Blocks longer than the test can read are not "not enough data".
    {"FirstBlockLongerThanTheTestReads",
     "loaded = l\nqueue = t\n",
     Recorded("l", "100000, 2000 x 32768") + Recorded("t", kEnoughData),
     {{IDS_PROMPT_BLOCKS_TOO_LONG, MB_OKCANCEL, IDOK, "<5203 100000 bytes>"}},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart,
      "Read Check test warning - the first block holds 100000 bytes, more than the test can read "
      "(65536)",
      "Read Check test retry - new tape", Read(), kPassedFirst, kComplete}},
    {"BlankTapeAndCancel",
     "loaded = b\n",
     Tape("b"),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, IDCANCEL}},
     {"260/520/F", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, kNotEnough, kAborted, kComplete}},
    // Nobody to answer (an unattended run): the run needs an operator.
    {"BlankTapeAndNobodyToAnswer",
     "loaded = b\n",
     Tape("b"),
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_OKCANCEL, veltr::kNobodyAnswered}},
     {"260/520/F", "0/0/-", "0/0/-"},
     IDS_TEST_NEEDS_OPERATOR,
     {kStart, kNotEnough, "Read Check test stopped - needs an operator", kComplete},
     veltr::kTestNeedsOperator,
     "needs an operator"},
    // After cleaning the prompt offers Retry.
    {"ShortTapeAfterCleaningAndRetry",
     "head = dirty\nloaded = t\nqueue = cleaner, s, again t\n",
     Recorded("t", kEnoughData) + Recorded("s", "100 x 32768") + kCleaner,
     {{IDS_PROMPT_NOT_ENOUGH_DATA, MB_RETRYCANCEL, IDRETRY}},
     {"260/518/F", "262/516/P", "264/517/P"},
     IDS_RCHECK_PASSED_AFTER_CLEANING,
     {kStart, Read(kDirtyRate), kExceeded, kInsertCleaning, kCleaned,
      PassLine(kTest, "read after cleaning", 100 * 32768), kNotEnough, kRetry, ReadAfter(),
      kPassedAfter, kPassedAfterVerdict, kComplete}},
    {"IncompatibleTapeThenAGoodOne",
     "loaded = i\nqueue = t\n",
     Recorded("i", kEnoughData, "incompatible = yes\n") + Recorded("t", kEnoughData),
     {{IDS_PROMPT_INCOMPATIBLE, MB_OKCANCEL, IDOK}},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart,
      "Read Check test warning - the tape is of a type or format the drive cannot use; another "
      "tape is asked for",
      Read(), kPassedFirst, kComplete}},
    {"DataTapeOfferedForCleaningAndCancel",
     "head = dirty\nloaded = t\nqueue = u\n",
     Recorded("t", kEnoughData) + Recorded("u", kEnoughData),
     {{IDS_PROMPT_NOT_CLEANING, MB_OKCANCEL, IDCANCEL}},
     {"260/518/F", "262/520/F", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, Read(kDirtyRate), kExceeded, kInsertCleaning, kAborted, kComplete}},
    // A cleaning cartridge where the tape is awaited runs its course; the
    // tape is then taken without a question.
    {"CleaningCartridgeWhereTheTapeIsAwaitedIsWaitedOut",
     "loaded = cleaner\nqueue = t\n",
     kCleaner + Recorded("t", kEnoughData),
     {},
     {"260/517/P", "0/0/-", "0/0/-"},
     IDS_RCHECK_PASSED_FIRST,
     {kStart,
      "Read Check test - a cleaning cartridge was in the drive; the test waited until the drive "
      "ejected it",
      Read(), kPassedFirst, kComplete}},
    // A used-up cleaning cartridge is no cleaning: a new one is asked for.
    {"SpentCleaningCartridgeAndANewOne",
     "head = dirty\nloaded = t\nqueue = spent, cleaner, again t\n",
     Recorded("t", kEnoughData) + "[cartridge spent]\ntype = cleaning\nuses = 0\n" + kCleaner,
     {{IDS_PROMPT_CLEANING_SPENT, MB_OKCANCEL, IDOK}},
     {"260/518/F", "262/516/P", "264/517/P"},
     IDS_RCHECK_PASSED_AFTER_CLEANING,
     {kStart, Read(kDirtyRate), kExceeded, kInsertCleaning,
      "Read Check test warning - the cleaning cartridge did not clean the drive (TEST UNIT READY: "
      "CHECK CONDITION: MEDIUM ERROR, ASC/ASCQ 30h/13h: Cleaning volume expired)",
      kInsertCleaning, kCleaned, ReadAfter(), kPassedAfter, kPassedAfterVerdict, kComplete}},
    // A drive that needs cleaning with nobody to bring a cartridge fails
    // for it.
    {"NeedsCleaningAndNoCleaningCartridge",
     "head = dirty\nloaded = t\n",
     Recorded("t", kEnoughData),
     {{IDS_PROMPT_NO_CLEANING, MB_OKCANCEL, veltr::kNobodyAnswered}},
     {"260/518/F", "262/518/F", "0/0/-"},
     IDS_RCHECK_FAILED,
     {kStart, Read(kDirtyRate), kExceeded, kInsertCleaning,
      "Read Check test failed - needs cleaning, no cleaning cartridge", kFailed, kComplete},
     veltr::kTestFailed,
     "needs cleaning, no cleaning cartridge"},
    // What the drive says during a read is named for what it is: no "not
    // enough data", no cleaning.
    {"HardwareErrorDuringTheRead",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner + ReadFault("sense = 4/44/00\n"),
     {kEndedByTheDrive},
     {"260/518/F", "0/0/-", "0/0/-"},
     IDS_RCHECK_FAILED,
     EndedRead("the drive reported a hardware error; READ(6): CHECK CONDITION: " + kHardwareError,
               "70 00 04 00 00 00 00 0A 00 00 00 00 44 00 00 00 ", kHardwareError),
     veltr::kTestFailed,
     "the drive reported a hardware error; READ(6): CHECK CONDITION: " + kHardwareError},
    {"UnitAttentionDuringTheRead",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner + ReadFault("sense = 6/29/00\n"),
     {kEndedByTheDrive},
     {"260/518/F", "0/0/-", "0/0/-"},
     IDS_RCHECK_FAILED,
     EndedRead(
         "the drive was reset or its tape changed; READ(6): CHECK CONDITION: " + kUnitAttention,
         "70 00 06 00 00 00 00 0A 00 00 00 00 29 00 00 00 ", kUnitAttention),
     veltr::kTestFailed,
     "the drive was reset or its tape changed; READ(6): CHECK CONDITION: " + kUnitAttention},
    {"AbortedCommandDuringTheRead",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner + ReadFault("sense = B/47/00\n"),
     {kEndedByTheDrive},
     {"260/518/F", "0/0/-", "0/0/-"},
     IDS_RCHECK_FAILED,
     EndedRead("the drive gave the command up; READ(6): CHECK CONDITION: " + kAbortedCommand,
               "70 00 0B 00 00 00 00 0A 00 00 00 00 47 00 00 00 ", kAbortedCommand),
     veltr::kTestFailed,
     "the drive gave the command up; READ(6): CHECK CONDITION: " + kAbortedCommand},
    // A connection that drops mid-pass is no dirty head.
    {"ConnectionLostDuringTheRead",
     "loaded = t\nqueue = cleaner, again t\n",
     Recorded("t", kEnoughData) + kCleaner + ReadFault("host = connection-lost\n"),
     {kEndedByTheDrive},
     {"260/518/F", "0/0/-", "0/0/-"},
     IDS_RCHECK_FAILED,
     EndedRead(kConnectionLost, "", ""),
     veltr::kTestFailed,
     kConnectionLost},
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
  rig.RunAndCheck({"",
                   "",
                   "",
                   {},
                   {"260/520/F", "0/0/-", "0/0/-"},
                   IDS_TEST_ABORTED,
                   {kStart, kAborted, kComplete}});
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
