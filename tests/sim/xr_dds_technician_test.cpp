// What the tape tests need of the emulated drive and its operator: the same
// tape brought back after a cleaning, a cleaning that takes longer than the
// program waits, a damaged stretch of tape that no rewrite mends, a drive (or
// bus) that changes data on its way without a word, and the memory a pass of
// blocks that each carry their own number costs the emulated tape.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/xr_drive_fixture.h"

namespace sim {
namespace {

using namespace sim_test;

constexpr uint32_t kBlock = 32768;

// A block of a pass: the same bytes everywhere but its first eight, which
// carry |number|.
std::vector<uint8_t> NumberedBlock(uint64_t number) {
  std::vector<uint8_t> block(kBlock);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  for (size_t i = 0; i < 8; ++i)
    block[i] = static_cast<uint8_t>(number >> (56 - 8 * i));
  return block;
}

// A drive with |driveKeys| and a blank tape holding |tapeKeys|, ready.
struct Drive : DriveFixture {
  explicit Drive(const std::string& driveKeys = "", const std::string& tapeKeys = "")
      : DriveFixture("loaded = tape\n" + driveKeys, "[cartridge tape]\ntype = blank\n" + tapeKeys) {
    TakePowerOnAttention();
  }
  void WriteNumbered(uint64_t blocks) {
    for (uint64_t n = 0; n < blocks; ++n)
      ASSERT_TRUE(Out(Write(kBlock), NumberedBlock(n)).Good()) << n;
    ASSERT_TRUE(None(Rewind()).Good());
  }
};

TEST(SimXrDriveDamage, BlocksThatDifferInAFewBytesKeepOnlyThoseBytes) {
  Drive f;
  constexpr uint64_t kBlocks = 1000;
  f.WriteNumbered(kBlocks);
  const TapeMedium& medium = *f.drive->Medium();
  EXPECT_EQ(medium.StoredPayloads(), kBlocks);
  EXPECT_LT(medium.StoredPayloadBytes(), kBlock + 16 * kBlocks) << "one whole block, then spans";
  for (uint64_t n = 0; n < kBlocks; ++n)
    ASSERT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(n)) << n;

  // A block unlike the last whole one is kept whole; one like an earlier
  // block is that block again.
  ASSERT_TRUE(f.None(Rewind()).Good());
  std::vector<uint8_t> other(kBlock, 0x5A);
  ASSERT_TRUE(f.Out(Write(kBlock), NumberedBlock(7)).Good());
  ASSERT_TRUE(f.Out(Write(kBlock), other).Good());
  ASSERT_TRUE(f.Out(Write(kBlock), NumberedBlock(7)).Good());
  other[kBlock - 1] = 0;
  ASSERT_TRUE(f.Out(Write(kBlock), other).Good());
  EXPECT_EQ(medium.StoredPayloads(), 3u);
  ASSERT_TRUE(f.None(Rewind()).Good());
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(7));
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, std::vector<uint8_t>(kBlock, 0x5A));
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(7));
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, other);
}

TEST(SimXrDriveDamage, ABadBlockFailsEveryReadOfItEvenAfterARewrite) {
  Drive f("", "bad-block = 2\n");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    f.WriteNumbered(4);
    EXPECT_TRUE(f.In(Read(kBlock), kBlock).Good());
    EXPECT_TRUE(f.In(Read(kBlock), kBlock).Good());
    const Outcome bad = f.In(Read(kBlock), kBlock);
    EXPECT_TRUE(bad.Is(SenseKey::kMediumError, asc::kUnrecoveredReadError)) << bad.Text();
    EXPECT_EQ(bad.Transferred, 0u);
    EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(3)) << "positioned past it";
    ASSERT_TRUE(f.None(Rewind()).Good());
  }
}

TEST(SimXrDriveDamage, ACorruptingDriveChangesOneBitOfItsBlockAndReportsNothing) {
  Drive f("corrupt-block = 1\n");
  f.WriteNumbered(3);
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(0));
  const Outcome corrupt = f.In(Read(kBlock), kBlock);
  ASSERT_TRUE(corrupt.Good()) << corrupt.Text();
  std::vector<uint8_t> expected = NumberedBlock(1);
  expected[kBlock / 2] ^= 0x10;
  EXPECT_EQ(corrupt.Data, expected);
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, NumberedBlock(2));
  // What the tape holds is whole: the change happens on the way.
  EXPECT_EQ(f.drive->Medium()->PayloadBytes(2), NumberedBlock(1));
}

TEST(SimXrDriveOperator, BringsTheSameTapeAgainAfterALongCleaning) {
  DriveFixture f("loaded = a\nqueue = cleaner, again a, b\noperator-delay = 1\nclean-time = 90",
                 "[cartridge a]\ntype = blank\n[cartridge b]\ntype = blank\n"
                 "[cartridge cleaner]\ntype = cleaning\n");
  f.TakePowerOnAttention();
  const Cdb6 unload = LoadUnload(0);
  ASSERT_TRUE(f.None(unload).Good());
  // The cleaning cartridge goes in once someone waits, and runs 90 s.
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  f.clock.Sleep(kSecond);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kCleaningCartridgeInstalled));
  EXPECT_EQ(f.drive->CartridgeName(), "cleaner");
  f.clock.Sleep(89 * kSecond);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kCleaningCartridgeInstalled));
  f.clock.Sleep(kSecond);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  // Then the tape that was taken out comes back, and after it the next.
  for (const char* name : {"a", "b"}) {
    ASSERT_TRUE(f.WaitReady()) << name;
    EXPECT_EQ(f.drive->CartridgeName(), name);
    ASSERT_TRUE(f.None(unload).Good());
  }
  EXPECT_FALSE(f.WaitReady(2 * kSecond, 20 * kSecond)) << "nothing more to bring";
}

TEST(SimXrDriveOperator, ADataTapeLoadsInTheScenariosLoadTime) {
  DriveFixture f("queue = a\noperator-delay = 0\nload-time = 2.5", "[cartridge a]\ntype = blank\n");
  f.TakePowerOnAttention();
  // Inserted as soon as someone waits, then loading for 2.5 s.
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kMediumNotPresent));
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kBecomingReady));
  f.clock.Sleep(2 * kSecond);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kNotReady, asc::kBecomingReady));
  f.clock.Sleep(kSecond / 2);
  EXPECT_TRUE(f.None(TestUnitReady()).Is(SenseKey::kUnitAttention, asc::kMediumMayHaveChanged));
  EXPECT_TRUE(f.None(TestUnitReady()).Good());
}

TEST(SimXrDriveDamage, ScenarioKeysAndWhereTheyBelong) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ParseScenario(DriveScenario("corrupt-block = 0x10\nloaded = t\nqueue = AGAIN t",
                                          "[cartridge t]\ncontent = 5\nbad-block = 3\n"),
                            "t.ini", &scenario, &error))
      << error;
  EXPECT_EQ(scenario.Devices[0].Xr.CorruptBlock, 16u);
  EXPECT_EQ(scenario.Cartridges[0].BadBlock, 3u);
  ASSERT_EQ(scenario.Devices[0].Xr.Queue.size(), 1u);
  EXPECT_TRUE(scenario.Devices[0].Xr.Queue[0].Again);
  EXPECT_EQ(scenario.Devices[0].Xr.Queue[0].BadBlock, 3u) << "the same cartridge";

  const struct {
    std::string text, message;
  } wrong[] = {
      {DriveScenario("", "[cartridge c]\ntype = cleaning\nbad-block = 1\n"),
       "'bad-block' on [cartridge c]: not for a cleaning cartridge"},
      {DriveScenario("corrupt-block = -1"), "invalid value '-1' for 'corrupt-block'"},
      {"[port 0]\n[device 0:0:1:0]\nkind = disk\ncorrupt-block = 1\n",
       "key 'corrupt-block' of [device 0:0:1:0] applies only to kind xr-dds"},
      {DriveScenario("queue = again t, t", "[cartridge t]\ntype = blank\n"),
       "cartridge 't' comes 'again' in 'queue' of [device 0:0:5:0] before that drive names it"},
      {DriveScenario("clean-time = 4000"), "invalid value '4000' for 'clean-time'"},
      {DriveScenario("load-time = 0.0001"), "invalid value '0.0001' for 'load-time'"},
  };
  for (const auto& w : wrong) {
    EXPECT_FALSE(ParseScenario(w.text, "t.ini", &scenario, &error)) << w.text;
    EXPECT_NE(error.find(w.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sim
