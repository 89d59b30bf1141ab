// The command set against the emulated XR DDS drive itself (not a scripted
// device): the answers a real drive gives, decoded by the routines.
#include <gtest/gtest.h>

#include <string>

#include "app/common/message_pump.h"
#include "app/common/progress_counter.h"
#include "app/scsi/tape_commands.h"
#include "tests/support/emulated_stack.h"

namespace {

using namespace veltr;

constexpr char kDriveAt[] = "[port 0]\ndriver = aic7xxx\n[device 0:0:5:0]\nkind = xr-dds\n";

struct NullPump : MessagePump {
  void PumpMessages() override {}
};

class CommandsOnEmulator : public ::testing::Test {
 protected:
  // One drive with |deviceKeys| at 0:0:5:0; |sections| follow it.
  void Build(const std::string& deviceKeys, const std::string& sections = "") {
    stack_ = std::make_unique<veltr_test::EmulatedStack>(kDriveAt + deviceKeys + "\n" + sections);
    drive_.DrivePort = 0;
    drive_.DriveTarget = 5;
    drive_.DriveLun = 0;
    drive_.ExerciseBufferKiB = 128;
    commands_ = std::make_unique<TapeCommands>(stack_->transport, drive_, stack_->clock, run_);
  }
  // TEST UNIT READY until the drive is ready (unit attentions and loading
  // pass on the virtual clock).
  bool Ready() {
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (commands_->TestUnitReady().Status == 0) return true;
      stack_->clock.Advance(2000);
    }
    return false;
  }
  // TEST UNIT READY until no unit attention is pending (tape or not).
  void ClearAttention() {
    for (int attempt = 0; attempt < 8; ++attempt) {
      if (commands_->TestUnitReady().Status == 0 || (Sense()[2] & 0x0F) != 0x06) return;
    }
  }
  const std::array<uint8_t, 128>& Sense() { return stack_->transport.SenseData; }

  std::unique_ptr<veltr_test::EmulatedStack> stack_;
  DriveRecord drive_{};
  RunState run_;
  std::unique_ptr<TapeCommands> commands_;
};

constexpr char kTapes[] = R"(
[cartridge small-blocks]
type = data
media = DDS4
content = 4 x 512, filemark, 2 x 32768
)";

TEST_F(CommandsOnEmulator, ShortBlocksAreAcceptedWithTheirResidueUnlessStrict) {
  Build("model = DDS4\nloaded = small-blocks", kTapes);
  ASSERT_TRUE(Ready());
  veltr::CommandOutcome read = commands_->ReadData(65536, BlockLengthCheck::kAcceptShorter);
  EXPECT_EQ(read.Status, 0);
  EXPECT_EQ(read.Residue, 65536 - 512);
  EXPECT_EQ(commands_->ReadData(65536, BlockLengthCheck::kStrict).Status, 2);
  EXPECT_EQ(commands_->ReadData(512, BlockLengthCheck::kStrict).Status, 0);
  EXPECT_EQ(commands_->ReadData(512, BlockLengthCheck::kStrict).Status, 0);
  // The filemark is no block: it stays a CHECK CONDITION with its bit set.
  read = commands_->ReadData(65536, BlockLengthCheck::kAcceptShorter);
  EXPECT_EQ(read.Status, 2);
  EXPECT_EQ(read.Category, veltr::OutcomeCategory::kFilemark);
  EXPECT_NE(Sense()[2] & 0x80, 0);
  read = commands_->ReadData(65536, BlockLengthCheck::kAcceptShorter);
  EXPECT_EQ(read.Status, 0);
  EXPECT_EQ(read.Residue, 32768);
}

TEST_F(CommandsOnEmulator, WrittenBlocksReadBackAfterLocateAndRewind) {
  Build("model = DDS4\nloaded = blank", "[cartridge blank]\ntype = blank\nmedia = DDS4\n");
  ASSERT_TRUE(Ready());
  commands_->SetDataCompression(false);
  EXPECT_EQ(commands_->LocateToStart().Status, 0);
  EXPECT_EQ(commands_->Rewind().Status, 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(commands_->WriteData(32768).Status, 0);
  EXPECT_EQ(commands_->WriteFilemarks().Status, 0);
  EXPECT_EQ(commands_->Rewind().Status, 0);
  for (int i = 0; i < 3; ++i) {
    const veltr::CommandOutcome read = commands_->ReadData(65536, BlockLengthCheck::kAcceptShorter);
    EXPECT_EQ(read.Status, 0);
    EXPECT_EQ(read.Residue, 32768);
  }
  // Nothing more was written: end of data, BLANK CHECK.
  const veltr::CommandOutcome end = commands_->ReadData(32768, BlockLengthCheck::kAcceptShorter);
  EXPECT_EQ(end.Status, 2);
  EXPECT_EQ(end.Category, veltr::OutcomeCategory::kEndOfData);
  EXPECT_EQ(Sense()[2] & 0x0F, 0x08);
}

TEST_F(CommandsOnEmulator, CompressionIsSwitchedThroughTheModePage) {
  Build("model = DDS4\nloaded = small-blocks", kTapes);
  ASSERT_TRUE(Ready());
  for (bool enable : {true, false, true}) {
    commands_->SetDataCompression(enable);
    EXPECT_EQ(stack_->transport.CommandStatus, 0);
    ASSERT_EQ(commands_->ModeSense(ModePageControl::kCurrent, 0x0F).Result, 1);
    EXPECT_EQ(stack_->transport.TransferBuffer[13], 0x0E);
    EXPECT_EQ((stack_->transport.TransferBuffer[14] & 0x80) != 0, enable);
  }
}

TEST_F(CommandsOnEmulator, IdentityTextsOfEveryModel) {
  const struct {
    const char* model;
    const char* product;
    const char* code;
    size_t serialLength;
  } models[] = {
      {"DDS1", "DDS1-DRIVE", "0x00010003", 10}, {"DDS2", "DDS2-DRIVE", "0x00020002", 10},
      {"DDS3", "DDS3-DRIVE", "0x00030001", 10}, {"DDS3X", "DDS3X-DRIVE", "0x00030007", 10},
      {"DDS4", "DDS4-DRIVE", "0x00040001", 10},
  };
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    Build(std::string("model = ") + m.model);
    const DriveAddress address{0, 5, 0};
    EXPECT_EQ(commands_->ReadIdentity(address), kIdentityRead);
    EXPECT_STREQ(commands_->InquiryVendor.data(), "XR      ");
    EXPECT_EQ(std::string(commands_->InquiryProduct.data()).rfind(m.product, 0), 0u);
    std::string code, servo, serial;
    EXPECT_TRUE(commands_->ReadProductCode(address, code));
    EXPECT_EQ(code, m.code);
    EXPECT_TRUE(commands_->ReadServoRevision(address, servo));
    EXPECT_FALSE(servo.empty());
    // The serial number's location follows the product code.
    std::snprintf(drive_.ProductCode, sizeof(drive_.ProductCode), "%s", code.c_str());
    ClearAttention();
    EXPECT_TRUE(commands_->ReadSerialNumber(address, serial));
    EXPECT_EQ(serial.size(), m.serialLength) << serial;
  }
}

TEST_F(CommandsOnEmulator, CountersAgreeBetweenDriveMemoryAndBuffer3) {
  Build("model = DDS4\ncounters = 600, 12, 300, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15");
  ClearAttention();
  const DriveAddress address{0, 5, 0};
  int32_t value = 0;
  ASSERT_TRUE(commands_->ReadDriveCounter(address, CounterWidth::kThreeBytes, 0xF786, value));
  commands_->ReadBuffer3();
  const auto& buffer = stack_->transport.TransferBuffer;
  const int32_t fromBuffer = (buffer[0xA7] << 16) | (buffer[0xA8] << 8) | buffer[0xA9];
  EXPECT_EQ(value, fromBuffer);
  EXPECT_GE(value, 300);  // minutes with a tape loaded only grow

  commands_->ReadDriveWords(0xF7A4, 0xF7A4);
  EXPECT_EQ((buffer[0] << 8) | buffer[1], 14);  // counter 14, two bytes at F7A4h
  uint8_t lamps = 0;
  EXPECT_TRUE(commands_->ReadDiagnosticByte(address, lamps));
}

TEST_F(CommandsOnEmulator, TapeCounterComesFromLogPage30) {
  Build("model = DDS4\nloaded = counted", "[cartridge counted]\ntype = blank\nloads = 7\n");
  ASSERT_TRUE(Ready());
  uint32_t counter = 0;
  EXPECT_EQ(commands_->ReadLogParameter13(counter), kRoutinePassed);
  EXPECT_GE(counter, 7u);
  // The second unload meets an empty drive: NOT READY, as on a real drive.
  EXPECT_EQ(commands_->UnloadTape().Status, 2);
  EXPECT_EQ(Sense()[12], 0x3A);
  // No tape: the parameter is absent.
  EXPECT_EQ(commands_->ReadLogParameter13(counter), kParameterNotFound);
}

TEST_F(CommandsOnEmulator, ErrorRateRisesWithADirtyHeadAndFallsAfterCleaning) {
  Build(
      "model = DDS4\nhead = dirty\nloaded = blank\nqueue = cleaner\ncycle = yes\n"
      "operator-delay = 1",
      "[cartridge cleaner]\ntype = cleaning\n[cartridge blank]\ntype = blank\nmedia = DDS4\n");
  ASSERT_TRUE(Ready());
  auto measure = [&] {
    EXPECT_EQ(commands_->Rewind().Status, 0);
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(commands_->WriteData(32768).Status, 0);
    EXPECT_EQ(commands_->WriteFilemarks().Status, 0);
    commands_->ReadErrorCounters(ErrorCounterPass::kAfterWrite);
    const std::vector<uint8_t> counters(stack_->transport.TransferBuffer.begin(),
                                        stack_->transport.TransferBuffer.begin() + 100);
    commands_->ModeSense(ModePageControl::kCurrent, 0);
    auto reading = DecodeErrorRate(counters, stack_->transport.TransferBuffer);
    EXPECT_TRUE(reading.has_value());
    return reading.has_value() ? reading->Rate : -1.0f;
  };
  const float dirty = measure();
  // Out with the tape; the operator brings the cleaning cartridge, which
  // cleans and leaves; then the tape again.
  commands_->UnloadTape();
  bool cleaned = false;
  for (int i = 0; i < 120 && !cleaned; ++i) {
    commands_->TestUnitReady();
    cleaned = Sense()[12] == 0x30 && Sense()[13] == 0x03;
    stack_->clock.Advance(2000);
  }
  EXPECT_TRUE(cleaned);
  ASSERT_TRUE(Ready());
  const float clean = measure();
  EXPECT_GT(dirty, 0.005f);
  EXPECT_LT(clean, dirty / 10);
}

TEST_F(CommandsOnEmulator, BufferExercisesRunOnTheDrivesBuffer) {
  Build("model = DDS4");
  ClearAttention();
  NullPump pump;
  ProgressCounter progress;
  EXPECT_EQ(commands_->WriteBufferExercise(progress, pump), kRoutinePassed);
  EXPECT_EQ(commands_->ReadBufferExercise(progress, pump), kRoutinePassed);
  EXPECT_EQ(progress.Steps(), 1 + 25 + 25 + 1);
}

TEST_F(CommandsOnEmulator, UnloadWaitsForALoadingTape) {
  Build("model = DDS4\nqueue = small-blocks\noperator-delay = 1", kTapes);
  // Empty drive, waited on: the operator inserts the tape, which loads.
  bool loading = false;
  for (int i = 0; i < 10 && !loading; ++i) {
    commands_->TestUnitReady();
    loading = Sense()[12] == 0x04 && Sense()[13] == 0x01;
    if (!loading) stack_->clock.Advance(1000);
  }
  ASSERT_TRUE(loading);
  // The unload waits, a second at a time, while the tape loads; the unit
  // attention of the finished load ends the wait and the second unload
  // takes the tape out.
  const uint64_t before = stack_->clock.TickCount();
  EXPECT_EQ(commands_->UnloadTape().Status, 0);
  EXPECT_EQ(commands_->TestUnitReady().Status, 2);
  EXPECT_EQ(Sense()[12], 0x3A);
  EXPECT_GT(stack_->clock.TickCount() - before, 1000u);
  EXPECT_LE(stack_->clock.TickCount() - before, 61000u);
}

}  // namespace
