// The emulated XR DDS drive's tape: reads and writes with their sense,
// positioning, readiness, the emulated operator, cleaning and error rates,
// mode pages, unit attentions and injected faults.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sim/xr_drive_fixture.h"

namespace sim {
namespace {

using namespace sim_test;

constexpr char kNoKeys[] = "";

// A drive with one loaded data tape holding |content|, past its power-on
// unit attention.
struct LoadedDrive : DriveFixture {
  // Both key arguments are pasted into scenario text as whole lines. The tape's keys come before
  // the drive's here, while the base class takes the drive's text first.
  explicit LoadedDrive(const std::string& content, const std::string& tapeKeys = "",
                       const std::string& driveKeys = "")
      : DriveFixture("loaded = tape\n" + driveKeys,
                     "[cartridge tape]\ncontent = " + content + "\n" + tapeKeys) {
    // Otherwise the first command of a test would report the unit attention instead of its own
    // result.
    TakePowerOnAttention();
  }
};

// ---- Reads ----

// One READ of a sequence and what it must end in.
struct ReadStep {
  // The length in the CDB. The buffer behind it is 65536 bytes in every step, so a drive that
  // moves more than was asked shows up.
  uint32_t request;
  // Flag bits of the CDB: 0x02 is SILI, 0x01 the fixed bit.
  uint8_t flags;
  std::string expected;  // GOOD or KEY/ASC/ASCQ
  // Compared only when the read does not end GOOD, since a good read has no sense to look into.
  bool filemark, endOfMedium, incorrectLength;
  // Requested minus actual length, so negative for a block longer than the request. Zero skips the
  // check of the information field.
  int64_t information;  // when the sense has one
  size_t transferred;
};

// The steps run in order on one drive, so each starts where the one before left the tape.
struct ReadCase {
  const char* name;
  std::string content;
  std::vector<ReadStep> steps;
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

// A request of 65536 on a 512-byte block leaves 65024; on a 100000-byte block it gives -34464, and
// the tape still moves past the block. At a filemark or end of data nothing is transferred, so the
// residue is the whole request. Reading again at end of data gives the same answer.
const ReadCase kReads[] = {
    {"ShortBlockGivesIliAndPositiveResidue",
     "32768, 512",
     {{65536, 0, "0/00/00", false, false, true, 32768, 32768},
      {65536, 0, "0/00/00", false, false, true, 65536 - 512, 512}}},
    {"LongBlockGivesNegativeResidueAndMovesPastIt",
     "100000, 4096",
     {{65536, 0, "0/00/00", false, false, true, 65536 - 100000, 65536},
      {4096, 0, "GOOD", false, false, false, 0, 4096}}},
    {"ExactLengthIsGood", "2 x 65536", {{65536, 0, "GOOD", false, false, false, 0, 65536}}},
    {"SiliSuppressesOnlyTheShortBlock",
     "512, 100000",
     {{65536, 0x02, "GOOD", false, false, false, 0, 512},
      {65536, 0x02, "0/00/00", false, false, true, 65536 - 100000, 65536}}},
    {"FilemarkThenEndOfData",
     "512, filemark",
     {{512, 0, "GOOD", false, false, false, 0, 512},
      {32768, 0, "0/00/01", true, false, false, 32768, 0},
      {32768, 0, "8/00/05", false, false, false, 32768, 0},
      {32768, 0, "8/00/05", false, false, false, 32768, 0}}},
    {"BlankTapeIsEndOfDataAtOnce",
     "filemark",
     {{512, 0, "0/00/01", true, false, false, 512, 0},
      {512, 0, "8/00/05", false, false, false, 512, 0}}},
    {"ZeroLengthMovesNothing",
     "512",
     {{0, 0, "GOOD", false, false, false, 0, 0}, {512, 0, "GOOD", false, false, false, 0, 512}}},
    {"FixedBitIsRefused", "512", {{512, 0x01, "5/24/00", false, false, false, 0, 0}}},
};

class SimXrDriveRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SimXrDriveRead, EndsWithTheSenseOfWhatItMet) {
  const ReadCase& c = GetParam();
  LoadedDrive f(c.content);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const ReadStep& step = c.steps[i];
    SCOPED_TRACE("read " + std::to_string(i + 1));
    const Outcome read = f.In(Read(step.request, step.flags), 65536);
    // Stops the case at the first wrong outcome, because the later steps rely on the position this
    // one leaves.
    ASSERT_EQ(read.Text(), step.expected);
    EXPECT_EQ(read.Transferred, step.transferred);
    EXPECT_TRUE(read.BufferIntact);
    if (read.Good()) continue;
    EXPECT_EQ(read.Sense->Filemark, step.filemark);
    EXPECT_EQ(read.Sense->EndOfMedium, step.endOfMedium);
    EXPECT_EQ(read.Sense->IncorrectLength, step.incorrectLength);
    if (step.information != 0) {
      EXPECT_TRUE(read.Sense->InformationValid);
      // The sense field has 32 bits, so the expected value is wrapped the same way: -34464 becomes
      // 4294932832.
      EXPECT_EQ(read.Sense->Information, static_cast<uint32_t>(step.information));
    }
  }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, SimXrDriveRead, testing::ValuesIn(kReads),
                         [](const auto& row) { return row.param.name; });

TEST(SimXrDrive, BlocksReadBackWithTheirOwnPattern) {
  LoadedDrive f("3 x 4096");
  std::vector<std::vector<uint8_t>> blocks;
  for (int i = 0; i < 3; ++i)
    blocks.push_back(f.In(Read(4096), 4096).Data);
  // Guards the comparisons below: two failed reads would both give empty data.
  ASSERT_EQ(blocks[0].size(), 4096u);
  EXPECT_NE(blocks[0], blocks[1]) << "each block has its own content";
  ASSERT_TRUE(f.None(Rewind()).Good());
  EXPECT_EQ(f.In(Read(4096), 4096).Data, blocks[0]) << "reading again gives the same bytes";
}

// ---- Writes and positioning ----

TEST(SimXrDrive, WriteTruncatesWhatFollowedAndLocateFindsEveryObject) {
  // Objects 0 to 9 are blocks, 10 is the filemark, 11 to 15 are blocks. Writing at object 3 drops
  // everything from there on; one block and two filemarks then end at 3 + 1 + 2 = 6.
  LoadedDrive f("10 x 1000, filemark, 5 x 2000");
  ASSERT_TRUE(f.None(Locate(3)).Good());
  EXPECT_EQ(Position(f), 3u);
  ASSERT_TRUE(f.Out(Write(4096), std::vector<uint8_t>(4096)).Good());
  ASSERT_TRUE(f.None(WriteFilemarks(2)).Good());
  EXPECT_EQ(Position(f), 6u);

  ASSERT_TRUE(f.None(Rewind()).Good());
  EXPECT_EQ(Position(f), 0u);
  // Reads of 1000 bytes fit the old blocks exactly. The new block is longer, which gives 0/00/00
  // for the incorrect length, and the tape moves on to the filemarks all the same.
  const std::vector<std::string> expected{"GOOD",    "GOOD",    "GOOD",   "0/00/00",
                                          "0/00/01", "0/00/01", "8/00/05"};
  std::vector<std::string> seen;
  for (size_t i = 0; i < expected.size(); ++i)
    seen.push_back(f.In(Read(1000), 65536).Text());
  EXPECT_EQ(seen, expected) << "3 old blocks, the new 4096-byte block, 2 filemarks, end of data";

  // LOCATE past end of data stops there with BLANK CHECK.
  EXPECT_TRUE(f.None(Locate(99)).Is(SenseKey::kBlankCheck, asc::kEndOfDataDetected));
  EXPECT_EQ(Position(f), 6u);
  // Block 0 of partition 0 with the change-partition bit; another partition
  // does not exist.
  EXPECT_TRUE(f.None(Locate(0, 0x02, 0)).Good());
  EXPECT_EQ(Position(f), 0u);
  EXPECT_TRUE(f.None(Locate(0, 0x02, 1)).Is(SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb));
}

TEST(SimXrDrive, EarlyWarningThenVolumeOverflow) {
  // 1 MiB of tape: the early warning lies in its last hundredth.
  constexpr uint32_t kCapacity = 1 << 20;
  // The rewind and the first write replace the initial filemark, so the byte counts below start
  // from an empty tape.
  LoadedDrive f("filemark", "capacity = 1M\n");
  ASSERT_TRUE(f.None(Rewind()).Good());
  const std::vector<uint8_t> block(65536);
  // 15 * 65536 = 983040 bytes, still below the early warning at about 1038090.
  for (int i = 0; i < 15; ++i)
    ASSERT_TRUE(f.Out(Write(65536), block).Good()) << "block " << i;
  // Brings the total to 1043040, past the early warning but 5536 short of the capacity. The sense
  // is a warning here, not a failure: the whole block is on the tape.
  const Outcome warned = f.Out(Write(60000), block);
  ASSERT_TRUE(warned.Is(SenseKey::kNoSense, asc::kEndOfPartitionOrMediumDetected)) << warned.Text();
  EXPECT_TRUE(warned.Sense->EndOfMedium);
  EXPECT_EQ(warned.Transferred, 60000u) << "the block was written";
  EXPECT_TRUE(
      f.None(WriteFilemarks(1)).Is(SenseKey::kNoSense, asc::kEndOfPartitionOrMediumDetected));
  const Outcome position = f.In(ReadPosition(), 20);
  EXPECT_EQ(position.Data[0] & 0x40, 0x40) << "EOP: between early warning and the end";

  // 65536 bytes do not fit in the 5536 left, so the block is refused whole and the information
  // field holds its full length.
  const Outcome overflow = f.Out(Write(65536), block);
  ASSERT_TRUE(overflow.Is(SenseKey::kVolumeOverflow, asc::kEndOfPartitionOrMediumDetected))
      << overflow.Text();
  EXPECT_TRUE(overflow.Sense->EndOfMedium);
  EXPECT_EQ(overflow.Sense->Information, 65536u) << "nothing of it was written";
  // 1048576 - 983040 - 60000 = 5536. This write fits to the byte, which also shows that the
  // refused block and the filemark used up no capacity.
  const uint32_t rest = kCapacity - 15 * 65536 - 60000;
  EXPECT_TRUE(
      f.Out(Write(rest), block).Is(SenseKey::kNoSense, asc::kEndOfPartitionOrMediumDetected));
  // Reading at the end of a full tape: MEDIUM ERROR with EOM.
  ASSERT_TRUE(f.None(Locate(18)).Good());
  const Outcome end = f.In(Read(512), 512);
  EXPECT_TRUE(end.Is(SenseKey::kMediumError, asc::kEndOfPartitionOrMediumDetected)) << end.Text();
  EXPECT_TRUE(end.Sense->EndOfMedium);
}

TEST(SimXrDrive, AGigabyteOfEqualBlocksWritesAndReadsQuickly) {
  LoadedDrive f("filemark");
  ASSERT_TRUE(f.None(Rewind()).Good());
  const std::vector<uint8_t> block(32768);
  // 32768 blocks of 32768 bytes. Equal records are kept as one run, so the tape's description does
  // not grow with the loop.
  constexpr int kBlocks = 32768;  // 1 GiB
  for (int i = 0; i < kBlocks; ++i) {
    if (!f.Out(Write(32768), block).Good()) FAIL() << "block " << i;
  }
  // A count of 0 only flushes and records no object, so the position stays equal to the number of
  // blocks written.
  ASSERT_TRUE(f.None(WriteFilemarks(0)).Good());
  EXPECT_EQ(Position(f), static_cast<uint32_t>(kBlocks));
  ASSERT_TRUE(f.None(Rewind()).Good());
  // Blocks are numbered from 0, so this is the last one. The first read takes it and the second
  // meets end of data.
  ASSERT_TRUE(f.None(Locate(kBlocks - 1)).Good());
  EXPECT_TRUE(f.In(Read(32768), 32768).Good());
  EXPECT_TRUE(f.In(Read(32768), 32768).Is(SenseKey::kBlankCheck, asc::kEndOfDataDetected));
}

TEST(SimXrDrive, AWriteSentLessThanItsBlockWritesNothing) {
  LoadedDrive f("4 x 512");
  ASSERT_TRUE(f.None(Rewind()).Good());
  // Half of the 512 bytes that the CDB announces.
  const std::vector<uint8_t> half(256, 0x5A);
  EXPECT_TRUE(f.Out(Write(512), half).Is(SenseKey::kAbortedCommand, asc::kDataPhaseError));
  EXPECT_TRUE(f.None(Write(512)).Is(SenseKey::kAbortedCommand, asc::kDataPhaseError))
      << "no data at all";
  EXPECT_EQ(Position(f), 0u);
  // A write truncates what follows it, so a failed one must leave the old records before it
  // touches them. Had the tape been cut at object 0, this read would meet end of data.
  EXPECT_TRUE(f.In(Read(512), 512).Good()) << "the first block is still there";
}

TEST(SimXrDrive, SpaceStopsAtFilemarksAndTheEnds) {
  // Blocks are objects 0 to 4, 6 to 8 and 11; filemarks are 5, 9 and 10; end of data is 12. The
  // positions below follow from this layout.
  LoadedDrive f("5 x 512, filemark, 3 x 512, 2 x filemark, 512");
  // The count travels as a 24-bit two's complement number, so -2 becomes 0xFFFFFE. Code 0 spaces
  // over blocks, 1 over filemarks, and 3 goes to end of data.
  const auto space = [&](uint8_t code, int32_t count) {
    const auto raw = static_cast<uint32_t>(count) & 0xFFFFFF;
    return f.None(Six(op::kSpace, code, raw));
  };
  EXPECT_TRUE(space(0, 3).Good());
  EXPECT_EQ(Position(f), 3u);
  // From object 3, blocks 3 and 4 are passed, then the filemark at 5 ends the command.
  const Outcome toMark = space(0, 5);
  ASSERT_TRUE(toMark.Is(SenseKey::kNoSense, asc::kFilemarkDetected)) << toMark.Text();
  EXPECT_EQ(toMark.Sense->Information, 3u) << "2 blocks spaced, 3 left";
  EXPECT_EQ(Position(f), 6u) << "after the filemark";
  // From 6, the second filemark met is object 10, and spacing forward ends behind it.
  EXPECT_TRUE(space(1, 2).Good());
  EXPECT_EQ(Position(f), 11u);
  // The object just before 11 is a filemark, so no block is spaced. Moving backward, the tape
  // stops on the near side of the mark, at 10.
  const Outcome back = space(0, -2);
  ASSERT_TRUE(back.Is(SenseKey::kNoSense, asc::kFilemarkDetected)) << back.Text();
  EXPECT_EQ(Position(f), 10u) << "before the filemark";
  // From 10, the filemarks 9 and 5 are crossed backward.
  EXPECT_TRUE(space(1, -2).Good());
  EXPECT_EQ(Position(f), 5u) << "before the first filemark";
  // Just five blocks lie before object 5, so nine cannot be spaced and the beginning ends the
  // command.
  const Outcome bot = space(0, -9);
  ASSERT_TRUE(bot.Is(SenseKey::kNoSense, asc::kBeginningOfPartitionOrMediumDetected));
  EXPECT_EQ(Position(f), 0u);
  EXPECT_TRUE(space(3, 0).Good());
  EXPECT_EQ(Position(f), 12u) << "end of data";
  EXPECT_TRUE(space(1, 1).Is(SenseKey::kBlankCheck, asc::kEndOfDataDetected));
}

// ---- Cartridges the drive cannot write or read ----

struct RefusalCase {
  const char* name;
  // Here the drive's keys come first, the reverse of LoadedDrive's parameters.
  std::string driveKeys;
  std::string tapeKeys;
  std::string read, write, filemark, flush;  // expected outcomes
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// A write-protected tape still reads, while an incompatible one refuses reading too. A tape older
// than the drive is accepted, a newer one is not. The flush succeeds in each row.
const RefusalCase kRefusals[] = {
    {"WriteProtected", "", "write-protect = yes\n", "GOOD", "7/27/00", "7/27/00", "GOOD"},
    {"NewerGeneration", "model = DDS2\n", "media = DDS3\n", "3/30/00", "3/30/00", "3/30/00",
     "GOOD"},
    {"MarkedIncompatible", "", "incompatible = yes\n", "3/30/00", "3/30/00", "3/30/00", "GOOD"},
    {"OlderGenerationIsFine", "model = DDS4\n", "media = DDS2\n", "GOOD", "GOOD", "GOOD", "GOOD"},
    {"ShortDds1TapeIsFine", "model = DDS1\n", "media = DDS1-60\n", "GOOD", "GOOD", "GOOD", "GOOD"},
};

class SimXrDriveRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SimXrDriveRefusal, ReadWriteAndFilemarks) {
  const RefusalCase& c = GetParam();
  LoadedDrive f("2 x 512", c.tapeKeys, c.driveKeys);
  // Even an incompatible cartridge becomes ready. The refusal comes from the commands that touch
  // the medium.
  EXPECT_TRUE(f.None(TestUnitReady()).Good()) << "the cartridge loads";
  EXPECT_EQ(f.In(Read(512), 512).Text(), c.read);
  EXPECT_EQ(f.Out(Write(512), std::vector<uint8_t>(512)).Text(), c.write);
  EXPECT_EQ(f.None(WriteFilemarks(1)).Text(), c.filemark);
  EXPECT_EQ(f.None(WriteFilemarks(0)).Text(), c.flush) << "a flush writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimXrDriveRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& row) { return row.param.name; });

// ---- Readiness, the operator and cleaning ----

TEST(SimXrDrive, OperatorInsertsTheNextCartridgeOnlyOnceWaitedOn) {
  DriveFixture f("queue = tape\noperator-delay = 5", "[cartridge tape]\ncontent = 3 x 512\n");
  f.TakePowerOnAttention();
  f.clock.Advance(3600 * kSecond);  // nobody waits: nothing happens
  // This not-ready answer is what starts the operator's delay; the hour before it does not count.
  const Outcome empty = f.None(TestUnitReady());
  ASSERT_TRUE(empty.Is(SenseKey::kNotReady, asc::kMediumNotPresent)) << empty.Text();
  EXPECT_EQ(f.drive->Slot(), XrDdsDrive::SlotState::kEmpty);

  struct Step {
    uint64_t at;  // milliseconds after the first TEST UNIT READY
    std::string expected;
  };
  const uint64_t load = f.drive->Model().LoadMilliseconds;
  // Each change is tested one millisecond before it and at the moment it happens. The last two
  // rows share a time because the unit attention is reported once and the next command finds the
  // drive ready.
  const Step kSteps[] = {
      {4999, "2/3A/00"},             // the operator's delay
      {5000, "2/04/01"},             // inserted: becoming ready
      {5000 + load - 1, "2/04/01"},  //
      {5000 + load, "6/28/00"},      // ready: the medium may have changed, once
      {5000 + load, "GOOD"},
  };
  uint64_t now = 0;
  for (const Step& step : kSteps) {
    // Times are unsigned and the clock moves by the difference, so the steps must be listed in
    // rising order.
    f.clock.Advance(step.at - now);
    now = step.at;
    EXPECT_EQ(f.None(TestUnitReady()).Text(), step.expected) << "at " << step.at << " ms";
  }
  EXPECT_EQ(f.drive->CartridgeName(), "tape");
  EXPECT_TRUE(f.In(Read(512), 512).Good());
}

TEST(SimXrDrive, RequestSenseTellsTheDrivesCondition) {
  DriveFixture f("head = dirty\nqueue = tape\noperator-delay = 0",
                 "[cartridge tape]\ncontent = 512\n");
  // REQUEST SENSE itself ends GOOD and returns the condition as data, so the sense is decoded from
  // the buffer, not taken from the outcome.
  const auto requestSense = [&] {
    const Outcome sense = f.In(Six(op::kRequestSense, 0, 18), 18);
    EXPECT_TRUE(sense.Good());
    const std::optional<FixedSense> decoded = DecodeFixedSense(sense.Data);
    if (!decoded.has_value()) return std::string("none");
    char text[16];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", static_cast<unsigned>(decoded->Key),
                  decoded->Code.Asc, decoded->Code.Ascq);
    return std::string(text);
  };
  // Asked before the power-on attention is taken: the answer is the empty drive, not the
  // attention.
  EXPECT_EQ(requestSense(), "2/3A/00");
  f.TakePowerOnAttention();  // REQUEST SENSE left the unit attention alone
  // Finding the drive empty calls the operator, whose delay of 0 has the tape in place for the
  // next command.
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  EXPECT_EQ(requestSense(), "2/04/01") << "the operator inserted the tape";
  f.clock.Advance(f.drive->Model().LoadMilliseconds);
  EXPECT_EQ(requestSense(), "0/00/17") << "ready, and the head asks for cleaning";
}

TEST(SimXrDrive, UnitAttentionWaitsForACommandOtherThanInquiryOrRequestSense) {
  LoadedDrive f("512");
  // The cartridge has to be out first, so that the LOAD below really loads.
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  // With the immediate bit the command ends GOOD while the tape is still loading, which the next
  // TEST UNIT READY shows.
  ASSERT_TRUE(f.None(LoadUnload(1, 1)).Good()) << "LOAD, immediate";
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kBecomingReady));
  f.clock.Advance(f.drive->Model().LoadMilliseconds);
  EXPECT_TRUE(f.None(TestUnitReady()).Good()) << "the program's own LOAD: no unit attention";
  // A power-on raises one.
  f.drive = std::make_unique<XrDdsDrive>(f.config, f.clock);
  // INQUIRY and REQUEST SENSE are answered while the attention is pending and do not clear it. The
  // first MODE SENSE receives it instead of its data, and the second works.
  EXPECT_TRUE(f.In(Inquiry(0, 0, 36), 36).Good());
  EXPECT_TRUE(f.In(Six(op::kRequestSense, 0, 18), 18).Good());
  EXPECT_TRUE(f.In(ModeSense(0), 255).Is(SenseKey::kUnitAttention, asc::kPowerOnOrReset));
  EXPECT_TRUE(f.In(ModeSense(0), 255).Good());
  // Unknown operation codes are refused before anything else.
  EXPECT_TRUE(
      f.None(Six(0xC5, 0, 0)).Is(SenseKey::kIllegalRequest, asc::kInvalidCommandOperationCode));
  // Three bytes of a six-byte command: the drive must check the length before it reads the missing
  // fields.
  const std::array<uint8_t, 3> shortCdb{op::kRead6, 0, 0};
  EXPECT_TRUE(f.In(shortCdb, 0).Is(SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb));
}

TEST(SimXrDrive, UnloadEjectsAndLoadTakesTheCartridgeBack) {
  LoadedDrive f("4 x 512");
  ASSERT_TRUE(f.In(Read(512), 512).Good());
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  EXPECT_EQ(f.drive->Slot(), XrDdsDrive::SlotState::kEjected);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  // An ejected cartridge counts as absent, so it cannot be unloaded twice.
  EXPECT_TRUE(f.None(LoadUnload(0)).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  // LOAD without the immediate bit ends once the tape is ready.
  const uint64_t before = f.clock.TickCount();
  ASSERT_TRUE(f.None(LoadUnload(1)).Good());
  EXPECT_EQ(f.clock.TickCount() - before, f.drive->Model().LoadMilliseconds);
  EXPECT_TRUE(f.None(TestUnitReady()).Good());
  // One block was read before the unload, so a drive that kept the old position would answer 1.
  EXPECT_EQ(Position(f), 0u) << "loaded at the beginning";
  // A prevented removal refuses the unload.
  ASSERT_TRUE(f.None(Six(op::kPreventAllowMediumRemoval, 0, 1)).Good());
  EXPECT_TRUE(f.None(LoadUnload(0)).Is(SenseKey::kIllegalRequest, asc::kMediumRemovalPrevented));
}

TEST(SimXrDrive, CleaningCartridgeRunsThenLeavesTheDriveEmpty) {
  struct Case {
    const char* name;
    std::string keys;  // of the cleaning cartridge
    uint64_t runMs;    // 0: the model's cleaning time
    bool cleans;
    const char* afterEject;  // the next TEST UNIT READY once it is ejected
    uint8_t alert;           // the TapeAlert flag it sets; 0: none of 16h and 17h
  };
  const Case kCases[] = {
      {"Fresh", "uses = 3\n", 0, true, "2/3A/00", 0},
      // A used-up cartridge says so once, to the next command that needs a
      // tape, and in TapeAlert.
      {"Expired", "uses = 0\n", 8000, false, "3/30/13", 0x16},
      // One the drive does not clean with says so in TapeAlert only.
      {"Invalid", "incompatible = yes\n", 8000, false, "2/3A/00", 0x17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DriveFixture f("head = dirty\nqueue = cleaner\ncycle = yes\noperator-delay = 0",
                   "[cartridge cleaner]\ntype = cleaning\n" + c.keys);
    f.TakePowerOnAttention();
    EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
    const uint64_t run = c.runMs != 0 ? c.runMs : f.drive->Model().CleanMilliseconds;
    EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/30/03");
    f.clock.Advance(run - 1);
    EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/30/03");
    f.clock.Advance(1);
    EXPECT_EQ(f.None(TestUnitReady()).Text(), c.afterEject) << "ejected";
    EXPECT_EQ(f.drive->Slot(), XrDdsDrive::SlotState::kEjected);
    EXPECT_EQ(f.drive->HeadDirt() == 0, c.cleans);
    const Outcome alerts = f.In(LogSense(0x2E, 1, 320), 320);
    ASSERT_EQ(alerts.Data.size(), 320u);
    EXPECT_EQ(alerts.Data[4 + 5 * (0x14 - 1) + 4], c.cleans ? 0 : 1) << "clean now";
    for (const uint8_t flag : {0x16, 0x17}) {
      EXPECT_EQ(alerts.Data[4 + 5 * (flag - 1) + 4], flag == c.alert ? 1 : 0) << int{flag};
    }
    // A sense said once: then the drive is empty.
    if (std::string(c.afterEject) != "2/3A/00") {
      EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/3A/00");
    }
  }
}

// Writes |mebibytes| of 64 KiB blocks at the beginning of the tape and
// flushes; returns the write error rate as the program computes it.
double WriteAndMeasure(DriveFixture& f, int mebibytes) {
  // Going back to the beginning makes the first write drop what an earlier call recorded.
  EXPECT_TRUE(f.None(Locate(0)).Good());
  const std::vector<uint8_t> block(65536);
  // One MiB is 16 blocks of 65536 bytes. The tests of the write fault count on this number.
  for (int i = 0; i < mebibytes * 16; ++i) {
    // A failed write ends the measurement with -1, a value no error rate can have.
    if (!f.Out(Write(65536), block).Good()) return -1;
  }
  EXPECT_TRUE(f.None(WriteFilemarks(0)).Good());
  return MeasuredErrorRate(f, true);
}

TEST(SimXrDrive, ErrorRateFollowsTheHeadAndTheTape) {
  struct Case {
    const char* name;
    std::string driveKeys, tapeKeys;
    double low, high;  // the rate lies in [low, high)
  };
  // The ranges do not overlap: a worn tape lies wholly above a healthy one, and a dirty head above
  // a worn tape. The healthy lower bound of 1e-5 demands that even a good drive reports some
  // errors.
  const Case kCases[] = {
      {"Healthy", "", "", 1e-5, 1e-3},
      {"DirtyHead", "head = dirty\n", "", 0.015, 0.03},
      {"WornTape", "", "worn = yes\n", 0.008, 0.015},
      {"HealthyDds2", "model = DDS2\n", "media = DDS2\n", 1e-5, 1e-3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadedDrive f("filemark", c.tapeKeys, c.driveKeys);
    const double rate = WriteAndMeasure(f, 16);
    EXPECT_GE(rate, c.low);
    EXPECT_LT(rate, c.high);
  }
}

TEST(SimXrDrive, CleaningLowersTheErrorRate) {
  // Unloading the tape makes room for the cleaner, and the cycle brings the tape back after it.
  DriveFixture f("head = dirty\nloaded = tape\nqueue = cleaner\ncycle = yes\noperator-delay = 5",
                 "[cartridge tape]\ncontent = filemark\n"
                 "[cartridge cleaner]\ntype = cleaning\n");
  f.TakePowerOnAttention();
  const double dirty = WriteAndMeasure(f, 8);
  EXPECT_GT(dirty, 0.01);
  const Outcome alerts = f.In(LogSense(0x2E, 1, 320), 320);
  EXPECT_EQ(alerts.Data[4 + 5 * (0x14 - 1) + 4], 1) << "TapeAlert: clean now";

  // The program's cleaning: unload, wait for the cleaning cartridge, wait
  // for it to go, then wait for a data tape again (2-second polls).
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  // Gives up after 60 polls two seconds apart, so the wanted state must appear within 120 seconds
  // of emulated time.
  const auto pollUntil = [&](const std::string& wanted) {
    for (int i = 0; i < 60; ++i) {
      if (f.None(TestUnitReady()).Text() == wanted) return true;
      f.clock.Sleep(2 * kSecond);
    }
    return false;
  };
  // The cleaner has to be seen first. The drive also answers 2/3A/00 right after the unload, so
  // waiting for that alone would end before any cleaning.
  ASSERT_TRUE(pollUntil("2/30/03")) << "the cleaning cartridge goes in";
  ASSERT_TRUE(pollUntil("2/3A/00")) << "and comes out";
  EXPECT_EQ(f.drive->HeadDirt(), 0.0);
  ASSERT_TRUE(f.WaitReady()) << "the data tape comes back";
  EXPECT_EQ(f.drive->CartridgeName(), "tape");
  const double clean = WriteAndMeasure(f, 8);
  EXPECT_LT(clean, 1e-3);
  // Also compares the two rates, so the limits above cannot both be met by a small change.
  EXPECT_LT(clean * 20, dirty);
}

TEST(SimXrDrive, TapeKeepsItsRecordsWhileOutOfTheDrive) {
  // Two cartridges take turns, so the first one leaves the drive and comes back.
  DriveFixture f("loaded = tape\nqueue = other\ncycle = yes\noperator-delay = 1",
                 "[cartridge tape]\ncontent = filemark\n[cartridge other]\ntype = blank\n");
  f.TakePowerOnAttention();
  ASSERT_TRUE(f.None(Rewind()).Good());
  // An unusual length marks the record, so it can be recognised after the exchange.
  ASSERT_TRUE(f.Out(Write(777), std::vector<uint8_t>(777)).Good());
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  ASSERT_TRUE(f.WaitReady());
  EXPECT_EQ(f.drive->CartridgeName(), "other");
  // The other cartridge is blank: the record must belong to the tape, not to the drive.
  EXPECT_TRUE(f.In(Read(512), 512).Is(SenseKey::kBlankCheck, asc::kEndOfDataDetected));
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  ASSERT_TRUE(f.WaitReady());
  EXPECT_EQ(f.drive->CartridgeName(), "tape");
  // Asking for more than 777 bytes gives the short-block sense, and the transferred count then
  // tells the record's length.
  const Outcome read = f.In(Read(1000), 1000);
  ASSERT_TRUE(read.Is(SenseKey::kNoSense, asc::kNoAdditionalSense)) << read.Text();
  EXPECT_EQ(read.Transferred, 777u);
}

// ---- Mode pages ----

TEST(SimXrDrive, ModeSenseReportsTheTapesDensity) {
  struct Case {
    const char* model;
    const char* media;
    uint8_t density;
  };
  // The density follows the tape, not the drive: a DDS3X drive with a DDS2 tape reports 0x24, as a
  // DDS2 drive does.
  const Case kCases[] = {{"DDS1", "DDS1-60", 0x13}, {"DDS1", "DDS1", 0x13},
                         {"DDS2", "DDS2", 0x24},    {"DDS3", "DDS3", 0x25},
                         {"DDS3X", "DDS2", 0x24},   {"DDS4", "DDS4", 0x26}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " with " + c.media);
    LoadedDrive f("512", std::string("media = ") + c.media + "\n",
                  std::string("model = ") + c.model + "\n");
    const Outcome page0 = f.In(ModeSense(0x00), 255);
    ASSERT_TRUE(page0.Good()) << page0.Text();
    // A 4-byte header and an 8-byte block descriptor. The first byte counts what follows it, 12 -
    // 1 = 11, and the block length of 0 stands for variable blocks.
    const std::vector<uint8_t> expected{11, 0, 0x10, 8, c.density, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(page0.Data, expected);
  }
  DriveFixture empty(kNoKeys);
  empty.TakePowerOnAttention();
  EXPECT_EQ(empty.In(ModeSense(0x00), 255).Data[4], 0) << "no tape: no density";
}

TEST(SimXrDrive, CompressionPageRoundTripsThroughModeSelect) {
  LoadedDrive f("512", "write-protect = yes\n");
  const Outcome sense = f.In(ModeSense(0x0F), 255);
  ASSERT_TRUE(sense.Good());
  // The write-protected tape adds 0x80 to the 0x10 in byte 2. Header and descriptor fill bytes 0
  // to 11, and the page starts at 12 with two bytes of its own before the 0x0E that its length
  // byte counts: 12 + 2 + 14 = 28.
  const std::vector<uint8_t> expected{27, 0, 0x90, 8,    0x26, 0,    0, 0, 0, 0,
                                      0,  0, 0x0F, 0x0E, 0xC0, 0x80, 0, 0, 0, 0x20,
                                      0,  0, 0,    0x20, 0,    0,    0, 0};
  EXPECT_EQ(sense.Data, expected) << "28 bytes: header, descriptor and page 0Fh";
  EXPECT_EQ(f.In(ModeSense(0x0F, 20), 255).Transferred, 20u) << "allocation length";
  // 0x4F is page 0x0F with the page control set to changeable values, so the answer is a mask of
  // bits and not the current setting.
  EXPECT_EQ(f.In(ModeSense(0x4F), 255).Data[14], 0x80) << "changeable: DCE only";

  // What the program sends to switch compression off.
  std::vector<uint8_t> select(sense.Data.begin(), sense.Data.end());
  // The page's length byte plus the 12 bytes before the page and the page's own two: 14 + 14 = 28.
  const uint8_t length = static_cast<uint8_t>(select[13] + 14);
  // Clears DCE, turning 0xC0 into 0x40.
  select[14] &= 0x7F;
  // Clears the savable bit, which MODE SENSE reports but MODE SELECT refuses.
  select[12] &= 0x7F;
  // The mode data length must be 0 when sent back. Byte 2 keeps its write-protect bit, and the
  // drive accepts the list with it.
  select[0] = select[1] = 0;
  select[3] = 8;
  ASSERT_EQ(length, 28);
  ASSERT_TRUE(f.Out(ModeSelect(length), select).Good());
  EXPECT_EQ(f.In(ModeSense(0x0F), 255).Data[14], 0x40) << "DCE off, DCC still on";
}

TEST(SimXrDrive, ModeSelectRefusesBadParameterLists) {
  // A good list switching compression on, and what is wrong with each change.
  const std::vector<uint8_t> good{0,    0,    0x10, 8, 0x26, 0,    0, 0, 0, 0,    0, 0, 0x0F, 0x0E,
                                  0xC0, 0x80, 0,    0, 0,    0x20, 0, 0, 0, 0x20, 0, 0, 0,    0};
  struct Case {
    const char* name;
    size_t at;  // byte changed, or the list cut to this length when value < 0
    int value;
    // 0x10 says that the pages follow the standard format; 0x01 asks to save them.
    uint8_t cdbByte1;
    std::string expected;
    // Names the start of the refused field, which is not always the byte changed: the block length
    // is changed at byte 11 but starts at 9, and the compression algorithm is changed at 19 but
    // starts at 16.
    uint16_t pointer;  // field pointer of 26h/00h
  };
  const Case kCases[] = {
      {"Good", 0, 0, 0x10, "GOOD", 0},
      {"ModeDataLength", 0, 27, 0x10, "5/26/00", 0},
      {"MediumType", 1, 1, 0x10, "5/26/00", 1},
      {"DescriptorLength", 3, 4, 0x10, "5/26/00", 3},
      {"OtherDensity", 4, 0x13, 0x10, "5/26/00", 4},
      {"FixedBlockLength", 11, 0x01, 0x10, "5/26/00", 9},
      {"PageSavable", 12, 0x8F, 0x10, "5/26/00", 12},
      {"UnknownPage", 12, 0x10, 0x10, "5/26/00", 12},
      {"PageLength", 13, 0x0A, 0x10, "5/26/00", 13},
      {"CompressionAlgorithm", 19, 0x03, 0x10, "5/26/00", 16},
      {"PageWithoutPageFormat", 0, 0, 0x00, "5/26/00", 12},
      {"CutInsideThePage", 20, -1, 0x10, "5/1A/00", 0},
      {"CutInsideTheHeader", 3, -1, 0x10, "5/1A/00", 0},
      {"SavePages", 0, 0, 0x11, "5/24/00", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new drive for each row, so a setting accepted in one cannot affect the next.
    LoadedDrive f("512");
    std::vector<uint8_t> list = good;
    if (c.value < 0) {
      list.resize(c.at);
    } else if (c.at != 0 || c.value != 0) {
      list[c.at] = static_cast<uint8_t>(c.value);
    }
    // The CDB announces the length of the cut list, so the data phase is complete and the refusal
    // comes from the list's contents.
    const Outcome select = f.Out(ModeSelect(static_cast<uint8_t>(list.size()), c.cdbByte1), list);
    ASSERT_EQ(select.Text(), c.expected);
    if (c.expected == "5/26/00") {
      EXPECT_EQ(select.Sense->KeySpecific[0] & 0xC0, 0x80) << "SKSV, in the parameter list";
      // Bytes 1 and 2 of the key-specific field hold the pointer, high byte first.
      EXPECT_EQ(GetBe16(select.Sense->KeySpecific, 1), c.pointer);
    }
  }
}

// ---- Faults ----

TEST(SimXrDrive, FaultHitsAfterNMatchingCommandsForMTimes) {
  // The first three reads pass, the next two fail and the rest pass again. 0x01 is the operation
  // code of REWIND, so two faults watch the same command: the slow one takes the first rewind, and
  // the busy one lets that pass and takes the second.
  DriveFixture f("loaded = tape",
                 "[cartridge tape]\ncontent = 20 x 512\n"
                 "[fault bad-reads]\ndevice = 0:0:5:0\ncommand = read\nafter = 3\ntimes = 2\n"
                 "sense = 3/11/00\n"
                 "[fault slow]\ndevice = 0:0:5:0\ncommand = rewind\ndelay = 2.5\n"
                 "[fault busy]\ndevice = 0:0:5:0\ncommand = 0x01\nafter = 1\nstatus = busy\n");
  f.TakePowerOnAttention();
  std::vector<std::string> reads;
  for (int i = 0; i < 7; ++i)
    reads.push_back(f.In(Read(512), 512).Text());
  EXPECT_EQ(reads, (std::vector<std::string>{"GOOD", "GOOD", "GOOD", "3/11/00", "3/11/00", "GOOD",
                                             "GOOD"}));
  // Seven reads less the two that failed.
  EXPECT_EQ(Position(f), 5u) << "failed reads move nothing";
  const uint64_t before = f.clock.TickCount();
  EXPECT_TRUE(f.None(Rewind()).Good());
  EXPECT_EQ(f.clock.TickCount() - before, 2500u) << "the slow rewind";
  const Outcome busy = f.None(Rewind());
  // BUSY is a status of its own and brings no sense data, unlike CHECK CONDITION.
  EXPECT_EQ(busy.Status, kStatusBusy);
  EXPECT_FALSE(busy.Sense.has_value());
  EXPECT_TRUE(f.None(Rewind()).Good()) << "the busy fault hit once";
}

TEST(SimXrDrive, FaultsCanDirtyTheHeadAndFailTheSelfTest) {
  // Each fault counts just the commands it matches, so the self-tests below do not use up any of
  // the 16 writes.
  DriveFixture f("loaded = tape",
                 "[cartridge tape]\ncontent = filemark\n"
                 "[fault dirt]\ndevice = 0:0:5:0\ncommand = write\nafter = 16\nhead = dirty\n"
                 "[fault selftest]\ndevice = 0:0:5:0\nself-test = fail\nafter = 1\n");
  f.TakePowerOnAttention();
  // Bit 0x04 asks for the drive's self-test. With "after = 1" the first passes, the second fails
  // and the third passes again.
  const Cdb6 selfTest = SendDiagnostic(0x04, 0);
  EXPECT_TRUE(f.None(selfTest).Good());
  const Outcome failed = f.None(selfTest);
  EXPECT_TRUE(failed.Is(SenseKey::kHardwareError, asc::DiagnosticFailureOnComponent(0x80)))
      << failed.Text();
  EXPECT_TRUE(f.None(selfTest).Good());
  EXPECT_TRUE(f.None(SendDiagnostic(0x10, 0)).Good()) << "only self-tests are hit";

  // One MiB is exactly the 16 writes that the fault lets through, so the next call's first write
  // is the one that dirties the head.
  EXPECT_LT(WriteAndMeasure(f, 1), 1e-3) << "16 writes on a clean head";
  EXPECT_GT(WriteAndMeasure(f, 8), 0.01) << "the 17th write made the head dirty";
  const Outcome alerts = f.In(LogSense(0x2E, 1, 320), 320);
  EXPECT_EQ(alerts.Data[4 + 5 * (0x14 - 1) + 4], 1) << "clean now";
  // Flag 0x1E is the 30th, with its value at 4 + 5 * 29 + 4 = 153.
  EXPECT_EQ(alerts.Data[4 + 5 * (0x1E - 1) + 4], 1) << "hardware A, from the failed self-test";
  const Outcome again = f.In(LogSense(0x2E, 1, 320), 320);
  EXPECT_EQ(again.Data[4 + 5 * (0x1E - 1) + 4], 0) << "an event flag clears once read";
}

TEST(SimXrDrive, FaultsEndCommandsWithoutSenseOrWithoutCompleting) {
  // A fault without "after" and "times" hits the first matching command, once. The read fault is
  // set to hit twice.
  DriveFixture f("loaded = tape",
                 "[cartridge tape]\ncontent = 4 x 512\n"
                 "[fault conflict]\ndevice = 0:0:5:0\ncommand = rewind\n"
                 "status = reservation-conflict\n"
                 "[fault bare]\ndevice = 0:0:5:0\ncommand = locate\nsense = none\n"
                 "[fault slow]\ndevice = 0:0:5:0\ncommand = space\nhost = time-out\n"
                 "[fault half]\ndevice = 0:0:5:0\ncommand = inquiry\ntransfer = short\n"
                 "[fault more]\ndevice = 0:0:5:0\ncommand = mode-sense\ntransfer = over-long\n"
                 "[fault gone]\ndevice = 0:0:5:0\ncommand = read\nhost = device-gone\n"
                 "times = 2\n");
  f.TakePowerOnAttention();
  const Outcome conflict = f.None(Rewind());
  EXPECT_EQ(conflict.Status, kStatusReservationConflict);
  EXPECT_FALSE(conflict.Sense.has_value());
  const Outcome bare = f.None(Locate(1));
  // The status promises sense data, but none comes, and a caller has to cope with that pair.
  EXPECT_EQ(bare.Status, kStatusCheckCondition);
  EXPECT_FALSE(bare.Sense.has_value()) << "no sense data at all";
  // The failure is reported by the host side, so the Host field is checked here and not the status
  // or sense.
  EXPECT_EQ(f.None(Six(op::kSpace, 0, 1)).Host, HostError::kTimeout);
  EXPECT_TRUE(f.None(Six(op::kSpace, 0, 1)).Good()) << "each fault hit once";

  const Outcome half = f.In(Inquiry(0, 0, 36), 36);
  EXPECT_TRUE(half.Good());
  // Half of the 36 bytes requested, although the command ends GOOD: the transferred count is the
  // one sign of the short transfer.
  EXPECT_EQ(half.Transferred, 18u);
  // Bytes 8 to 17: the vendor name padded to 8 characters, then the first two of the product name.
  EXPECT_EQ(std::string(half.Data.begin() + 8, half.Data.end()), "XR      DD");
  EXPECT_TRUE(half.BufferIntact) << "the second half of the buffer is untouched";
  const Outcome more = f.In(ModeSense(0x0F), 255);
  EXPECT_EQ(more.Host, HostError::kDataOverrun);
  // 28 bytes is the full answer for this page, so the data arrives and the overrun shows in the
  // host error.
  EXPECT_EQ(more.Transferred, 28u) << "what fit moved";

  EXPECT_EQ(f.In(Read(512), 512).Host, HostError::kDeviceGone);
  EXPECT_EQ(f.In(Read(512), 512).Host, HostError::kDeviceGone);
  // The drive returns as if newly powered on, so the first command that reaches it receives the
  // unit attention and the read must be sent again.
  const Outcome back = f.In(Read(512), 512);
  EXPECT_TRUE(back.Is(SenseKey::kUnitAttention, asc::kPowerOnOrReset)) << back.Text();
  EXPECT_TRUE(f.In(Read(512), 512).Good()) << "then the drive answers as before";
}

}  // namespace
}  // namespace sim
