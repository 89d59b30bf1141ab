// The transport over the whole in-process stack: commands reach emulated
// devices, and their answers come back through every layer.
#include <gtest/gtest.h>

#include "tests/support/emulated_stack.h"

namespace {

constexpr char kScenario[] = R"(
[port 0]
driver = aic7xxx
[device 0:0:3:0]
kind = disk
vendor = DISKCO
[device 0:0:5:0]
kind = tape
vendor = TAPEWRX
claimed = yes
class = Tape0
)";

TEST(EmulatedStack, CommandsReachTheDevicesThroughEveryLayer) {
  veltr_test::EmulatedStack stack(kScenario);
  veltr::ScsiTransport& t = stack.transport;
  int type = -1;
  EXPECT_EQ(t.QueryDeviceType(0, 5, 0, &type), 1);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(t.QueryDeviceType(0, 3, 0, &type), 1);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(t.QueryDeviceType(0, 4, 0, &type), qorscsi::SS_NO_DEVICE);
  EXPECT_EQ(type, -1);

  // An opcode the device does not know: CHECK CONDITION, ILLEGAL REQUEST.
  const uint8_t unknown[6] = {0xFF, 0, 0, 0, 0, 0};
  EXPECT_EQ(t.ExecuteScsiCommand(&t.CommandBlock, 0, 3, 0, unknown, 6, nullptr, 0,
                                 veltr::kDirectionOut, 0)
                .Result,
            qorscsi::SS_ERR);
  EXPECT_EQ(t.CommandStatus, 2);
  EXPECT_EQ(t.SenseData[2] & 0x0F, 0x05);
  EXPECT_EQ(t.SenseData[12], 0x20);
}

// A request the library answers before it reaches a device (an absent target,
// an unknown adapter) has no target status, whatever the block held before.
TEST(EmulatedStack, AddressingErrorAfterACheckConditionHasNoTargetStatus) {
  veltr_test::EmulatedStack stack(kScenario);
  veltr::ScsiTransport& t = stack.transport;
  const uint8_t unknown[6] = {0xFF, 0, 0, 0, 0, 0};
  const uint8_t testUnitReady[6] = {0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    uint8_t port, target;
    int status;
  };
  const Case cases[] = {{"absent target", 0, 4, qorscsi::SS_NO_DEVICE},
                        {"unknown adapter", 7, 3, qorscsi::SS_INVALID_HA}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(t.ExecuteScsiCommand(&t.CommandBlock, 0, 3, 0, unknown, 6, nullptr, 0,
                                   veltr::kDirectionOut, 0)
                  .Result,
              qorscsi::SS_ERR);
    const auto sense = t.SenseData;
    EXPECT_EQ(t.ExecuteScsiCommand(&t.CommandBlock, c.port, c.target, 0, testUnitReady, 6, nullptr,
                                   0, veltr::kDirectionOut, 0)
                  .Result,
              c.status);
    EXPECT_EQ(t.CommandStatus, veltr::kNoTargetStatus);
    EXPECT_EQ(t.SenseData, sense);  // the CHECK CONDITION's sense, not the block's fill
    EXPECT_EQ(t.CommandBlock.Srb.SRB_TargStat, 0);
  }
}

}  // namespace
