// The XR drive keeps the bytes a host writes, moves data at its native rate
// when a scenario paces it, and gives up a command that would run past its
// request's time-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/xr_drive_fixture.h"

namespace sim {
namespace {

using namespace sim_test;

constexpr uint32_t kBlock = 32768;

// A drive of |model| with a blank tape loaded, past its power-on unit
// attention; |driveKeys| and |sections| are added to the scenario.
struct BlankTapeDrive : DriveFixture {
  explicit BlankTapeDrive(const std::string& driveKeys = "", const std::string& sections = "")
      : DriveFixture("loaded = tape\n" + driveKeys, "[cartridge tape]\ntype = blank\n" + sections) {
    TakePowerOnAttention();
  }

  // Runs |cdb| with |data| going out (or |in| bytes coming in) and the
  // request's time-out |seconds|.
  CommandResult Timed(std::span<const uint8_t> cdb, uint32_t seconds,
                      std::vector<uint8_t> data = {}) {
    CommandRequest request;
    request.Cdb = cdb;
    request.Direction = data.empty() ? DataDirection::kNone : DataDirection::kOut;
    request.Data = data;
    request.TimeoutSeconds = seconds;
    CommandResult result;
    drive->Execute(request, result);
    return result;
  }
};

std::vector<uint8_t> Block(uint8_t seed) {
  std::vector<uint8_t> block(kBlock);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<uint8_t>(seed + i * 7);
  return block;
}

TEST(SimXrDriveTape, WrittenBlocksReadBackAsWrittenAndEachContentIsKeptOnce) {
  BlankTapeDrive f;
  const std::vector<uint8_t> a = Block(1);
  const std::vector<uint8_t> b = Block(2);
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(f.Out(Write(kBlock), a).Good());
  ASSERT_TRUE(f.Out(Write(kBlock), b).Good());
  ASSERT_TRUE(f.Out(Write(kBlock), a).Good());
  const TapeMedium& medium = *f.drive->Medium();
  EXPECT_EQ(medium.StoredPayloads(), 2u);
  EXPECT_EQ(medium.StoredPayloadBytes(), 2u * kBlock) << "102 blocks, two contents";

  ASSERT_TRUE(f.None(Locate(99)).Good());
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, a);
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, b);
  EXPECT_EQ(f.In(Read(kBlock), kBlock).Data, a);
  // A shorter read gets the block's first bytes.
  ASSERT_TRUE(f.None(Locate(100)).Good());
  const Outcome part = f.In(Read(512), 512);
  EXPECT_EQ(part.Data, std::vector<uint8_t>(b.begin(), b.begin() + 512));

  // Writing from the beginning again leaves nothing of the old contents.
  ASSERT_TRUE(f.None(Rewind()).Good());
  ASSERT_TRUE(f.Out(Write(kBlock), b).Good());
  EXPECT_EQ(medium.StoredPayloads(), 1u);
  EXPECT_EQ(medium.RecordedObjects(), 1u);
}

struct PaceCase {
  const char* keys;
  uint64_t bytesPerSecond;
};

TEST(SimXrDrivePace, NativeRateOfEachModelOrAGivenOne) {
  const PaceCase cases[] = {
      {"", 0},
      {"pace = off", 0},
      {"model = DDS1\npace = native", 180'000},
      {"model = DDS2\npace = native", 500'000},
      {"model = DDS3X\npace = native", 1'100'000},
      {"model = DDS4\npace = native", 3'000'000},
      {"model = DDS1\npace = 2.4", 2'400'000},
  };
  for (const PaceCase& c : cases) {
    DriveFixture f(c.keys);
    EXPECT_EQ(f.drive->PaceBytesPerSecond(), c.bytesPerSecond) << c.keys;
  }
  for (const char* wrong : {"pace = 0", "pace = fast", "pace = 1000.5", "pace = 0.0001"}) {
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(ParseScenario(DriveScenario(wrong), "t.ini", &scenario, &error)) << wrong;
    EXPECT_NE(error.find("expected off, native or MB/s"), std::string::npos) << error;
  }
}

TEST(SimXrDrivePace, APassTakesItsDataTimeAtTheNativeRate) {
  BlankTapeDrive f("pace = native");  // DDS-4: 3 MB/s
  constexpr int kBlocks = 2048;       // 64 MiB
  const double dataMilliseconds = kBlocks * double{kBlock} / 3'000'000 * 1000;
  const double bufferMilliseconds = double{kPaceBufferBytes} / 3'000'000 * 1000;
  const std::vector<uint8_t> block = Block(3);

  const uint64_t start = f.clock.TickCount();
  for (int i = 0; i < kBlocks; ++i)
    ASSERT_TRUE(f.Out(Write(kBlock), block).Good());
  const double written = static_cast<double>(f.clock.TickCount() - start);
  EXPECT_NEAR(written, dataMilliseconds - bufferMilliseconds, 2.0)
      << "the last buffer's worth is still on its way to the tape";
  ASSERT_TRUE(f.None(WriteFilemarks(0)).Good());
  EXPECT_NEAR(static_cast<double>(f.clock.TickCount() - start), dataMilliseconds, 2.0);

  ASSERT_TRUE(f.None(Rewind()).Good());
  const uint64_t readStart = f.clock.TickCount();
  for (int i = 0; i < kBlocks; ++i)
    ASSERT_TRUE(f.In(Read(kBlock), kBlock).Good());
  EXPECT_NEAR(static_cast<double>(f.clock.TickCount() - readStart), dataMilliseconds, 2.0);

  // Unpaced, the same takes no time.
  BlankTapeDrive unpaced;
  const uint64_t before = unpaced.clock.TickCount();
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(unpaced.Out(Write(kBlock), block).Good());
  EXPECT_EQ(unpaced.clock.TickCount(), before);
}

TEST(SimXrDrive, ACommandLongerThanItsTimeOutIsGivenUpWhenTheTimeOutRunsOut) {
  BlankTapeDrive f("model = DDS1\npace = native",
                   "media = DDS1\n"
                   "[fault slow]\ndevice = 0:0:5:0\ncommand = write\ndelay = 50\ntimes = 2\n");
  const Cdb6 write = Write(kBlock);
  uint64_t start = f.clock.TickCount();
  const CommandResult late = f.Timed(write, 30, Block(4));
  EXPECT_TRUE(late.TimedOut);
  EXPECT_EQ(late.SenseLength, 0u);
  EXPECT_EQ(f.clock.TickCount() - start, 30'000u);
  EXPECT_EQ(f.drive->Medium()->RecordedObjects(), 0u) << "nothing was written";

  start = f.clock.TickCount();
  const CommandResult slow = f.Timed(write, 60, Block(4));
  EXPECT_FALSE(slow.TimedOut);
  EXPECT_EQ(slow.Status, kStatusGood);
  EXPECT_GE(f.clock.TickCount() - start, 50'000u);

  // A flush waits for the buffer: 4 MiB at 0.18 MB/s is over 23 s.
  for (size_t i = 0; i < kPaceBufferBytes / kBlock; ++i) {
    ASSERT_EQ(f.Timed(write, 300, Block(4)).Status, kStatusGood);
  }
  EXPECT_TRUE(f.Timed(WriteFilemarks(0), 10).TimedOut);
  EXPECT_EQ(f.Timed(WriteFilemarks(0), 30).Status, kStatusGood);
}

}  // namespace
}  // namespace sim
