// A device whose sg node another program holds exclusively (every open of it
// fails with EBUSY): INQUIRY is answered from what the kernel keeps of the
// device in sysfs, as the device would answer it; every other command is
// refused as a device another program holds.
#include <cerrno>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "tests/qorscsi/ports/linux/driver_fixture.h"

namespace qorscsi::linux_testing {
namespace {

constexpr uint8_t kUntouched = 0xAA;
constexpr char kDevice[] = "sys/bus/scsi/devices/2:0:6:0";

// Bytes 0, 1, 2, ... as long as |length|.
std::string Counting(size_t length, uint8_t first = 0) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>(first + i);
  return bytes;
}

class LinuxBusyNodeTest : public DriverTest {
 protected:
  void SetUp() override {
    tree.AddHost(2);
    tree.AddDevice("2:0:6:0").Generic(3).Inquiry(Counting(96));
    tree.WriteFile(std::string(kDevice) + "/vpd_pg80", Counting(14, 0x80));
    tree.WriteFile(std::string(kDevice) + "/vpd_pg0", Counting(7, 0x40));
    calls.nodes[tree.NodePath("sg3")] = FakeNode{EBUSY, EBUSY, EBUSY};
    port_ = OpenPort(0);
  }
  void TearDown() override { driver.Close(port_); }

  // Sends |cdb| to the device with a buffer of |room| bytes, all kUntouched
  // before; the buffer afterwards in |data|.
  int Send(std::vector<uint8_t> cdb, size_t room, std::vector<uint8_t>* data,
           PassThroughResult* result, uint8_t direction = kDataIn) {
    data->assign(room, kUntouched);
    PassThroughRequest request;
    request.Address = {0, 0, 6, 0};
    request.Cdb = cdb.data();
    request.CdbLength = static_cast<uint8_t>(cdb.size());
    request.DataIn = room == 0 ? kDataUnspecified : direction;
    request.Data = room == 0 ? nullptr : data->data();
    request.DataLength = static_cast<uint32_t>(room);
    sense_.fill(kUntouched);
    request.Sense = sense_.data();
    request.SenseCapacity = static_cast<uint8_t>(sense_.size());
    result->ScsiStatus = 0xFF;
    result->SenseLength = 0xFF;
    return driver.PassThrough(port_, request, result);
  }

  PortHandle port_ = kInvalidPortHandle;
  std::array<uint8_t, 32> sense_{};
};

// The answer holds what a device would have sent: as many bytes of the
// kernel's copy as the allocation length and the buffer allow; the rest of
// the buffer is left as it was, and no command reaches the device.
TEST_F(LinuxBusyNodeTest, InquiryIsAnsweredFromWhatTheKernelKeepsOfTheDevice) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    size_t room;
    std::string answer;  // the bytes written from the start of the buffer
  };
  const Case cases[] = {
      {"standard, 36 bytes", {0x12, 0, 0, 0, 36, 0}, 64, Counting(36)},
      {"standard, all the kernel keeps", {0x12, 0, 0, 0, 255, 0}, 255, Counting(96)},
      {"standard, 16-bit allocation length", {0x12, 0, 0, 0x01, 0x00, 0}, 300, Counting(96)},
      {"standard, a buffer shorter than asked for", {0x12, 0, 0, 0, 96, 0}, 20, Counting(20)},
      {"standard, allocation length 0", {0x12, 0, 0, 0, 0, 0}, 36, ""},
      {"unit serial number page", {0x12, 0x01, 0x80, 0, 255, 0}, 255, Counting(14, 0x80)},
      {"unit serial number page, cut", {0x12, 0x01, 0x80, 0, 4, 0}, 255, Counting(4, 0x80)},
      {"supported pages", {0x12, 0x01, 0x00, 0, 255, 0}, 32, Counting(7, 0x40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data;
    PassThroughResult result;
    ASSERT_EQ(Send(c.cdb, c.room, &data, &result), 0);
    EXPECT_EQ(result.ScsiStatus, 0);
    EXPECT_EQ(result.SenseLength, 0);
    EXPECT_EQ(result.HostStatus, 0);
    ASSERT_EQ(data.size(), c.room);
    EXPECT_EQ(std::string(data.begin(), data.begin() + static_cast<long>(c.answer.size())),
              c.answer);
    for (size_t i = c.answer.size(); i < data.size(); ++i)
      ASSERT_EQ(data[i], kUntouched) << "byte " << i;
  }
  EXPECT_TRUE(calls.sgIoCalls.empty());
  EXPECT_EQ(calls.OpenCount(), 0u);
}

// What the kernel does not keep cannot be answered: the command fails as
// one to a device another program holds, and the buffer is left alone.
TEST_F(LinuxBusyNodeTest, EveryOtherCommandIsRefusedAsHeld) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cdb;
    size_t room;
    uint8_t direction;
  };
  const Case cases[] = {
      {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, 0, kDataUnspecified},
      {"REWIND", {0x01, 0, 0, 0, 0, 0}, 0, kDataUnspecified},
      {"MODE SENSE", {0x1A, 0, 0x3F, 0, 255, 0}, 255, kDataIn},
      {"READ BUFFER", {0x3C, 0x01, 0x01, 0, 0x01, 0x84, 0, 0, 0x07, 0}, 7, kDataIn},
      {"a vendor page the kernel does not keep", {0x12, 0x01, 0xC0, 0, 0x5E, 0}, 94, kDataIn},
      {"device identification, not kept here", {0x12, 0x01, 0x83, 0, 255, 0}, 255, kDataIn},
      {"a page code without EVPD", {0x12, 0, 0x80, 0, 255, 0}, 255, kDataIn},
      {"CmdDt", {0x12, 0x02, 0x12, 0, 255, 0}, 255, kDataIn},
      {"INQUIRY sending data", {0x12, 0, 0, 0, 36, 0}, 36, kDataOut},
      {"INQUIRY without its allocation length", {0x12, 0, 0, 0}, 36, kDataIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data;
    PassThroughResult result;
    EXPECT_EQ(Send(c.cdb, c.room, &data, &result, c.direction), EBUSY);
    EXPECT_EQ(std::vector<uint8_t>(c.room, kUntouched), data);
  }
  EXPECT_TRUE(calls.sgIoCalls.empty());
  EXPECT_EQ(calls.OpenCount(), 0u);
}

TEST_F(LinuxBusyNodeTest, AMissingOrEmptyAttributeAnswersNothing) {
  std::vector<uint8_t> data;
  PassThroughResult result;
  tree.Remove(std::string(kDevice) + "/inquiry");
  EXPECT_EQ(Send({0x12, 0, 0, 0, 36, 0}, 36, &data, &result), EBUSY);
  tree.WriteFile(std::string(kDevice) + "/inquiry", "");
  EXPECT_EQ(Send({0x12, 0, 0, 0, 36, 0}, 36, &data, &result), EBUSY);
  tree.WriteFile(std::string(kDevice) + "/vpd_pg80", "");
  EXPECT_EQ(Send({0x12, 0x01, 0x80, 0, 255, 0}, 255, &data, &result), EBUSY);
  EXPECT_EQ(std::vector<uint8_t>(255, kUntouched), data);
}

// A node that opens is asked as before, INQUIRY too.
TEST_F(LinuxBusyNodeTest, ANodeThatOpensTakesTheCommandItself) {
  calls.nodes[tree.NodePath("sg3")] = FakeNode{};
  std::vector<uint8_t> data;
  PassThroughResult result;
  ASSERT_EQ(Send({0x12, 0, 0, 0, 36, 0}, 36, &data, &result), 0);
  ASSERT_EQ(calls.sgIoCalls.size(), 1u);
  EXPECT_EQ(calls.sgIoCalls[0].path, tree.NodePath("sg3"));
}

// Whether another program holds the device, as the kernel tells: every
// open of the node refused as busy. A hold of this process's own, a node
// that opens, or none, is no other program's.
TEST_F(LinuxBusyNodeTest, ADeviceHeldElsewhereIsToldWithWhatIsKnownOfItsHolder) {
  std::string holder = "unchanged";
  EXPECT_TRUE(driver.HeldElsewhere({0, 0, 6, 0}, &holder));
  EXPECT_EQ(holder, "") << "no process of this machine has the fake node open";
  EXPECT_FALSE(driver.HeldElsewhere({0, 0, 7, 0}, &holder)) << "no such device";
  EXPECT_FALSE(driver.HeldElsewhere({5, 0, 6, 0}, &holder)) << "no such port";

  calls.nodes[tree.NodePath("sg3")] = FakeNode{};
  EXPECT_FALSE(driver.HeldElsewhere({0, 0, 6, 0}, &holder));
  EXPECT_EQ(calls.OpenCount(), 0u);
  ASSERT_EQ(driver.HoldDevice({0, 0, 6, 0}, true, nullptr), 0);
  calls.nodes[tree.NodePath("sg3")] = FakeNode{EBUSY, EBUSY, EBUSY};  // as beside our O_EXCL
  EXPECT_FALSE(driver.HeldElsewhere({0, 0, 6, 0}, &holder));
  ASSERT_EQ(driver.HoldDevice({0, 0, 6, 0}, false, nullptr), 0);
  EXPECT_EQ(calls.OpenCount(), 0u);
}

}  // namespace
}  // namespace qorscsi::linux_testing
