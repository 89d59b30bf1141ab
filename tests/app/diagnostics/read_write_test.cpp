// The read/write test driven through its flows on the emulated DDS-1 drive
// with the shipped profile: which rows, verdict and log lines each ends with,
// which prompts it shows; a Stop during a read; a drive that changes a block
// without a word; and the pattern that finds it.
//
// Rows read "label/status/mark" with the string ids: 277 first tape, 279
// read, 281 cleaning, 264 same tape after cleaning, 283 new tape; 512
// waiting, 513 loading, 514 reading, 516 cleaning, 517 passed, 518 failed,
// 520 aborted. Verdicts: 438 first tape, 437 after cleaning, 439 new tape,
// 287 failed, 505 aborted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/diagnostics/block_pattern.h"
#include "app/diagnostics/read_write.h"
#include "tests/app/diagnostics/tape_rig.h"
#include "tests/support/unprivileged_filter.h"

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

using ReadWriteRig = TapeRig<veltr::ReadWriteTest>;

const FlowPrompt kWriteOk{IDS_PROMPT_BEFORE_WRITE, MB_OKCANCEL, IDOK};
// The notice of a run the drive ended without a verdict on heads or tape.
const FlowPrompt kEndedByTheDrive{IDS_TEST_ENDED_BY_DRIVE, veltr::MB_OK, IDOK};
const std::string kTest = "Read Write test";
const std::string kStart = "Starting Read Write Test";
const std::string kComplete = "Read Write test complete";
const std::string kFailed = "Read Write test failed";
const std::string kFirstTapeLoaded = "loaded = a\n";
const std::vector<std::string> kEmpty = {"0/0/-", "0/0/-", "0/0/-"};
// A MEDIUM ERROR, unrecovered read error, of a 32 KiB READ.
const std::string kReadErrorSense = "F0 00 03 00 00 80 00 0A 00 00 00 00 11 00 00 00 ";
const std::string kReadErrorWords =
    "MEDIUM ERROR, ASC/ASCQ 11h/00h: Unrecovered read error; information 8000h";
// ILLEGAL REQUEST, invalid field in CDB, as a fault gives it.
const std::string kIllegalRequestSense = "70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 00 ";
const std::string kIllegalRequestWords = "ILLEGAL REQUEST, ASC/ASCQ 24h/00h: Invalid field in cdb";
// The cause of a run the error counters' |command| ended.
std::string CountersNotRead(const std::string& command) {
  return "the error counters could not be read; " + command +
         ": CHECK CONDITION: " + kIllegalRequestWords;
}
// A connection lost during the first write, as the log names it.
const std::string kConnectionLost =
    "first write: the drive stopped answering; WRITE(6): no status from the drive: the "
    "connection to the drive was lost (request status 43h)";

// The log lines of whole passes of the attempt |ordinal| ("first", ...).
std::string Write(const std::string& ordinal, const char* rate = kCleanRate) {
  return PassLine(kTest, ordinal + " write", kPassBytes, rate);
}
std::string Read(const std::string& ordinal, const char* rate = kCleanRate) {
  return PassLine(kTest, ordinal + " read", kPassBytes, rate);
}
// A cleaning cartridge with no cleaning left, and one the drive cannot clean
// with.
const std::string kSpentCleaner = "[cartridge spent]\ntype = cleaning\nuses = 0\n";
const std::string kInvalidCleaner = "[cartridge foreign]\ntype = cleaning\nincompatible = yes\n";
// A fault that hits the first command of |command| after |after| of them.
std::string FaultAfter(const std::string& command, int after, const std::string& what) {
  return "[fault f]\ndevice = 0:0:5:0\ncommand = " + command +
         "\nafter = " + std::to_string(after) + "\n" + what;
}

const TapeFlow kFlows[] = {
    {"HealthyDriveAndTape",
     kFirstTapeLoaded,
     Tape("a"),
     {kWriteOk},
     {"277/517/P", "279/517/P", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_PASSED_FIRST_TAPE,
     {kStart, Write("first"), Read("first"), "Read Write test passed - first tape", kComplete}},
    {"FirstReadAboveTheLimitThenCleaningPasses",
     "loaded = a\nqueue = cleaner, again a\n",
     Tape("a") + kCleaner + kHeadDirtiedByTheFirstRead,
     {kWriteOk, kWriteOk},
     {"277/517/P", "279/518/F", "281/516/P", "264/517/P", "279/517/P"},
     IDS_RW_PASSED_AFTER_CLEANING,
     {kStart, Write("first"), Read("first", kDirtyRate),
      "Read Write test failed - exceeded first read error rate",
      "Read Write test - cleaning completed", Write("second"), Read("second"),
      "Read Write test passed - after cleaning", kComplete}},
    // With the shipped limit a dirty head fails the first write, and the
    // same tape passes once the head is clean.
    {"DirtyHeadFailsTheFirstWriteCleanedItPasses",
     "head = dirty\nloaded = a\nqueue = cleaner, again a\n",
     Tape("a") + kCleaner,
     {kWriteOk, kWriteOk},
     {"277/518/F", "0/0/-", "281/516/P", "264/517/P", "279/517/P"},
     IDS_RW_PASSED_AFTER_CLEANING,
     {kStart, Write("first", kDirtyRate),
      "Read Write test failed - exceeded first write error rate",
      "Read Write test - cleaning completed", Write("second"), Read("second"),
      "Read Write test passed - after cleaning", kComplete}},
    // A cleaning cartridge with no cleaning left is no cleaning: the drive
    // is not failed for it, a new cartridge is asked for and cleans.
    {"SpentCleaningCartridgeIsNoCleaning",
     "head = dirty\nloaded = a\nqueue = spent, cleaner, again a\n",
     Tape("a") + kSpentCleaner + kCleaner,
     {kWriteOk, {IDS_PROMPT_CLEANING_SPENT, MB_OKCANCEL, IDOK}, kWriteOk},
     {"277/518/F", "0/0/-", "281/516/P", "264/517/P", "279/517/P"},
     IDS_RW_PASSED_AFTER_CLEANING,
     {kStart, Write("first", kDirtyRate),
      "Read Write test failed - exceeded first write error rate",
      "Read Write test warning - the cleaning cartridge did not clean the drive (TEST UNIT READY: "
      "CHECK CONDITION: MEDIUM ERROR, ASC/ASCQ 30h/13h: Cleaning volume expired)",
      "Read Write test - cleaning completed", Write("second"), Read("second"),
      "Read Write test passed - after cleaning", kComplete}},
    // The drive's TapeAlert flags tell of a cleaning cartridge it cannot
    // clean with.
    {"InvalidCleaningCartridgeIsNoCleaning",
     "head = dirty\nloaded = a\nqueue = foreign, cleaner, again a\n",
     Tape("a") + kInvalidCleaner + kCleaner,
     {kWriteOk, {IDS_PROMPT_CLEANING_SPENT, MB_OKCANCEL, IDOK}, kWriteOk},
     {"277/518/F", "0/0/-", "281/516/P", "264/517/P", "279/517/P"},
     IDS_RW_PASSED_AFTER_CLEANING,
     {kStart, Write("first", kDirtyRate),
      "Read Write test failed - exceeded first write error rate",
      "Read Write test warning - the cleaning cartridge did not clean the drive (TapeAlert 17h, "
      "invalid cleaning tape)",
      "Read Write test - cleaning completed", Write("second"), Read("second"),
      "Read Write test passed - after cleaning", kComplete}},
    // A connection that drops during the first write is no dirty head: the
    // run ends failed with the error named, before any cleaning.
    {"ConnectionLostDuringTheWriteIsNoDirtyHead",
     "loaded = a\nqueue = cleaner, again a\n",
     Tape("a") + kCleaner + FaultAfter("write", 1000, "host = connection-lost\n"),
     {kWriteOk, kEndedByTheDrive},
     {"277/518/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_FAILED,
     {kStart, PassLine(kTest, "first write", 1000 * 32768),
      "Read Write test failed - " + kConnectionLost, kFailed, kComplete},
     veltr::kTestFailed,
     kConnectionLost.substr(std::string("first write: ").size())},
    // A failed LOG SENSE or MODE SENSE after a pass is logged as what it
    // was, and no cleaning follows. (The first LOG SENSE reads the tape
    // counter, the first MODE SENSE the compression setting.)
    {"ErrorCountersNotReadAfterTheWrite",
     kFirstTapeLoaded,
     Tape("a") + FaultAfter("log-sense", 1, "sense = 5/24/00\n"),
     {kWriteOk, kEndedByTheDrive},
     {"277/518/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_FAILED,
     Lines({{kStart, PassLine(kTest, "first write", kPassBytes),
             "Read Write test failed - first write: " + CountersNotRead("LOG SENSE")},
            SenseLines(kIllegalRequestSense, kIllegalRequestWords),
            {kFailed, kComplete}}),
     veltr::kTestFailed,
     CountersNotRead("LOG SENSE")},
    {"ModeDataNotReadAfterTheWrite",
     kFirstTapeLoaded,
     Tape("a") + FaultAfter("mode-sense", 1, "sense = 5/24/00\n"),
     {kWriteOk, kEndedByTheDrive},
     {"277/518/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_FAILED,
     Lines({{kStart, PassLine(kTest, "first write", kPassBytes),
             "Read Write test failed - first write: " + CountersNotRead("MODE SENSE(6)")},
            SenseLines(kIllegalRequestSense, kIllegalRequestWords),
            {kFailed, kComplete}}),
     veltr::kTestFailed,
     CountersNotRead("MODE SENSE(6)")},
    // A damaged tape fails both reads; the table scrolls before the new tape
    // and again before its read.
    {"SecondReadFailsANewTapePasses",
     "loaded = a\nqueue = cleaner, again a, b\n",
     Tape("a", "bad-block = 100\n") + Tape("b") + kCleaner,
     {kWriteOk, kWriteOk, kWriteOk},
     {"281/516/P", "264/517/P", "279/518/F", "283/517/P", "279/517/P"},
     IDS_RW_PASSED_NEW_TAPE,
     Lines({{kStart, Write("first"), PassLine(kTest, "first read", 100 * 32768),
             "Read Write test failed - first read SCSI error"},
            SenseLines(kReadErrorSense, kReadErrorWords),
            {"Read Write test - cleaning completed", Write("second"),
             PassLine(kTest, "second read", 100 * 32768),
             "Read Write test failed - second read SCSI error"},
            SenseLines(kReadErrorSense, kReadErrorWords),
            {Write("third"), Read("third"), "Read Write test passed - new tape", kComplete}})},
    {"SecondReadFailsANewTapeFailsToo",
     "loaded = a\nqueue = cleaner, again a, b\n",
     Tape("a", "bad-block = 100\n") + Tape("b", "bad-block = 700\n") + kCleaner,
     {kWriteOk, kWriteOk, kWriteOk},
     {"281/516/P", "264/517/P", "279/518/F", "283/517/P", "279/518/F"},
     IDS_RW_FAILED,
     Lines({{kStart, Write("first"), PassLine(kTest, "first read", 100 * 32768),
             "Read Write test failed - first read SCSI error"},
            SenseLines(kReadErrorSense, kReadErrorWords),
            {"Read Write test - cleaning completed", Write("second"),
             PassLine(kTest, "second read", 100 * 32768),
             "Read Write test failed - second read SCSI error"},
            SenseLines(kReadErrorSense, kReadErrorWords),
            {Write("third"), PassLine(kTest, "third read", 700 * 32768),
             "Read Write test failed - third read SCSI error"},
            SenseLines(kReadErrorSense, kReadErrorWords),
            {kFailed, kComplete}})},
    // A write-protected tape is no failure: another tape is loaded, and the
    // log says so once.
    {"WriteProtectedTapeAtTheFirstWrite",
     "loaded = p\nqueue = a\n",
     Tape("p", "write-protect = yes\n") + Tape("a"),
     {kWriteOk, {IDS_PROMPT_WRITE_PROTECTED, MB_OKCANCEL, IDOK}, kWriteOk},
     {"277/517/P", "279/517/P", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_PASSED_FIRST_TAPE,
     {kStart,
      "Read Write test warning - first write: the tape is write-protected; another tape is asked "
      "for",
      Write("first"), Read("first"), "Read Write test passed - first tape", kComplete}},
    {"IncompatibleTapeAndCancel",
     "loaded = i\n",
     Tape("i", "incompatible = yes\n"),
     {kWriteOk, {IDS_PROMPT_INCOMPATIBLE, MB_OKCANCEL, IDCANCEL}},
     {"277/520/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart,
      "Read Write test warning - first write: the tape is of a type or format the drive cannot "
      "use; another tape is asked for",
      "Read Write test failed - user canceled test", "Read Write test aborted by user", kComplete}},
    // A data tape where the cleaning cartridge belongs is ejected and the
    // cartridge asked for again.
    {"DataTapeOfferedForCleaning",
     "loaded = a\nqueue = b, cleaner, again a\n",
     Tape("a") + Tape("b") + kCleaner + kHeadDirtiedByTheFirstRead,
     {kWriteOk, {IDS_PROMPT_NOT_CLEANING, MB_OKCANCEL, IDOK}, kWriteOk},
     {"277/517/P", "279/518/F", "281/516/P", "264/517/P", "279/517/P"},
     IDS_RW_PASSED_AFTER_CLEANING,
     {kStart, Write("first"), Read("first", kDirtyRate),
      "Read Write test failed - exceeded first read error rate",
      "Read Write test - cleaning completed", Write("second"), Read("second"),
      "Read Write test passed - after cleaning", kComplete}},
    // A cleaning that outlasts the minute's wait: Retry ejects the cartridge
    // and asks for it again; Cancel the second time ends the run.
    {"CleaningStillReported",
     "clean-time = 90\nloaded = a\nqueue = cleaner, again cleaner\n",
     Tape("a") + kCleaner + kHeadDirtiedByTheFirstRead,
     {kWriteOk,
      {IDS_PROMPT_NOT_CLEANING, MB_RETRYCANCEL, IDRETRY},
      {IDS_PROMPT_NOT_CLEANING, MB_RETRYCANCEL, IDCANCEL}},
     {"277/517/P", "279/518/F", "281/520/F", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, Write("first"), Read("first", kDirtyRate),
      "Read Write test failed - exceeded first read error rate", "Read Write test aborted by user",
      kComplete}},
    {"NoCleaningCartridgeAndCancel",
     "loaded = a\n",
     Tape("a") + kHeadDirtiedByTheFirstRead,
     {kWriteOk, {IDS_PROMPT_NO_CLEANING, MB_OKCANCEL, IDCANCEL}},
     {"277/517/P", "279/518/F", "281/512/-", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, Write("first"), Read("first", kDirtyRate),
      "Read Write test failed - exceeded first read error rate", "Read Write test aborted by user",
      kComplete}},
    // Nobody there to bring a cleaning cartridge (an unattended run): the
    // drive needs cleaning and the run fails for it, not as cancelled.
    {"NoCleaningCartridgeAndNobodyToBringOne",
     "loaded = a\n",
     Tape("a") + kHeadDirtiedByTheFirstRead,
     {kWriteOk, {IDS_PROMPT_NO_CLEANING, MB_OKCANCEL, veltr::kNobodyAnswered}},
     {"277/517/P", "279/518/F", "281/518/F", "0/0/-", "0/0/-"},
     IDS_RW_FAILED,
     {kStart, Write("first"), Read("first", kDirtyRate),
      "Read Write test failed - exceeded first read error rate",
      "Read Write test failed - needs cleaning, no cleaning cartridge", kFailed, kComplete},
     veltr::kTestFailed,
     "needs cleaning, no cleaning cartridge"},
    // Cancel before a write ejects the tape and asks for one again.
    {"CancelBeforeTheWriteAsksForATapeAgain",
     "loaded = a\nqueue = b\n",
     Tape("a") + Tape("b"),
     {{IDS_PROMPT_BEFORE_WRITE, MB_OKCANCEL, IDCANCEL}, kWriteOk},
     {"277/517/P", "279/517/P", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_PASSED_FIRST_TAPE,
     {kStart, Write("first"), Read("first"), "Read Write test passed - first tape", kComplete}},
    // A question nobody can answer ends the run as needing an operator.
    {"NobodyToAnswerBeforeTheWrite",
     kFirstTapeLoaded,
     Tape("a"),
     {{IDS_PROMPT_BEFORE_WRITE, MB_OKCANCEL, veltr::kNobodyAnswered}},
     {"277/520/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_TEST_NEEDS_OPERATOR,
     {kStart, "Read Write test stopped - needs an operator", kComplete},
     veltr::kTestNeedsOperator,
     "needs an operator"},
    {"NoTapeAndCancel",
     "",
     "",
     {{IDS_PROMPT_NOT_READY, MB_OKCANCEL, IDCANCEL}},
     {"277/520/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_TEST_ABORTED,
     {kStart, "Read Write test aborted by user", kComplete}},
    // A failed self test: the tape is still waited for once (the row keeps
    // its fail mark), then the run ends failed.
    {"SelfTestFails",
     "loaded = a\n",
     Tape("a") + "[fault st]\ndevice = 0:0:5:0\nself-test = fail\ntimes = always\n",
     {},
     {"277/513/F", "0/0/-", "0/0/-", "0/0/-", "0/0/-"},
     IDS_RW_FAILED,
     {kStart, "Read Write Test FAILED SCSI Self Test", kFailed, kComplete}},
};

class ReadWriteFlow : public testing::TestWithParam<TapeFlow> {};

TEST_P(ReadWriteFlow, EndsWithItsRowsVerdictAndLog) {
  const TapeFlow& flow = GetParam();
  ReadWriteRig rig(flow.driveKeys, flow.sections);
  rig.RunAndCheck(flow);
}

INSTANTIATE_TEST_SUITE_P(Flows, ReadWriteFlow, testing::ValuesIn(kFlows),
                         [](const auto& row) { return row.param.name; });

TEST(ReadWriteTest, EachTapeLoadedShowsItsCounterAndThePassedRowsTheirColours) {
  ReadWriteRig rig("loaded = a\nqueue = cleaner, again a\n",
                   Tape("a", "loads = 6\n") + kCleaner + kHeadDirtiedByTheFirstRead);
  rig.Expect({kWriteOk, kWriteOk});
  rig.test.OnStartStop();
  // Cleared at Start; the loaded tape as the scenario has it, then the same
  // tape once more.
  EXPECT_EQ(rig.page.tapeCounters, (std::vector<std::string>{"", "6", "7"}));
  EXPECT_EQ(rig.test.TapeCounterText, "7");
  EXPECT_EQ(rig.Verdict().Colour, veltr::kVerdictPassedColour);
  EXPECT_EQ(rig.drive.drive.MediumGeneration, 1);
}

TEST(ReadWriteTest, StopDuringTheFirstReadEndsTheRunAbortedAndLaterPressesAreIgnored) {
  ReadWriteRig rig(kFirstTapeLoaded, Tape("a"));
  rig.Expect({kWriteOk, {IDS_TEST_CONFIRM_STOP, MB_YESNO, IDYES}});
  int pressed = 0;
  rig.drive.pump.onPump = [&](int) {
    // Stop once the read has begun, then press again at the next pump (that
    // of the finishing steps).
    const bool reading = rig.test.Steps.Rows[1].StatusText == IDS_STATUS_READING;
    if ((pressed == 0 && !reading) || pressed >= 2) return;
    ++pressed;
    rig.test.OnStartStop();
  };
  rig.RunAndCheck({"",
                   "",
                   "",
                   {},
                   {"277/517/P", "279/520/F", "0/0/-", "0/0/-", "0/0/-"},
                   IDS_TEST_ABORTED,
                   {kStart, Write("first"), "Read Write test aborted by user", kComplete}});
  EXPECT_EQ(pressed, 2) << "a press after the Stop, which neither asks nor starts a run";
  EXPECT_EQ(rig.test.ResultCode, veltr::kTestAborted);
}

// A drive or bus that changes data without reporting an error: every read of
// the block fails, the log names it each time, and the drive fails.
TEST(ReadWriteTest, ABlockChangedOnItsWayFailsEveryReadAndIsNamed) {
  ReadWriteRig rig("corrupt-block = 700\nloaded = a\nqueue = cleaner, again a, b\n",
                   Tape("a") + Tape("b") + kCleaner);
  const std::string at = " read data mismatch in block 700 at byte 16384";
  rig.RunAndCheck(
      {"",
       "",
       "",
       {kWriteOk, kWriteOk, kWriteOk},
       {"281/516/P", "264/517/P", "279/518/F", "283/517/P", "279/518/F"},
       IDS_RW_FAILED,
       Lines({{kStart, Write("first"), PassLine(kTest, "first read", 700 * 32768),
               "Read Write test failed - first" + at,
               "Read Write test failed - first read SCSI error"},
              SenseLines(""),
              {"Read Write test - cleaning completed", Write("second"),
               PassLine(kTest, "second read", 700 * 32768), "Read Write test failed - second" + at,
               "Read Write test failed - second read SCSI error"},
              SenseLines(""),
              {Write("third"), PassLine(kTest, "third read", 700 * 32768),
               "Read Write test failed - third" + at,
               "Read Write test failed - third read SCSI error"},
              SenseLines(""),
              {kFailed, kComplete}})});
  ASSERT_TRUE(rig.test.Media().LastMismatch().has_value());
  EXPECT_EQ(rig.test.Media().LastMismatch()->Block, 700u);
}

// A user whom the system lets only read the drive's sg node on the Linux
// ports is told before the start; the self test the system refuses then
// brings the advice once more.
TEST(ReadWriteTest, WithoutRawAccessTheUserIsToldBeforeTheStartAndAfterTheRefusal) {
  ReadWriteRig rig(kFirstTapeLoaded, Tape("a"), [](auto inner) {
    return std::make_unique<UnprivilegedFilter>(std::move(inner));
  });
  rig.drive.procedure.rawAccess = {[] { return false; }, [] { return true; },
                                   [] { return std::string("/opt/veltr/veltr"); },
                                   [](veltr::ScsiTransport&, const veltr::DriveAddress&) {
                                     return veltr::DriveAccess{"/dev/sg2", false, {}};
                                   }};
  rig.drive.procedure.strings.texts[IDS_RAW_ACCESS_NEEDED] = "{node} read-only: sudo {program}";
  const std::string advice = "/dev/sg2 read-only: sudo /opt/veltr/veltr";
  // Cancel: nothing runs.
  rig.prompts().Expect(advice + "\n\n<" + std::to_string(IDS_RAW_ACCESS_START_ANYWAY) + ">",
                       MB_OKCANCEL, IDCANCEL);
  rig.test.OnStartStop();
  EXPECT_TRUE(rig.log.Lines().empty());
  EXPECT_FALSE(rig.test.RunUnderWay());
  EXPECT_TRUE(rig.page.closeEnabled.empty());

  // OK: the run goes on and fails at its self test.
  rig.prompts().Expect(advice + "\n\n<" + std::to_string(IDS_RAW_ACCESS_START_ANYWAY) + ">",
                       MB_OKCANCEL, IDOK);
  // The refusal names the command the system refused.
  rig.drive.procedure.strings.texts[IDS_COMMAND_REFUSED] = "{command} refused: sudo {program}";
  rig.prompts().Expect("SEND DIAGNOSTIC (1Dh) refused: sudo /opt/veltr/veltr", veltr::MB_OK, IDOK);
  rig.test.OnStartStop();
  EXPECT_TRUE(rig.prompts().AllShown()) << rig.prompts().Remaining();
  EXPECT_EQ(rig.log.Lines(),
            (std::vector<std::string>{kStart, "Read Write Test FAILED SCSI Self Test",
                                      "Read Write test failed", kComplete}));
}

TEST(BlockPattern, TellsWhatCameBackInsteadOfABlock) {
  const veltr::BlockPattern pattern(7, 4096);
  std::vector<uint8_t> block(4096);
  pattern.Fill(3, block);
  EXPECT_FALSE(pattern.Compare(3, block).has_value());

  struct Case {
    const char* name;
    std::vector<uint8_t> read;
    veltr::BlockMismatch expected;
  };
  std::vector<uint8_t> changed = block;
  changed[2000] ^= 0x01;
  std::vector<uint8_t> other(4096);
  pattern.Fill(4, other);
  std::vector<uint8_t> earlier(4096);
  veltr::BlockPattern(6, 4096).Fill(3, earlier);
  const Case cases[] = {
      {"ABitChanged", changed, {3, 2000, std::nullopt, false}},
      {"AnotherBlockOfThePass", other, {3, 7, 4, true}},
      {"TheBlockOfAnEarlierWrite", earlier, {3, 11, 3, false}},
      {"CutShort",
       std::vector<uint8_t>(block.begin(), block.begin() + 1000),
       {3, 1000, std::nullopt, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pattern.Compare(3, c.read), c.expected);
  }
}

}  // namespace
}  // namespace veltr_test
