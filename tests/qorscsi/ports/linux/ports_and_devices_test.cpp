// Ports, their devices, names and rescans, read from a fake sysfs tree.
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/qorscsi/ports/linux/driver_fixture.h"

namespace qorscsi::linux_testing {
namespace {

using LinuxPortsTest = DriverTest;

TEST_F(LinuxPortsTest, PortsAreHostsInAscendingOrderWithGapsClosed) {
  tree.AddHost(5, "ahc");
  tree.AddHost(0, "ata_piix");
  tree.AddHost(2, "sym53c8xx");
  // Entries that are not hosts, or not written as the kernel writes numbers.
  for (const char* odd : {"host", "hostA", "host05", "host-1", "scsi_host0"}) {
    tree.WriteFile(std::string("sys/class/scsi_host/") + odd + "/proc_name", "odd\n");
  }

  struct Case {
    int port;
    PortNames names;
  };
  const Case cases[] = {
      {0, {"ata_piix", "host0"}},
      {1, {"sym53c8xx", "host2"}},
      {2, {"ahc", "host5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    PortNames names = driver.ReadPortNames(c.port);
    EXPECT_EQ(names.Driver, c.names.Driver);
    EXPECT_EQ(names.DeviceName, c.names.DeviceName);
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenPort(c.port, &handle), 0);
    EXPECT_NE(handle, kInvalidPortHandle);
  }

  for (int missing : {3, -1}) {
    PortHandle handle = kInvalidPortHandle;
    EXPECT_EQ(driver.OpenPort(missing, &handle), ENOENT) << missing;
    PortNames names = driver.ReadPortNames(missing);
    EXPECT_TRUE(names.Driver.empty() && names.DeviceName.empty()) << missing;
  }
}

TEST_F(LinuxPortsTest, WithoutScsiHostsThereIsNoPort) {
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenPort(0, &handle), ENOENT);
}

TEST_F(LinuxPortsTest, DriverNameIsTrimmedAndEmptyWithoutProcName) {
  tree.AddHost(0, "");
  tree.AddHost(1, "");
  tree.WriteFile("sys/devices/platform/fake/host1/scsi_host/host1/proc_name", "  mptspi \n");
  EXPECT_EQ(driver.ReadPortNames(0).Driver, "");
  EXPECT_EQ(driver.ReadPortNames(0).DeviceName, "host0");
  EXPECT_EQ(driver.ReadPortNames(1).Driver, "mptspi");
}

TEST_F(LinuxPortsTest, ListsTheDevicesOfItsHostOrderedByBusTargetLun) {
  tree.AddHost(0);
  tree.AddHost(3);
  const std::string tape = StandardInquiry(0x01, "HP", "C5683A", "C305");
  const std::string disk = StandardInquiry(0x00, "SEAGATE", "ST39173N", "6244");
  tree.AddDevice("0:1:0:0").Inquiry(disk).BoundTo("sd").Generic(0);
  tree.AddDevice("0:0:6:0").Inquiry(tape).BoundTo("st").Generic(1);
  tree.AddDevice("0:0:2:1").Inquiry(disk).Generic(2);
  tree.AddDevice("0:0:2:0").Inquiry(disk).Generic(3);
  tree.AddDevice("3:0:4:0").Inquiry(tape).BoundTo("st");  // another host's
  // Commands go through a device's sg node whenever it has one, so only a
  // device bound to an upper-level driver without one needs its class device.
  tree.AddDevice("0:1:2:0").Inquiry(tape).BoundTo("st");

  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);

  struct Expected {
    uint8_t bus, target, lun;
    bool claimed;
    std::string inquiry;
  };
  const std::vector<Expected> expected = {
      {0, 2, 0, false, disk}, {0, 2, 1, false, disk}, {0, 6, 0, false, tape},
      {1, 0, 0, false, disk}, {1, 2, 0, true, tape},
  };
  ASSERT_EQ(inventory.Devices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const PortDevice& device = inventory.Devices[i];
    EXPECT_EQ(device.PathId, expected[i].bus);
    EXPECT_EQ(device.TargetId, expected[i].target);
    EXPECT_EQ(device.Lun, expected[i].lun);
    EXPECT_EQ(device.DeviceClaimed, expected[i].claimed);
    EXPECT_EQ(ToString(device.InquiryData), expected[i].inquiry);
  }
  ASSERT_EQ(inventory.Buses.size(), 2u);
  for (const PortBus& bus : inventory.Buses)
    EXPECT_EQ(bus.InitiatorBusId, 0xFF);

  // The other host's port sees only its own device, on one bus.
  ASSERT_EQ(driver.GetInquiryData(OpenPort(1), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 1u);
  EXPECT_EQ(inventory.Devices[0].TargetId, 4);
  EXPECT_EQ(inventory.Buses.size(), 1u);
}

TEST_F(LinuxPortsTest, BusCountFollowsTheHighestChannel) {
  tree.AddHost(0);
  tree.AddDevice("0:3:1:0").Inquiry(StandardInquiry(1, "HP", "C1537A", "L708"));
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  EXPECT_EQ(inventory.Buses.size(), 4u);
}

TEST_F(LinuxPortsTest, AHostWithoutDevicesHasOneEmptyBus) {
  tree.AddHost(0);
  const PortHandle port = OpenPort(0);
  PortInventory inventory;
  inventory.Devices.resize(3);  // stale contents are replaced
  ASSERT_EQ(driver.GetInquiryData(port, &inventory), 0);
  EXPECT_TRUE(inventory.Devices.empty());
  EXPECT_EQ(inventory.Buses.size(), 1u);

  tree.Remove("sys/bus");  // not even the devices folder
  ASSERT_EQ(driver.GetInquiryData(port, &inventory), 0);
  EXPECT_TRUE(inventory.Devices.empty());
  EXPECT_EQ(inventory.Buses.size(), 1u);
}

TEST_F(LinuxPortsTest, SkipsNamesThatAreNotDeviceAddresses) {
  tree.AddHost(0);
  tree.AddDevice("0:0:1:0").Inquiry(StandardInquiry(1, "HP", "C1537A", "L708"));
  for (const char* odd : {"0:0:1", "0:0:1:0:0", "00:0:2:0", "0:0:x:0", "0:0:2:-1", "0:0:+2:0",
                          "0::2:0", "0:0:2:0:", " 0:0:2:0", "0:0:2:4294967296"}) {
    tree.WriteFile(std::string("sys/bus/scsi/devices/") + odd + "/type", "1\n");
  }
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 1u);
  EXPECT_EQ(inventory.Devices[0].TargetId, 1u);
  EXPECT_EQ(inventory.Buses.size(), 1u);
}

// Addresses beyond a byte are listed as the system numbers them: the back
// end reports the devices no request block can name. The buses stop at 256.
TEST_F(LinuxPortsTest, ListsAddressesBeyondAByte) {
  tree.AddHost(0);
  for (const char* wide : {"0:0:256:0", "0:0:2:300", "0:300:0:0"}) {
    tree.WriteFile(std::string("sys/bus/scsi/devices/") + wide + "/type", "1\n");
  }
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 3u);
  EXPECT_EQ(inventory.Devices[0].Lun, 300u);
  EXPECT_EQ(inventory.Devices[1].TargetId, 256u);
  EXPECT_EQ(inventory.Devices[2].PathId, 300u);
  EXPECT_EQ(inventory.Buses.size(), 256u);
}

TEST_F(LinuxPortsTest, InquiryComesFromTheFirst36BytesOfTheBinaryAttribute) {
  std::string longBytes;
  for (int i = 0; i < 96; ++i)
    longBytes.push_back(static_cast<char>(i + 1));
  struct Case {
    const char* what;
    std::string attribute;
    std::string expected;
  };
  const Case cases[] = {
      {"exact", longBytes.substr(0, 36), longBytes.substr(0, 36)},
      {"longer", longBytes, longBytes.substr(0, 36)},
      {"shorter", longBytes.substr(0, 5), longBytes.substr(0, 5) + std::string(31, '\0')},
  };
  tree.AddHost(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.AddDevice("0:0:5:0").Inquiry(c.attribute).Identity(8, "WRONG", "WRONG", "WRON");
    PortInventory inventory;
    ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
    ASSERT_EQ(inventory.Devices.size(), 1u);
    EXPECT_EQ(ToString(inventory.Devices[0].InquiryData), c.expected);
  }
}

TEST_F(LinuxPortsTest, InquiryIsRebuiltFromTextAttributesWhenTheBinaryOneIsUnusable) {
  tree.AddHost(0);
  const std::string expected = StandardInquiry(1, "HP", "C5683A", "C305");
  // Missing, empty, a folder, a FIFO (which must not block), a link loop, a
  // device node.
  tree.AddDevice("0:0:1:0").Identity(1, "HP", "C5683A", "C305");
  tree.AddDevice("0:0:2:0").Identity(1, "HP", "C5683A", "C305").Inquiry("");
  tree.AddDevice("0:0:3:0").Identity(1, "HP", "C5683A", "C305");
  tree.WriteFile("sys/bus/scsi/devices/0:0:3:0/inquiry/x", "");
  FakeDevice fifo = tree.AddDevice("0:0:4:0").Identity(1, "HP", "C5683A", "C305");
  ASSERT_EQ(mkfifo((fifo.Folder() / "inquiry").c_str(), 0600), 0);
  FakeDevice loop = tree.AddDevice("0:0:5:0").Identity(1, "HP", "C5683A", "C305");
  tree.Link("sys/bus/scsi/devices/0:0:5:0/inquiry", loop.Folder() / "inquiry");
  tree.AddDevice("0:0:6:0").Identity(1, "HP", "C5683A", "C305");
  tree.Link("sys/bus/scsi/devices/0:0:6:0/inquiry", "/dev/zero");

  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 6u);
  for (const PortDevice& device : inventory.Devices) {
    EXPECT_EQ(ToString(device.InquiryData), expected) << int(device.TargetId);
  }
}

TEST_F(LinuxPortsTest, TextAttributesAreCutToTheirFieldsAndOddOnesAreTolerated) {
  tree.AddHost(0);
  tree.AddDevice("0:0:1:0").Identity(8, "ABCDEFGHIJK", "0123456789ABCDEFGH", "REV12");
  tree.AddDevice("0:0:2:0");  // no attribute at all
  tree.AddDevice("0:0:3:0").Identity(99, "V", "M", "R");
  tree.WriteFile("sys/bus/scsi/devices/0:0:3:0/type", "tape\n");

  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 3u);
  EXPECT_EQ(ToString(inventory.Devices[0].InquiryData),
            StandardInquiry(8, "ABCDEFGH", "0123456789ABCDEF", "REV1"));
  EXPECT_EQ(ToString(inventory.Devices[1].InquiryData), StandardInquiry(0x1F, "", "", ""));
  EXPECT_EQ(ToString(inventory.Devices[2].InquiryData), StandardInquiry(0x1F, "V", "M", "R"));
}

TEST_F(LinuxPortsTest, ADeviceEntryThatIsNoFolderIsSkipped) {
  tree.AddHost(0);
  tree.AddDevice("0:0:1:0").Inquiry(StandardInquiry(1, "HP", "C1537A", "L708"));
  tree.Link("sys/bus/scsi/devices/0:0:2:0", tree.Path("sys/bus/scsi/devices/0:0:2:0"));
  tree.Link("sys/bus/scsi/devices/0:0:3:0", tree.Path("nowhere"));
  tree.WriteFile("sys/bus/scsi/devices/0:0:4:0", "a file");
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(OpenPort(0), &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), 1u);
  EXPECT_EQ(inventory.Devices[0].TargetId, 1);
}

TEST_F(LinuxPortsTest, AHostFolderThatCannotBeReadIsAnError) {
  const char* const host = "sys/class/scsi_host/host0";
  struct Case {
    const char* what;
    std::function<void()> spoil;
    int error;
  };
  const Case cases[] = {
      {"removed", [&] { tree.Remove(host); }, ENOENT},
      {"link loop", [&] { tree.Link(host, tree.Path(host)); }, ELOOP},
      {"a file", [&] { tree.Remove(host), tree.WriteFile(host, ""); }, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.AddHost(0);
    const PortHandle port = OpenPort(0);
    c.spoil();
    PortInventory inventory;
    EXPECT_EQ(driver.GetInquiryData(port, &inventory), c.error);
    tree.Remove(host);
  }
}

TEST_F(LinuxPortsTest, RescanWritesWildcardsToTheHostsScanAttribute) {
  tree.AddHost(0);
  tree.AddHost(4);
  ASSERT_EQ(driver.RescanBus(OpenPort(1)), 0);
  EXPECT_EQ(tree.ReadFile("sys/class/scsi_host/host4/scan"), "- - -");
  EXPECT_EQ(tree.ReadFile("sys/class/scsi_host/host0/scan"), "");
}

TEST_F(LinuxPortsTest, RescanReportsTheErrorOfTheScanAttribute) {
  tree.AddHost(0);
  const PortHandle port = OpenPort(0);
  const std::string scan = "sys/devices/platform/fake/host0/scsi_host/host0/scan";
  tree.Remove(scan);
  EXPECT_EQ(driver.RescanBus(port), ENOENT);
  tree.WriteFile(scan + "/x", "");
  EXPECT_EQ(driver.RescanBus(port), EISDIR);
}

TEST_F(LinuxPortsTest, PortCallsRejectUnknownClosedAndClassDeviceHandles) {
  tree.AddHost(0);
  const PortHandle port = OpenPort(0);
  const PortHandle tape = OpenClassDevice("Tape0", "nst0");
  const PortHandle closed = OpenPort(0);
  driver.Close(closed);
  PortInventory inventory;
  struct Case {
    PortHandle handle;
    int error;
  };
  const Case cases[] = {
      {closed, EBADF}, {kInvalidPortHandle, EBADF}, {1000, EBADF}, {tape, EINVAL}};
  for (const Case& c : cases) {
    EXPECT_EQ(driver.GetInquiryData(c.handle, &inventory), c.error) << c.handle;
    EXPECT_EQ(driver.RescanBus(c.handle), c.error) << c.handle;
  }
  EXPECT_EQ(driver.GetInquiryData(port, &inventory), 0);
  driver.Close(port);
  driver.Close(tape);
}

}  // namespace
}  // namespace qorscsi::linux_testing
