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
                                 veltr::kDirectionOut, &t.CommandStatus, 0),
            qorscsi::SS_ERR);
  EXPECT_EQ(t.CommandStatus, 2);
  EXPECT_EQ(t.SenseData[2] & 0x0F, 0x05);
  EXPECT_EQ(t.SenseData[12], 0x20);
}

}  // namespace
