// The tape operations of the media tests on the emulated XR drive (and, for
// the sense and counter decisions, a scripted one): the readiness wait, the
// write and read passes, the error-rate measurement and its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/diagnostics/media_rig.h"

namespace veltr_test {
namespace {

using veltr::MediaExpectation;
using veltr::MediaResult;

constexpr char kBlankTape[] = "loaded = tape";
constexpr char kBlankTapeSection[] = "[cartridge tape]\ntype = blank\n";

std::string TapeHolding(const std::string& content) {
  return "[cartridge tape]\ncontent = " + content + "\n";
}

// ---- Readiness ----

struct WaitCase {
  const char* name;
  std::string driveKeys, sections;
  MediaExpectation expectation;
  MediaResult expected;
  int sleeps;  // 2-second pauses before the answer
};

void PrintTo(const WaitCase& c, std::ostream* os) {
  *os << c.name;
}

class MediaWait : public testing::TestWithParam<WaitCase> {};

TEST_P(MediaWait, DecidesByTheDrivesAnswer) {
  const WaitCase& c = GetParam();
  EmulatedDriveRig rig(c.driveKeys, c.sections);
  const uint64_t start = rig.stack.clock.TickCount();
  EXPECT_EQ(rig.media.WaitForMedia(c.expectation), c.expected);
  EXPECT_EQ(rig.stack.clock.TickCount() - start, uint64_t{2000} * c.sleeps);
}

const std::string kCleaner = "[cartridge cleaner]\ntype = cleaning\n";

const WaitCase kWaits[] = {
    {"DataTapeIsReady", kBlankTape, kBlankTapeSection, MediaExpectation::ExpectReady,
     MediaResult::Done, 0},
    {"DataTapeWhereACleanerIsAwaited", kBlankTape, kBlankTapeSection,
     MediaExpectation::ExpectCleaning, MediaResult::WrongCartridge, 0},
    {"CleanerIsInstalled", "loaded = cleaner", kCleaner, MediaExpectation::ExpectCleaning,
     MediaResult::Done, 0},
    {"CleanerWhereADataTapeIsAwaited", "loaded = cleaner", kCleaner, MediaExpectation::ExpectReady,
     MediaResult::WrongCartridge, 0},
    {"CleanerWhereALoadingTapeIsAccepted", "loaded = cleaner", kCleaner,
     MediaExpectation::ExpectLoading, MediaResult::WrongCartridge, 0},
    // The DDS-4 cleaner runs 25 s, then the drive is empty (3Ah/00h).
    {"CleanerGoesWhenItHasRun", "loaded = cleaner", kCleaner, MediaExpectation::ExpectCleaningGone,
     MediaResult::Done, 13},
    {"EmptyDriveNeverGetsReady", "", "", MediaExpectation::ExpectReady, MediaResult::DriveError,
     30},
    {"EmptyDriveHasNoCleaner", "", "", MediaExpectation::ExpectCleaning, MediaResult::DriveError,
     30},
    {"EmptyDriveIsNoCleanerAnyMore", "", "", MediaExpectation::ExpectCleaningGone,
     MediaResult::Done, 0},
    // A drive that does not answer has not said its cleaning cartridge is
    // gone: the wait runs out.
    {"SilentDriveIsNoCleanerGone", "loaded = cleaner",
     kCleaner + "[fault f]\ndevice = 0:0:5:0\ncommand = test-unit-ready\nhost = connection-lost\n"
                "times = always\n",
     MediaExpectation::ExpectCleaningGone, MediaResult::DriveError, 30},
    {"TimedOutDriveIsNoCleanerGone", "loaded = cleaner",
     kCleaner + "[fault f]\ndevice = 0:0:5:0\ncommand = test-unit-ready\nhost = time-out\n"
                "times = always\n",
     MediaExpectation::ExpectCleaningGone, MediaResult::DriveError, 30},
};

INSTANTIATE_TEST_SUITE_P(Cases, MediaWait, testing::ValuesIn(kWaits),
                         [](const auto& row) { return row.param.name; });

TEST(MediaWait, EmptyDriveIsAskedThirtyOneTimesOverAMinute) {
  ScriptedDriveRig rig;
  rig.bench.script.On({0x00}, {CheckCondition(FixedSense(0x02, 0x3A, 0x00))});
  EXPECT_EQ(rig.media.WaitForMedia(MediaExpectation::ExpectReady), MediaResult::DriveError);
  EXPECT_EQ(rig.bench.script.Count({0x00}), 31u);
  EXPECT_EQ(rig.bench.stack.clock.SleptMilliseconds(), 60'000u);
}

// The window paints and its Stop button answers while the drive is given
// time: no two pumps of a wait lie more than a tenth of a second apart.
TEST(MediaWait, TheWindowIsPumpedAtLeastEveryTenthOfASecond) {
  ScriptedDriveRig rig;
  rig.bench.script.On({0x00}, {CheckCondition(FixedSense(0x02, 0x3A, 0x00))});
  platform::Clock& clock = rig.bench.stack.clock;
  const uint64_t start = clock.TickCount();
  uint64_t last = start, longest = 0;
  rig.pump.onPump = [&](int) {
    longest = std::max(longest, clock.TickCount() - last);
    last = clock.TickCount();
  };
  EXPECT_EQ(rig.media.WaitForMedia(MediaExpectation::ExpectReady), MediaResult::DriveError);
  EXPECT_EQ(last - start, 60'000u);
  EXPECT_LE(longest, 100u);
}

TEST(MediaWait, LoadingTapeIsAcceptedAtOnceOrWaitedForUntilReady) {
  // The operator inserts the queued tape as soon as the drive is waited on.
  const std::string keys = "queue = tape\noperator-delay = 0";
  EmulatedDriveRig loading(keys, kBlankTapeSection);
  (void)loading.procedure.commands.TestUnitReady();  // someone waits: the tape goes in
  EXPECT_EQ(loading.media.WaitForMedia(MediaExpectation::ExpectLoading), MediaResult::Done);
  EXPECT_EQ(loading.stack.clock.SleptMilliseconds(), 0u);

  EmulatedDriveRig ready(keys, kBlankTapeSection);
  (void)ready.procedure.commands.TestUnitReady();
  EXPECT_EQ(ready.media.WaitForMedia(MediaExpectation::ExpectReady), MediaResult::Done);
  // The DDS-4 load time, and one more attempt for the unit attention the
  // drive reports once the inserted tape is ready.
  EXPECT_EQ(ready.stack.clock.SleptMilliseconds(), 20'000u);
}

TEST(MediaWait, ATestUnitReadyWithoutTargetStatusIsNotJudgedByOlderSense) {
  // Every TEST UNIT READY outruns its 10-second time-out, while SenseData
  // still holds an earlier command's "cleaning cartridge installed".
  EmulatedDriveRig rig(kBlankTape, std::string(kBlankTapeSection) +
                                       "[fault hang]\ndevice = 0:0:5:0\ncommand = test-unit-ready\n"
                                       "delay = 20\ntimes = always\n"
                                       "[fault cleaning]\ndevice = 0:0:5:0\ncommand = mode-sense\n"
                                       "sense = 2/30/03\n");
  ASSERT_EQ(rig.procedure.commands.ModeSensePage0().Category,
            veltr::OutcomeCategory::kCleaningCartridge);
  ASSERT_EQ(rig.Transport().SenseData[12], 0x30);
  EXPECT_EQ(rig.media.WaitForMedia(MediaExpectation::ExpectCleaning), MediaResult::DriveError);
  EXPECT_EQ(rig.Transport().CommandStatus, veltr::kNoTargetStatus);
  EXPECT_EQ(rig.Transport().SenseData[12], 0x30) << "the earlier command's sense is still there";
}

TEST(MediaWait, StopEndsTheWaitAtItsNextPump) {
  EmulatedDriveRig rig("");
  rig.pump.onPump = [&](int calls) {
    if (calls == 5) rig.run.AbortRequested = 1;
  };
  EXPECT_EQ(rig.media.WaitForMedia(MediaExpectation::ExpectReady), MediaResult::Aborted);
  EXPECT_EQ(rig.pump.calls, 5);

  rig.run.AbortRequested = 1;  // it stays set: every later wait ends at once
  rig.pump.calls = 0;
  EXPECT_EQ(rig.media.WaitForMedia(MediaExpectation::ExpectCleaning), MediaResult::Aborted);
  EXPECT_EQ(rig.pump.calls, 0);
}

// ---- The passes ----

TEST(MediaPass, WritesThirtyTwoBlocksAndReadsThemBackLearningTheirLength) {
  EmulatedDriveRig rig(kBlankTape, kBlankTapeSection);
  std::vector<uint8_t>& buffer = rig.Transport().TransferBuffer;
  for (size_t i = 0; i < buffer.size(); ++i)
    buffer[i] = static_cast<uint8_t>(i * 13 + 5);
  const std::vector<uint8_t> block(buffer.begin(), buffer.begin() + kTestBlock);
  // The blocks carry the buffer as it stands, but for its start, where mode
  // data and error counters are read before and after the blocks.
  constexpr size_t kPageBytes = 256;
  const auto sameBlock = [&](std::span<const uint8_t> bytes) {
    return bytes.size() >= kTestBlock &&
           std::equal(block.begin() + kPageBytes, block.end(), bytes.begin() + kPageBytes);
  };

  ASSERT_EQ(rig.media.WritePass(), MediaResult::Done);
  EXPECT_EQ(rig.Tape().RecordedObjects(), 32u);
  EXPECT_EQ(rig.Tape().RecordedBytes(), 32u * kTestBlock);
  EXPECT_EQ(rig.Tape().StoredPayloads(), 1u);
  EXPECT_EQ(rig.drive.MediumGeneration, 4);
  EXPECT_TRUE(rig.media.WriteRateWithinLimit()) << rig.drive.WriteErrorRate;

  EXPECT_TRUE(sameBlock(rig.Tape().PayloadBytes(1)));

  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  ASSERT_EQ(rig.media.ReadPass(), MediaResult::Done);
  EXPECT_TRUE(sameBlock(buffer)) << "the last block read is what was written";
  EXPECT_FALSE(std::isinf(rig.drive.ReadErrorRate));
  EXPECT_TRUE(rig.media.ReadRateWithinLimit()) << rig.drive.ReadErrorRate;
}

TEST(MediaPass, NoBlockFitsThePlannedAmount) {
  EmulatedDriveRig rig(kBlankTape, TapeHolding("5 x 512"));
  rig.drive.TestDataMB = 0;
  ASSERT_EQ(rig.media.WritePass(), MediaResult::Done);
  EXPECT_EQ(rig.Tape().RecordedObjects(), 5u) << "nothing written, nothing cut";
  EXPECT_TRUE(std::isnan(rig.drive.WriteErrorRate)) << "no group processed: 0/0";
  EXPECT_TRUE(rig.media.WriteRateWithinLimit());
}

TEST(MediaPass, BlockLengthNoWriteCarriesEndsThePassBeforeTheTapeMoves) {
  for (const int32_t length : {0, -1, 65537}) {
    EmulatedDriveRig rig(kBlankTape, kBlankTapeSection);
    rig.drive.TestBlockSize = length;
    EXPECT_EQ(rig.media.WritePass(), MediaResult::DriveError) << length;
    EXPECT_EQ(rig.media.EndedBy().Category, veltr::OutcomeCategory::kNotSent);
    EXPECT_EQ(rig.media.EndedBy().Status, veltr::kNoTargetStatus);
  }
}

// What one read pass meets on the tape and how it ends.
struct ReadCase {
  const char* name;
  std::string content;
  std::string faults;  // scenario sections
  MediaResult expected;
  int64_t moved = -1;  // the bytes the pass counts as read; -1: not looked at
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class MediaRead : public testing::TestWithParam<ReadCase> {};

TEST_P(MediaRead, EndsAsTheTapeSays) {
  const ReadCase& c = GetParam();
  EmulatedDriveRig rig(kBlankTape, TapeHolding(c.content) + c.faults);
  EXPECT_EQ(rig.media.ReadPass(), c.expected);
  if (c.moved >= 0) {
    ASSERT_TRUE(rig.media.LastPass().has_value());
    EXPECT_EQ(rig.media.LastPass()->MovedBytes, c.moved);
    EXPECT_EQ(rig.media.LastPass()->PlannedBytes, 1048576);
  }
}

// A READ fault from the fourth READ on.
std::string ReadFault(const std::string& what) {
  return "[fault f]\ndevice = 0:0:5:0\ncommand = read\nafter = 3\n" + what;
}

// 1 MiB: 32 blocks of 32 KiB, or 16 of 64 KiB; the first READ learns the
// length from its residue and counts as the first block.
const ReadCase kReads[] = {
    {"ExactlyThePlannedBlocks", "32 x 32768", "", MediaResult::Done, 1048576},
    {"OneBlockShortIsBlankCheck", "31 x 32768", "", MediaResult::NotEnoughData, 31 * 32768},
    {"SixtyFourKiBBlocksHaveNoResidue", "16 x 65536", "", MediaResult::Done, 1048576},
    {"SixtyFourKiBBlocksOneShort", "15 x 65536", "", MediaResult::NotEnoughData},
    {"FilemarkInsideIsNotCounted", "10 x 32768, filemark, 22 x 32768", "", MediaResult::Done,
     1048576},
    {"FilemarkInsideOneShort", "10 x 32768, filemark, 21 x 32768", "", MediaResult::NotEnoughData},
    {"FirstBlockLongerThanTheBuffer", "100000, 40 x 32768", "", MediaResult::NotEnoughData},
    // The first READ is judged as every other: a filemark before the first
    // block is passed over, and the block after it tells the length.
    {"FilemarkBeforeTheFirstBlock", "filemark, 32 x 32768", "", MediaResult::Done, 1048576},
    {"FilemarkBeforeTheFirstBlockOneShort", "filemark, 31 x 32768", "", MediaResult::NotEnoughData,
     31 * 32768},
    {"FirstBlockUnreadable", "40 x 32768",
     "[fault f]\ndevice = 0:0:5:0\ncommand = read\nsense = 3/11/00\n", MediaResult::DriveError},
    // A pass reads the planned bytes, not the planned count of blocks:
    // shorter blocks after the first count what they hold.
    {"ShorterBlocksAfterTheFirst", "32768, 62 x 16384", "", MediaResult::Done, 1048576},
    {"ShorterBlocksAfterTheFirstTooFew", "32768, 40 x 16384", "", MediaResult::NotEnoughData,
     32768 + 40 * 16384},
    {"MediumErrorIsADriveError", "40 x 32768", ReadFault("sense = 3/11/00\n"),
     MediaResult::DriveError},
    // The drive failing in itself, reset or giving up a READ is no end of
    // the tape's data.
    {"HardwareErrorIsADriveError", "40 x 32768", ReadFault("sense = 4/44/00\n"),
     MediaResult::DriveError},
    {"UnitAttentionIsADriveError", "40 x 32768", ReadFault("sense = 6/29/00\n"),
     MediaResult::DriveError},
    {"AbortedCommandIsADriveError", "40 x 32768", ReadFault("sense = B/47/00\n"),
     MediaResult::DriveError},
    {"IllegalRequestIsNotEnoughData", "40 x 32768", ReadFault("sense = 5/24/00\n"),
     MediaResult::NotEnoughData},
    // Without sense the byte of flags is not there to judge.
    {"BusyIsADriveError", "40 x 32768", ReadFault("status = busy\ntimes = always\n"),
     MediaResult::DriveError},
    // The fourth READ outruns the 300-second time-out; SenseData still holds
    // the filemark the second READ met, which must not let the pass read on.
    {"ReadWithoutTargetStatusIsADriveError", "32768, filemark, 40 x 32768",
     ReadFault("delay = 400\n"), MediaResult::DriveError},
};

INSTANTIATE_TEST_SUITE_P(Cases, MediaRead, testing::ValuesIn(kReads),
                         [](const auto& row) { return row.param.name; });

TEST(MediaRead, SenseFlagsOfAFailedRead) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
    MediaResult expected;
  };
  const Case cases[] = {
      {"MediumErrorAlone", FixedSense(0x03, 0x11, 0x00), MediaResult::DriveError},
      {"MediumErrorWithEndOfMedium", FixedSense(0x03, 0, 0, kEndOfMedium),
       MediaResult::NotEnoughData},
      {"MediumErrorWithIli", FixedSense(0x03, 0, 0, kIncorrectLength), MediaResult::NotEnoughData},
      {"ReservedBit", FixedSense(0x01, 0, 0, 0x10), MediaResult::NotEnoughData},
      {"BlankCheck", FixedSense(0x08, 0x00, 0x05), MediaResult::NotEnoughData},
      {"NotReady", FixedSense(0x02, 0x04, 0x01), MediaResult::DriveError},
      {"NoSenseData", {}, MediaResult::DriveError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDriveRig rig;
    // The first READ finds a 32 KiB block, the second fails.
    rig.bench.script.On({0x08}, {CheckCondition(FixedSense(0, 0, 0, kIncorrectLength, 32768, true)),
                                 CheckCondition(c.sense)});
    EXPECT_EQ(rig.media.ReadPass(), c.expected);
    EXPECT_EQ(rig.bench.script.Count({0x08}), 2u);
  }
}

TEST(MediaPass, StopEndsThePassBeforeTheNextBlock) {
  EmulatedDriveRig rig(kBlankTape, kBlankTapeSection);
  // Pumps: 1 in the wait, 1 after the rewind, then 2 before each block; the
  // Stop comes in the second pump before block 3.
  rig.pump.onPump = [&](int calls) {
    if (calls == 10) rig.run.AbortRequested = 1;
  };
  EXPECT_EQ(rig.media.WritePass(), MediaResult::Aborted);
  EXPECT_EQ(rig.Tape().RecordedObjects(), 3u) << "the blocks before the Stop are written";

  rig.run.AbortRequested = 0;
  ASSERT_EQ(rig.media.WritePass(), MediaResult::Done);
  rig.pump.calls = 0;
  rig.pump.onPump = [&](int calls) {
    if (calls == 9) rig.run.AbortRequested = 1;
  };
  EXPECT_EQ(rig.media.ReadPass(), MediaResult::Aborted);
}

TEST(MediaPass, WriteProtectedTapeIsADriveErrorWithItsSense) {
  EmulatedDriveRig rig(kBlankTape, std::string(kBlankTapeSection) + "write-protect = yes\n");
  EXPECT_EQ(rig.media.WritePass(), MediaResult::DriveError);
  EXPECT_EQ(rig.media.EndedBy().Category, veltr::OutcomeCategory::kWriteProtected);
  EXPECT_EQ(rig.media.EndedBy().Sense[12], 0x27);
  EXPECT_EQ(rig.media.EndedBy().Sense[13], 0x00);
}

// ---- Error rates ----

TEST(MediaRate, LimitRules) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    float rate, limit;
    bool within;
  };
  const Case cases[] = {
      {1e-3F, 2e-3F, true}, {2e-3F, 2e-3F, true},      {2.0001e-3F, 2e-3F, false},
      {kNaN, 2e-3F, true},  {kInfinity, 2e-3F, false}, {0.0F, 0.0F, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(veltr::RateWithinLimit(c.rate, c.limit), c.within) << c.rate << " " << c.limit;
  }
}

TEST(MediaRate, TheTapesGenerationPicksTheLimit) {
  ScriptedDriveRig rig;
  veltr::DriveRecord& drive = rig.bench.drive;
  drive.ErrorRateLimit[0] = 1e-3F;
  drive.ErrorRateLimit[1] = 2e-3F;
  drive.ErrorRateLimit[2] = 3e-3F;
  drive.ErrorRateLimit[3] = 4e-3F;
  drive.WriteErrorRate = 2.5e-3F;
  drive.ReadErrorRate = 3.5e-3F;
  const bool writeWithin[] = {false, false, false, true, true, false};
  const bool readWithin[] = {false, false, false, false, true, false};
  for (int generation = 0; generation <= 5; ++generation) {
    drive.MediumGeneration = generation;
    EXPECT_EQ(rig.media.WriteRateWithinLimit(), writeWithin[generation]) << generation;
    EXPECT_EQ(rig.media.ReadRateWithinLimit(), readWithin[generation]) << generation;
  }
}

// The answer of LOG SENSE 34h/35h with P1, P2, P3 and of MODE SENSE with a
// density code.
std::vector<uint8_t> CounterPage(uint32_t p1, uint32_t p2, uint32_t p3) {
  std::vector<uint8_t> page(28, 0);
  for (const auto& [offset, value] : {std::pair{8, p1}, {16, p2}, {24, p3}}) {
    for (int i = 0; i < 4; ++i) {
      page[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
  }
  return page;
}
std::vector<uint8_t> ModeData(uint8_t density) {
  return {0x0B, 0x00, 0x10, 0x08, density, 0, 0, 0, 0, 0, 0, 0};
}

TEST(MediaRate, CountersAndDensityGiveTheRateOfTheirGeneration) {
  struct Case {
    uint8_t density;
    uint32_t p1, p2, p3;
    int32_t generation;
    float rate;
  };
  const Case cases[] = {
      {0x13, 1000, 2560, 1280, 1, 0.02F},  // K 128: Q2 wins
      {0x24, 1000, 1280, 2560, 2, 0.02F},  // Q3 wins
      {0x25, 1000, 3840, 3840, 3, 0.02F},  // K 192, a tie
      {0x26, 1000, 0, 1920, 4, 0.01F},     // any other code is generation 4
      {0x00, 1000, 192, 0, 4, 0.001F},     //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.density));
    ScriptedDriveRig rig;
    rig.bench.script.On({0x4D}, {Good(CounterPage(c.p1, c.p2, c.p3))});
    rig.bench.script.On({0x1A}, {Good(ModeData(c.density))});
    EXPECT_TRUE(rig.media.MeasureErrorRate(veltr::ErrorCounterPass::kAfterRead));
    EXPECT_EQ(rig.bench.drive.MediumGeneration, c.generation);
    EXPECT_NEAR(rig.bench.drive.ReadErrorRate, c.rate, 1e-6);
    ASSERT_EQ(rig.bench.script.Count({0x4D}), 1u);
    EXPECT_EQ(rig.bench.script.seen[0].Cdb[2], 0x75) << "cumulative values of page 35h";
  }
}

TEST(MediaRate, AFailedLogOrModeSenseGivesNoRateFromOlderBytes) {
  for (const char* command : {"log-sense", "mode-sense"}) {
    SCOPED_TRACE(command);
    // The second pass's LOG SENSE (or its last MODE SENSE: the pass's first
    // one switches compression off) fails.
    const std::string after = std::string(command) == "log-sense" ? "1" : "3";
    EmulatedDriveRig rig(kBlankTape, std::string(kBlankTapeSection) +
                                         "[fault f]\ndevice = 0:0:5:0\ncommand = " + command +
                                         "\nafter = " + after + "\nsense = 5/24/00\n");
    ASSERT_EQ(rig.media.WritePass(), MediaResult::Done);
    ASSERT_TRUE(rig.media.WriteRateWithinLimit());
    rig.drive.MediumGeneration = 3;  // the last tape's, say
    EXPECT_EQ(rig.media.WritePass(), MediaResult::DriveError);
    EXPECT_TRUE(std::isinf(rig.drive.WriteErrorRate));
    EXPECT_FALSE(rig.media.WriteRateWithinLimit());
    EXPECT_EQ(rig.drive.MediumGeneration, 3);
    EXPECT_EQ(rig.media.EndedBy().Sense[12], 0x24) << "the failed command's own sense";
  }
}

}  // namespace
}  // namespace veltr_test
