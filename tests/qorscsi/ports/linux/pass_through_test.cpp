// Commands through SG_IO: what the kernel is given, what comes back, and the
// descriptors behind class-device and port handles.
#include <fcntl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "tests/qorscsi/ports/linux/driver_fixture.h"

namespace qorscsi::linux_testing {
namespace {

constexpr uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint16_t kDriverSenseStatus = 0x08;

class LinuxPassThroughTest : public DriverTest {
 protected:
  void SetUp() override { tape_ = OpenClassDevice("Tape0", "nst0"); }
  void TearDown() override { driver.Close(tape_); }

  // A command without data, as a TEST UNIT READY is.
  static PassThroughRequest NoData() {
    PassThroughRequest request;
    request.Cdb = kTestUnitReady;
    request.CdbLength = sizeof(kTestUnitReady);
    request.DataIn = kDataUnspecified;
    request.TimeoutSeconds = 10;
    return request;
  }

  // Runs |request| on the tape. Returns what PassThrough returns.
  int Run(const PassThroughRequest& request, PassThroughResult* result = nullptr) {
    PassThroughResult ignored;
    return driver.PassThrough(tape_, request, result != nullptr ? result : &ignored);
  }
  const sg_io_hdr_t& LastHeader() const { return calls.sgIoCalls.back().header; }

  PortHandle tape_ = kInvalidPortHandle;
};

TEST_F(LinuxPassThroughTest, DirectionFollowsDataInAndLength) {
  std::array<uint8_t, 512> buffer{};
  struct Case {
    uint8_t dataIn;
    uint32_t length;
    int direction;
  };
  const Case cases[] = {
      {kDataIn, 512, SG_DXFER_FROM_DEV},    {kDataOut, 512, SG_DXFER_TO_DEV},
      {kDataIn, 0, SG_DXFER_NONE},          {kDataOut, 0, SG_DXFER_NONE},
      {kDataUnspecified, 0, SG_DXFER_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.dataIn) << "/" << c.length);
    PassThroughRequest request = NoData();
    request.DataIn = c.dataIn;
    request.Data = buffer.data();
    request.DataLength = c.length;
    ASSERT_EQ(Run(request), 0);
    const sg_io_hdr_t& header = LastHeader();
    EXPECT_EQ(header.interface_id, 'S');
    EXPECT_EQ(header.dxfer_direction, c.direction);
    EXPECT_EQ(header.dxfer_len, c.length);
    EXPECT_EQ(header.dxferp, c.length > 0 ? buffer.data() : nullptr);
    EXPECT_EQ(calls.sgIoCalls.back().path, tree.NodePath("nst0"));
  }
}

TEST_F(LinuxPassThroughTest, TimeOutIsInMillisecondsAndSaturates) {
  struct Case {
    uint32_t seconds;
    unsigned int milliseconds;
  };
  const Case cases[] = {{0, 0},
                        {1, 1000},
                        {3600, 3600000},
                        {UINT_MAX / 1000, UINT_MAX / 1000 * 1000},
                        {UINT_MAX / 1000 + 1, UINT_MAX},
                        {UINT32_MAX, UINT_MAX}};
  for (const Case& c : cases) {
    PassThroughRequest request = NoData();
    request.TimeoutSeconds = c.seconds;
    ASSERT_EQ(Run(request), 0);
    EXPECT_EQ(LastHeader().timeout, c.milliseconds) << c.seconds;
  }
}

TEST_F(LinuxPassThroughTest, CommandLengthIsCappedAt16Bytes) {
  std::array<uint8_t, 32> cdb{};
  for (size_t i = 0; i < cdb.size(); ++i)
    cdb[i] = static_cast<uint8_t>(0xA0 + i);
  for (uint8_t length : {1, 6, 10, 12, 16, 17, 32}) {
    PassThroughRequest request = NoData();
    request.Cdb = cdb.data();
    request.CdbLength = length;
    ASSERT_EQ(Run(request), 0);
    const size_t sent = std::min<size_t>(length, 16);
    EXPECT_EQ(LastHeader().cmd_len, sent) << int(length);
    EXPECT_EQ(calls.sgIoCalls.back().cdb, std::vector<uint8_t>(cdb.begin(), cdb.begin() + sent));
  }
}

TEST_F(LinuxPassThroughTest, SenseIsBoundedByItsCapacityAndCheckConditionPassesUp) {
  std::vector<uint8_t> sense(40);
  for (size_t i = 0; i < sense.size(); ++i)
    sense[i] = static_cast<uint8_t>(0x70 + i);
  struct Case {
    uint8_t capacity;
    size_t returned;                        // bytes the kernel has
    std::optional<uint8_t> reportedLength;  // sb_len_wr, when it claims more than it wrote
    uint8_t expectedLength;
  };
  const Case cases[] = {
      {18, 40, std::nullopt, 18},
      {32, 18, std::nullopt, 18},
      {18, 40, 40, 18},  // a length beyond the space is cut to the space
      {0, 40, std::nullopt, 0},
  };
  constexpr uint8_t kUntouched = 0xEE;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.capacity));
    std::array<uint8_t, 64> space;
    space.fill(kUntouched);
    calls.reply.status = kStatusCheckCondition;
    calls.reply.driverStatus = kDriverSenseStatus;
    calls.reply.sense.assign(sense.begin(), sense.begin() + c.returned);
    calls.reply.senseLengthWritten = c.reportedLength;
    PassThroughRequest request = NoData();
    request.Sense = c.capacity > 0 ? space.data() : nullptr;
    request.SenseCapacity = c.capacity;
    PassThroughResult result;
    ASSERT_EQ(Run(request, &result), 0);
    EXPECT_EQ(LastHeader().mx_sb_len, c.capacity);
    EXPECT_EQ(result.ScsiStatus, kStatusCheckCondition);
    EXPECT_EQ(result.SenseLength, c.expectedLength);
    for (size_t i = 0; i < space.size(); ++i) {
      const uint8_t expected = i < std::min<size_t>(c.capacity, c.returned) ? sense[i] : kUntouched;
      ASSERT_EQ(space[i], expected) << "byte " << i;
    }
  }
}

TEST_F(LinuxPassThroughTest, HostStatusMapsToAnErrno) {
  struct Case {
    uint16_t hostStatus;
    int error;
  };
  const Case cases[] = {
      {0x00, 0},         {0x01, ENODEV},    {0x02, EBUSY},  {0x03, ETIMEDOUT},  {0x04, ENODEV},
      {0x05, ECANCELED}, {0x06, EIO},       {0x07, EIO},    {0x08, ECONNRESET}, {0x09, EIO},
      {0x0A, EIO},       {0x0B, EAGAIN},    {0x0C, EAGAIN}, {0x0D, EAGAIN},     {0x0E, EAGAIN},
      {0x0F, ENOLINK},   {0x10, EREMOTEIO}, {0x11, EBADE},  {0x12, ENOSPC},     {0x13, ENODATA},
      {0x14, ENOLINK},   {0x15, EIO},       {0xFF, EIO},    {0x100, EIO},
  };
  for (const Case& c : cases) {
    calls.reply.hostStatus = c.hostStatus;
    calls.reply.status = kStatusBusy;
    PassThroughResult result;
    EXPECT_EQ(Run(NoData(), &result), c.error) << std::hex << c.hostStatus;
    if (c.error == 0) {
      EXPECT_EQ(result.ScsiStatus, kStatusBusy);
    }
  }
}

TEST_F(LinuxPassThroughTest, DriverStatusMapsToAnErrno) {
  struct Case {
    uint16_t driverStatus;
    int error;
  };
  const Case cases[] = {
      {0x00, 0},         {0x08, 0},  // sense came back: a normal outcome
      {0x28, 0},                     // with a suggestion in the high nibble
      {0x06, ETIMEDOUT}, {0x26, ETIMEDOUT}, {0x01, EIO}, {0x02, EIO}, {0x03, EIO},
      {0x04, EIO},       {0x05, EIO},       {0x07, EIO}, {0x0F, EIO},
  };
  for (const Case& c : cases) {
    calls.reply.driverStatus = c.driverStatus;
    EXPECT_EQ(Run(NoData()), c.error) << std::hex << c.driverStatus;
  }
  // The host status is looked at first.
  calls.reply.hostStatus = 0x03;
  calls.reply.driverStatus = 0x04;
  EXPECT_EQ(Run(NoData()), ETIMEDOUT);
}

TEST_F(LinuxPassThroughTest, AFailedIoctlReturnsItsErrno) {
  for (int error : {EINTR, EPERM, ENODEV, ENOMEM}) {
    calls.reply.error = error;
    EXPECT_EQ(Run(NoData()), error);
  }
}

TEST_F(LinuxPassThroughTest, AGoodCommandReportsItsStatusAndNoSense) {
  std::array<uint8_t, 18> sense{};
  PassThroughRequest request = NoData();
  request.Sense = sense.data();
  request.SenseCapacity = sense.size();
  PassThroughResult result{0xAA, 0xAA};
  ASSERT_EQ(Run(request, &result), 0);
  EXPECT_EQ(result.ScsiStatus, kStatusGood);
  EXPECT_EQ(result.SenseLength, 0);
}

// Ports reach their devices through the devices' sg nodes.
class LinuxPortPassThroughTest : public DriverTest {
 protected:
  void SetUp() override {
    tree.AddHost(0);
    tree.AddHost(2);
    tree.AddDevice("2:0:6:0").BoundTo("st").Generic(3).Tape(1);
    tree.AddDevice("2:1:2:0").Generic(7);
    tree.AddDevice("2:0:5:0");  // no sg node
    tree.AddDevice("0:0:6:0").Generic(0);
    for (const char* node : {"sg0", "sg3", "sg7"})
      calls.nodes[tree.NodePath(node)];
  }

  static PassThroughRequest To(uint8_t bus, uint8_t target, uint8_t lun) {
    PassThroughRequest request;
    request.Address = {0x7E, bus, target, lun};  // the port number is the handle's
    request.Cdb = kTestUnitReady;
    request.CdbLength = sizeof(kTestUnitReady);
    return request;
  }
};

// Each command opens the addressed device's sg node and closes it after: a
// process that scanned or read a device keeps no descriptor of it, which
// would keep another process from holding it (the kernel gives a node
// exclusively only while nobody has it open).
TEST_F(LinuxPortPassThroughTest, CommandsGoToTheSgNodeOfTheAddressedDeviceOpenedForEach) {
  const PortHandle port = OpenPort(1);
  PassThroughResult result;
  ASSERT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  ASSERT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  ASSERT_EQ(driver.PassThrough(port, To(1, 2, 0), &result), 0);
  ASSERT_EQ(calls.sgIoCalls.size(), 3u);
  EXPECT_EQ(calls.sgIoCalls[0].path, tree.NodePath("sg3"));
  EXPECT_EQ(calls.sgIoCalls[1].path, tree.NodePath("sg3"));
  EXPECT_EQ(calls.sgIoCalls[2].path, tree.NodePath("sg7"));
  ASSERT_EQ(calls.opens.size(), 3u);
  EXPECT_EQ(calls.opens[0].second, kReadWriteOpen);
  EXPECT_EQ(calls.OpenCount(), 0u);

  // Another process (a driver of its own on the same system) may hold it.
  LinuxPortDriver other(calls, tree.Root());
  EXPECT_EQ(other.HoldDevice({1, 0, 6, 0}, true, nullptr), 0);
  EXPECT_EQ(calls.opens.back(), std::make_pair(tree.NodePath("sg3"), kReadWriteOpen | O_EXCL));
  EXPECT_EQ(calls.OpenCount(), 1u);
  EXPECT_EQ(other.HoldDevice({1, 0, 6, 0}, false, nullptr), 0);
  driver.Close(port);
}

TEST_F(LinuxPortPassThroughTest, AnAddressWithoutAnSgNodeIsENODEV) {
  const PortHandle port = OpenPort(1);
  PassThroughResult result;
  EXPECT_EQ(driver.PassThrough(port, To(0, 5, 0), &result), ENODEV);         // device, no sg node
  EXPECT_EQ(driver.PassThrough(port, To(0, 9, 0), &result), ENODEV);         // no device
  EXPECT_EQ(driver.PassThrough(OpenPort(0), To(1, 2, 0), &result), ENODEV);  // other host's
  tree.WriteFile("sys/bus/scsi/devices/2:0:5:0/scsi_generic/sgX/dev", "");
  EXPECT_EQ(driver.PassThrough(port, To(0, 5, 0), &result), ENODEV);  // no sg name
  EXPECT_TRUE(calls.opens.empty());
  EXPECT_TRUE(calls.sgIoCalls.empty());
}

TEST_F(LinuxPortPassThroughTest, OpenErrorsOfTheSgNodePassThroughUnchanged) {
  const PortHandle port = OpenPort(1);
  PassThroughResult result;
  calls.nodes[tree.NodePath("sg3")] = FakeNode{EACCES, EACCES};
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), EACCES);
  calls.nodes[tree.NodePath("sg3")] = FakeNode{EBUSY, 0};
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), EBUSY);
  EXPECT_TRUE(calls.sgIoCalls.empty());

  // Read permission alone still opens, read-only.
  calls.nodes[tree.NodePath("sg3")] = FakeNode{EACCES, 0};
  calls.opens.clear();
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  ASSERT_EQ(calls.opens.size(), 2u);
  EXPECT_EQ(calls.opens[1].second, kReadOnlyOpen);
  driver.Close(port);
}

// A held device's sg node is opened exclusively, once the driver's own
// descriptor of it is closed, and its commands go through that descriptor;
// letting go closes it. A node another program has open is refused.
TEST_F(LinuxPortPassThroughTest, AHeldDeviceHasItsSgNodeExclusively) {
  const PortHandle port = OpenPort(1);
  PassThroughResult result;
  ASSERT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);  // sg3, as before
  const ScsiAddress address{1, 0, 6, 0};
  ASSERT_EQ(driver.HoldDevice(address, true, nullptr), 0);
  EXPECT_EQ(calls.opens.back(), std::make_pair(tree.NodePath("sg3"), kReadWriteOpen | O_EXCL));
  EXPECT_EQ(calls.OpenCount(), 1u);
  ASSERT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  EXPECT_EQ(calls.opens.size(), 2u);
  EXPECT_EQ(calls.sgIoCalls.back().path, tree.NodePath("sg3"));
  EXPECT_EQ(driver.DeviceIdentity(address), "linux:2:0:6:0");
  ASSERT_EQ(driver.HoldDevice(address, false, nullptr), 0);
  EXPECT_EQ(calls.OpenCount(), 0u);

  calls.nodes[tree.NodePath("sg3")].exclusiveError = EBUSY;
  std::string holder = "unchanged";
  EXPECT_EQ(driver.HoldDevice(address, true, &holder), EBUSY);
  EXPECT_EQ(holder, "") << "no process of this machine has the fake node open";
  // A device without an sg node, and a node this user may not write, are
  // not held, and nothing fails.
  EXPECT_EQ(driver.HoldDevice({1, 0, 5, 0}, true, nullptr), 0);
  calls.nodes[tree.NodePath("sg7")] = FakeNode{EACCES, 0};
  EXPECT_EQ(driver.HoldDevice({1, 1, 2, 0}, true, nullptr), 0);
  EXPECT_EQ(driver.HoldDevice({9, 0, 6, 0}, true, nullptr), ENODEV);
  EXPECT_EQ(calls.OpenCount(), 0u);
  driver.Close(port);
}

// A device's names: its H:C:T:L, its sg node and st's node that does not
// rewind, as sysfs names them, and whether this process may open the sg
// node for writing (an open for writing tells, closed at once; a hold of
// this process's shows it; a node another program holds tells nothing).
TEST_F(LinuxPortPassThroughTest,
       ADevicesNamesAreItsAddressAndNodesAndWhetherItsSgNodeOpensForWriting) {
  DeviceNames names = driver.NamesOf({1, 0, 6, 0});
  EXPECT_EQ(names.Address, "2:0:6:0");
  EXPECT_EQ(names.Generic, "/dev/sg3");
  EXPECT_EQ(names.Tape, "/dev/nst1");
  EXPECT_EQ(names.Writable, std::optional<bool>(true));
  EXPECT_EQ(calls.opens.back(), std::make_pair(tree.NodePath("sg3"), kReadWriteOpen));
  EXPECT_EQ(calls.OpenCount(), 0u);

  struct Case {
    FakeNode node;
    std::optional<bool> writable;
  };
  for (const Case& c : {Case{FakeNode{EACCES, 0}, false}, Case{FakeNode{EROFS, 0}, false},
                        Case{FakeNode{EPERM, EPERM}, false}, Case{FakeNode{EBUSY, EBUSY}, {}}}) {
    calls.nodes[tree.NodePath("sg3")] = c.node;
    EXPECT_EQ(driver.NamesOf({1, 0, 6, 0}).Writable, c.writable) << c.node.readWriteError;
  }
  calls.nodes[tree.NodePath("sg3")] = FakeNode{};
  ASSERT_EQ(driver.HoldDevice({1, 0, 6, 0}, true, nullptr), 0);
  calls.nodes[tree.NodePath("sg3")].readWriteError = EBUSY;  // as sg answers beside O_EXCL
  EXPECT_EQ(driver.NamesOf({1, 0, 6, 0}).Writable, std::optional<bool>(true));
  ASSERT_EQ(driver.HoldDevice({1, 0, 6, 0}, false, nullptr), 0);

  names = driver.NamesOf({1, 1, 2, 0});  // no tape driver
  EXPECT_EQ(names.Address, "2:1:2:0");
  EXPECT_EQ(names.Generic, "/dev/sg7");
  EXPECT_EQ(names.Tape, "");
  names = driver.NamesOf({1, 0, 5, 0});  // no sg node
  EXPECT_EQ(names.Address, "2:0:5:0");
  EXPECT_EQ(names.Generic, "");
  EXPECT_FALSE(names.Writable.has_value());
  for (const ScsiAddress& nowhere : {ScsiAddress{1, 0, 9, 0}, ScsiAddress{9, 0, 6, 0}}) {
    names = driver.NamesOf(nowhere);
    EXPECT_EQ(names.Address, "");
    EXPECT_EQ(names.Generic, "");
  }
}

TEST_F(LinuxPortPassThroughTest, ANodeWhoseDeviceWentAwayIsOpenedAfresh) {
  const PortHandle port = OpenPort(1);
  PassThroughResult result;
  calls.reply.error = ENODEV;
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), ENODEV);
  EXPECT_EQ(calls.OpenCount(), 0u);
  calls.reply.error = 0;
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  EXPECT_EQ(calls.opens.size(), 2u);
  driver.Close(port);
}

TEST_F(LinuxPortPassThroughTest, EveryDescriptorIsClosedWithItsHandleOrTheDriver) {
  const PortHandle port = OpenPort(1);
  calls.nodes[tree.NodePath("nst0")];
  PortHandle tape = kInvalidPortHandle;
  ASSERT_EQ(driver.OpenClassDevice("Tape0", &tape), 0);
  PassThroughResult result;
  ASSERT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), 0);
  ASSERT_EQ(driver.HoldDevice({1, 1, 2, 0}, true, nullptr), 0);
  EXPECT_EQ(calls.OpenCount(), 2u);  // the class device's and the held node

  driver.Close(port);
  driver.Close(port);  // again: nothing more to close
  EXPECT_EQ(driver.PassThrough(port, To(0, 6, 0), &result), EBADF);
  driver.Close(tape);
  EXPECT_EQ(calls.OpenCount(), 1u);

  // A freed handle number is given out again and refers to the new handle.
  const PortHandle again = OpenPort(1);
  EXPECT_TRUE(again == port || again == tape);
  // What is left open goes with the driver.
  {
    LinuxPortDriver scoped(calls, tree.Root());
    ASSERT_EQ(scoped.HoldDevice({1, 0, 6, 0}, true, nullptr), 0);
    EXPECT_EQ(calls.OpenCount(), 2u);
  }
  EXPECT_EQ(calls.OpenCount(), 1u);
  ASSERT_EQ(driver.HoldDevice({1, 1, 2, 0}, false, nullptr), 0);
  EXPECT_EQ(calls.OpenCount(), 0u);
}

}  // namespace
}  // namespace qorscsi::linux_testing
