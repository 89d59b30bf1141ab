// Class devices: which node a name opens, how it is opened, and its address.
#include <scsi/sg.h>

#include <cerrno>
#include <string>

#include "qorscsi/ports/linux/class_device_names.h"
#include "tests/qorscsi/ports/linux/driver_fixture.h"

namespace qorscsi::linux_testing {
namespace {

using LinuxClassDevicesTest = DriverTest;

TEST_F(LinuxClassDevicesTest, NamesMapToTheirLinuxNodes) {
  struct Case {
    const char* name;
    const char* node;
  };
  const Case cases[] = {
      {"Tape0", "nst0"},
      {"Tape12", "nst12"},
      {"PhysicalDrive0", "sda"},
      {"PhysicalDrive25", "sdz"},
      {"PhysicalDrive26", "sdaa"},
      {"PhysicalDrive27", "sdab"},
      {"PhysicalDrive701", "sdzz"},
      {"PhysicalDrive702", "sdaaa"},
      {"MediaChanger3", "sch3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.opens.clear();
    const PortHandle handle = OpenClassDevice(c.name, c.node);
    ASSERT_EQ(calls.opens.size(), 1u);
    EXPECT_EQ(calls.opens[0].first, tree.NodePath(c.node));
    EXPECT_EQ(calls.opens[0].second, kReadWriteOpen);
    driver.Close(handle);
  }
  EXPECT_EQ(calls.OpenCount(), 0u);
}

TEST_F(LinuxClassDevicesTest, NamesWithoutALinuxNodeOrNotExactlyInFormAreRejectedUnopened) {
  for (const char* name : {"Scanner0",
                           "C:",
                           "c:",
                           "Tape",
                           "tape0",
                           "TAPE0",
                           "Tape01",
                           "Tape-1",
                           "Tape+1",
                           "Tape 1",
                           "Tape1 ",
                           "Tape1x",
                           "Tape0/../../etc/passwd",
                           "Tape2147483648",
                           "Tape99999999999999999999",
                           "PhysicalDrive",
                           "PhysicalDriveA",
                           "MediaChanger",
                           "nst0",
                           "/dev/nst0",
                           "../dev/sg0",
                           "",
                           "Tape\n0"}) {
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenClassDevice(name, &handle), ENOENT) << '"' << name << '"';
    EXPECT_EQ(handle, kInvalidPortHandle);
  }
  // A name with a NUL inside must not reach the filesystem cut short.
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenClassDevice(std::string("Tape0\0x", 7), &handle), ENOENT);
  EXPECT_TRUE(calls.opens.empty());
}

TEST_F(LinuxClassDevicesTest, DiskNamesFollowTheKernelsLettering) {
  struct Case {
    uint32_t index;
    const char* name;
  };
  const Case cases[] = {{0, "sda"},       {1, "sdb"},       {25, "sdz"},   {26, "sdaa"},
                        {51, "sdaz"},     {52, "sdba"},     {701, "sdzz"}, {702, "sdaaa"},
                        {18277, "sdzzz"}, {18278, "sdaaaa"}};
  for (const Case& c : cases)
    EXPECT_EQ(DiskNodeName(c.index), c.name) << c.index;
}

TEST_F(LinuxClassDevicesTest, ARefusedWritableOpenFallsBackToReadOnly) {
  struct Case {
    int readWriteError;
    int readOnlyError;
    int result;
    size_t attempts;
  };
  const Case cases[] = {
      {EROFS, 0, 0, 2},                                       // write-protected tape
      {EACCES, 0, 0, 2},                                      // read permission only
      {EPERM, 0, 0, 2},         {EACCES, EACCES, EACCES, 2},  // no permission at all
      {EROFS, EBUSY, EBUSY, 2}, {EBUSY, 0, EBUSY, 1},         // another program holds the tape
      {ENXIO, 0, ENXIO, 1},
  };
  const std::string node = tree.NodePath("nst0");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.readWriteError << "/" << c.readOnlyError);
    calls.nodes[node] = FakeNode{c.readWriteError, c.readOnlyError};
    calls.opens.clear();
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenClassDevice("Tape0", &handle), c.result);
    ASSERT_EQ(calls.opens.size(), c.attempts);
    EXPECT_EQ(calls.opens[0].second, kReadWriteOpen);
    if (c.attempts == 2) {
      EXPECT_EQ(calls.opens[1].second, kReadOnlyOpen);
    }
    EXPECT_EQ(calls.OpenCount(), c.result == 0 ? 1u : 0u);
    if (c.result == 0) driver.Close(handle);
  }
}

TEST_F(LinuxClassDevicesTest, AMissingNodeIsENOENT) {
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenClassDevice("Tape3", &handle), ENOENT);
  EXPECT_EQ(calls.opens.size(), 1u);
}

TEST_F(LinuxClassDevicesTest, AddressComesFromSgGetScsiIdWithTheHostMappedToItsPort) {
  tree.AddHost(0);
  tree.AddHost(2);
  tree.AddHost(5);
  struct Case {
    int host, channel, id, lun;
    ScsiAddress expected;
  };
  const Case cases[] = {
      {5, 1, 6, 0, {2, 1, 6, 0}},
      {0, 0, 15, 7, {0, 0, 15, 7}},
      {7, 0, 3, 0, {0xFF, 0, 3, 0}},  // a host that is not a port
      {2, 255, 255, 255, {1, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    sg_scsi_id id{};
    id.host_no = c.host;
    id.channel = c.channel;
    id.scsi_id = c.id;
    id.lun = c.lun;
    calls.nodes[tree.NodePath("nst4")].scsiId = id;
    const PortHandle handle = OpenClassDevice("Tape4", "nst4");
    ScsiAddress address;
    ASSERT_EQ(driver.GetAddress(handle, &address), 0);
    EXPECT_EQ(address.PortNumber, c.expected.PortNumber);
    EXPECT_EQ(address.PathId, c.expected.PathId);
    EXPECT_EQ(address.TargetId, c.expected.TargetId);
    EXPECT_EQ(address.Lun, c.expected.Lun);
    driver.Close(handle);
  }
}

TEST_F(LinuxClassDevicesTest, NodesWithoutSgGetScsiIdAnswerTheOlderAddressIoctls) {
  tree.AddHost(0);
  tree.AddHost(300);  // more than the 8 bits the older ioctl keeps of the host
  calls.nodes[tree.NodePath("nst0")].idLun = FakeIdLun{300, 2, 5, 1};
  const PortHandle handle = OpenClassDevice("Tape0", "nst0");
  ScsiAddress address;
  ASSERT_EQ(driver.GetAddress(handle, &address), 0);
  EXPECT_EQ(address.PortNumber, 1);
  EXPECT_EQ(address.PathId, 2);
  EXPECT_EQ(address.TargetId, 5);
  EXPECT_EQ(address.Lun, 1);

  calls.nodes[tree.NodePath("nst0")].idLun.reset();
  EXPECT_EQ(driver.GetAddress(handle, &address), EINVAL);
  driver.Close(handle);
}

TEST_F(LinuxClassDevicesTest, AddressesBeyondAByteOverflow) {
  struct Case {
    int channel, id, lun;
  };
  for (const Case& c : {Case{256, 0, 0}, Case{0, 256, 0}, Case{0, 0, 16384}, Case{0, -1, 0}}) {
    sg_scsi_id id{};
    id.channel = c.channel;
    id.scsi_id = c.id;
    id.lun = c.lun;
    calls.nodes[tree.NodePath("nst0")].scsiId = id;
    const PortHandle handle = OpenClassDevice("Tape0", "nst0");
    ScsiAddress address;
    EXPECT_EQ(driver.GetAddress(handle, &address), EOVERFLOW)
        << c.channel << ":" << c.id << ":" << c.lun;
    driver.Close(handle);
  }
}

TEST_F(LinuxClassDevicesTest, GetAddressRejectsPortAndUnknownHandles) {
  tree.AddHost(0);
  const PortHandle port = OpenPort(0);
  ScsiAddress address;
  EXPECT_EQ(driver.GetAddress(port, &address), EINVAL);
  EXPECT_EQ(driver.GetAddress(port + 1, &address), EBADF);
  EXPECT_EQ(driver.GetAddress(kInvalidPortHandle, &address), EBADF);
}

}  // namespace
}  // namespace qorscsi::linux_testing
