#include "qorscsi/ports/sim/sim_port_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "qorscsi/ports/linux/sg_io.h"
#include "qorscsi/shared_tables.h"
#include "sim/basic_device.h"
#include "sim/default_scenario.h"
#include "sim/emulated_system.h"
#include "sim/sense.h"
#include "tests/sim/sim_test_support.h"

namespace qorscsi {
namespace {

using sim_test::InquiryCdb;
using sim_test::MustParse;

constexpr uint8_t kCanary = 0xA5;
constexpr int kNamesPerFamily = 64;

// An emulated machine and a driver over it, on a virtual clock.
class Machine {
 public:
  explicit Machine(std::string_view scenarioText, PortHandle base = kDefaultSimHandleBase)
      : system_(MustParse(scenarioText), clock_), driver_(system_, base) {}
  Machine(std::string_view scenarioText, const sim::DeviceFactory& factory)
      : system_(MustParse(scenarioText), clock_, factory), driver_(system_) {}
  SimPortDriver& driver() { return driver_; }
  sim::EmulatedSystem& system() { return system_; }

 private:
  platform::VirtualClock clock_;
  sim::EmulatedSystem system_;
  SimPortDriver driver_;
};

// A PC with three ports (tests/sim/scenarios/three_ports.ini): an aic7xxx
// adapter with a disk and two tape drives, an ATAPI channel with a CD-ROM
// drive and a two-bus lp6n adapter with an unclaimed XR drive on bus 1.
Machine ThreePortMachine() {
  return Machine(sim_test::TestScenarioText("three_ports.ini"));
}

PortHandle MustOpenPort(PortDriver& driver, int port) {
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenPort(port, &handle), 0) << "port " << port;
  return handle;
}

PortHandle MustOpenClass(PortDriver& driver, const std::string& name) {
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenClassDevice(name, &handle), 0) << name;
  return handle;
}

// The ports the library finds: 0, 1, 2, ... until one cannot be opened.
int CountPorts(PortDriver& driver) {
  int count = 0;
  for (PortHandle handle; driver.OpenPort(count, &handle) == 0; ++count)
    driver.Close(handle);
  return count;
}

std::string PortAddressText(const ScsiAddress& a) {
  return std::to_string(a.PortNumber) + ":" + std::to_string(a.PathId) + ":" +
         std::to_string(a.TargetId) + ":" + std::to_string(a.Lun);
}

// The class devices the library finds, as its search goes: each numbered
// family up to its first missing number, then every drive letter B..Z.
std::map<std::string, std::string> FindClassDevices(PortDriver& driver) {
  std::map<std::string, std::string> found;
  const auto tryName = [&](const std::string& name) {
    PortHandle handle = kInvalidPortHandle;
    if (driver.OpenClassDevice(name, &handle) != 0) return false;
    ScsiAddress address;
    EXPECT_EQ(driver.GetAddress(handle, &address), 0);
    found[name] = PortAddressText(address);
    driver.Close(handle);
    return true;
  };
  for (const char* family : {"PhysicalDrive", "Tape", "Scanner"}) {
    for (int i = 0; i < kNamesPerFamily && tryName(family + std::to_string(i)); ++i) {
    }
  }
  for (char letter = 'B'; letter <= 'Z'; ++letter)
    tryName(std::string(1, letter) + ":");
  for (int i = 0; i < kNamesPerFamily && tryName("MediaChanger" + std::to_string(i)); ++i) {
  }
  return found;
}

// One command and what came back.
struct Command {
  int error = 0;
  PassThroughResult result;
  std::vector<uint8_t> data;
  std::array<uint8_t, 64> sense{};
};

Command Send(PortDriver& driver, PortHandle handle, std::span<const uint8_t> cdb,
             ScsiAddress address = {}, uint32_t dataLength = 96, uint8_t senseCapacity = 32,
             uint8_t dataIn = kDataIn) {
  Command command;
  command.data.assign(dataLength, kCanary);
  command.sense.fill(kCanary);
  PassThroughRequest request;
  request.Address = address;
  request.Cdb = cdb.data();
  request.CdbLength = static_cast<uint8_t>(cdb.size());
  request.DataIn = dataIn;
  request.Data = dataLength > 0 ? command.data.data() : nullptr;
  request.DataLength = dataLength;
  request.TimeoutSeconds = 10;
  request.Sense = command.sense.data();
  request.SenseCapacity = senseCapacity;
  command.result.ScsiStatus = 0xEE;
  command.error = driver.PassThrough(handle, request, &command.result);
  return command;
}

ScsiAddress At(uint8_t bus, uint8_t target, uint8_t lun = 0) {
  return ScsiAddress{kFreeAddress, bus, target, lun};
}

std::string InquiryProduct(const PortDevice& device) {
  return std::string(reinterpret_cast<const char*>(device.InquiryData.data()) + 16, 16);
}

TEST(SimPortDriver, EnumerationStopsAtTheFirstMissingPort) {
  Machine machine("[port 0]\ndriver = a\n[port 2]\ndriver = c\n[port 3]\n");
  SimPortDriver& driver = machine.driver();
  EXPECT_EQ(CountPorts(driver), 1);
  PortHandle handle = kInvalidPortHandle;
  for (const int port : {-1, 1, 2, 3, 255}) {
    EXPECT_EQ(driver.OpenPort(port, &handle), ENOENT) << port;
    EXPECT_EQ(driver.ReadPortNames(port).Driver, "") << port;
  }
  EXPECT_EQ(driver.OpenPort(0, nullptr), EINVAL);
  EXPECT_EQ(driver.ReadPortNames(0).Driver, "a");
}

TEST(SimPortDriver, ThreePortsReportNamesBusesAndDevices) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  ASSERT_EQ(CountPorts(driver), 3);

  struct Row {
    const char* driverName;
    const char* deviceName;
    size_t buses;
    uint8_t initiator;
    std::vector<std::string> devices;  // "bus:target:lun claimed PRODUCT"
  };
  const Row kRows[] = {
      {"aic7xxx",
       "host0",
       1,
       7,
       {"0:0:0 1 FIXED-9G        ", "0:4:0 1 DAT-24          ", "0:5:0 1 DDS4-DRIVE      "}},
      {"atapi", "host1", 1, 0xFF, {"0:1:0 1 CD-ROM 40X      "}},
      // The lp6n adapter: two buses, the XR drive unclaimed on bus 1.
      {"lp6nds35", "host2", 2, 7, {"1:3:0 0 DDS3-DRIVE      "}},
  };
  for (int port = 0; port < 3; ++port) {
    const Row& row = kRows[port];
    const PortNames names = driver.ReadPortNames(port);
    EXPECT_EQ(names.Driver, row.driverName);
    EXPECT_EQ(names.DeviceName, row.deviceName);
    const PortHandle handle = MustOpenPort(driver, port);
    PortInventory inventory;
    ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
    ASSERT_EQ(inventory.Buses.size(), row.buses);
    for (const PortBus& bus : inventory.Buses)
      EXPECT_EQ(bus.InitiatorBusId, row.initiator);
    std::vector<std::string> devices;
    for (const PortDevice& d : inventory.Devices) {
      devices.push_back(std::to_string(d.PathId) + ":" + std::to_string(d.TargetId) + ":" +
                        std::to_string(d.Lun) + " " + (d.DeviceClaimed ? "1 " : "0 ") +
                        InquiryProduct(d));
    }
    EXPECT_EQ(devices, row.devices) << "port " << port;
    driver.Close(handle);
  }
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
}

TEST(SimPortDriver, DevicesAreListedByBusTargetAndLun) {
  Machine machine(
      "[port 0]\nbuses = 3\n"
      "[device 0:2:0:0]\nkind = disk\n[device 0:0:9:1]\nkind = disk\n"
      "[device 0:1:3:0]\nkind = disk\n[device 0:0:9:0]\nkind = disk\n"
      "[device 0:0:2:0]\nkind = disk\n");
  PortInventory inventory;
  ASSERT_EQ(machine.driver().GetInquiryData(MustOpenPort(machine.driver(), 0), &inventory), 0);
  std::vector<std::tuple<int, int, int>> order;
  for (const PortDevice& d : inventory.Devices)
    order.emplace_back(d.PathId, d.TargetId, d.Lun);
  const std::vector<std::tuple<int, int, int>> expected{
      {0, 2, 0}, {0, 9, 0}, {0, 9, 1}, {1, 3, 0}, {2, 0, 0}};
  EXPECT_EQ(order, expected);
}

TEST(SimPortDriver, UnlistablePortFailsWithEioAndOthersStillList) {
  Machine machine(
      "[port 0]\nlisting = fail\n[device 0:0:1:0]\nkind = disk\n"
      "[port 1]\n[device 1:0:1:0]\nkind = tape\n");
  SimPortDriver& driver = machine.driver();
  PortInventory inventory;
  inventory.Buses.resize(5);
  EXPECT_EQ(driver.GetInquiryData(MustOpenPort(driver, 0), &inventory), EIO);
  EXPECT_EQ(inventory.Buses.size(), 5u) << "a failed listing leaves the inventory alone";
  ASSERT_EQ(driver.GetInquiryData(MustOpenPort(driver, 1), &inventory), 0);
  EXPECT_EQ(inventory.Devices.size(), 1u);
  EXPECT_EQ(driver.GetInquiryData(MustOpenPort(driver, 1), nullptr), EINVAL);
}

constexpr char kRescanScenario[] =
    "[port 0]\nrescan = accept\n"
    "[device 0:0:2:0]\nkind = disk\n"
    "[device 0:0:5:0]\nkind = xr-dds\npresent = after-rescan\n"
    "[device 0:0:6:0]\nkind = tape\nclaimed = yes\nclass = Tape0\npresent = after-rescan\n"
    "[port 1]\nrescan = refuse\n"
    "[device 1:0:5:0]\nkind = xr-dds\npresent = after-rescan\n";

TEST(SimPortDriver, RescanBringsAfterRescanDevicesOrIsRefused) {
  struct Row {
    int port;
    int rescanResult;
    size_t devicesBefore;
    size_t devicesAfter;
  };
  const Row kRows[] = {{0, 0, 1, 3}, {1, EIO, 0, 0}};
  for (const Row& row : kRows) {
    SCOPED_TRACE("port " + std::to_string(row.port));
    Machine machine(kRescanScenario);
    SimPortDriver& driver = machine.driver();
    const PortHandle port = MustOpenPort(driver, row.port);
    const auto inquiry = InquiryCdb(36);
    PortInventory inventory;
    ASSERT_EQ(driver.GetInquiryData(port, &inventory), 0);
    EXPECT_EQ(inventory.Devices.size(), row.devicesBefore);
    EXPECT_EQ(Send(driver, port, inquiry, At(0, 5)).error, ENODEV) << "not on the bus yet";

    EXPECT_EQ(driver.RescanBus(port), row.rescanResult);
    ASSERT_EQ(driver.GetInquiryData(port, &inventory), 0);
    EXPECT_EQ(inventory.Devices.size(), row.devicesAfter);
    const Command after = Send(driver, port, inquiry, At(0, 5));
    EXPECT_EQ(after.error, row.rescanResult == 0 ? 0 : ENODEV);
  }
}

TEST(SimPortDriver, ClassDeviceOfAnAfterRescanDeviceAppearsWithIt) {
  Machine machine(kRescanScenario);
  SimPortDriver& driver = machine.driver();
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenClassDevice("Tape0", &handle), ENOENT);
  ASSERT_EQ(driver.RescanBus(MustOpenPort(driver, 0)), 0);
  ASSERT_EQ(driver.OpenClassDevice("Tape0", &handle), 0);
  ScsiAddress address;
  ASSERT_EQ(driver.GetAddress(handle, &address), 0);
  EXPECT_EQ(PortAddressText(address), "0:0:6:0");
}

TEST(SimPortDriver, GapInClassNamesHidesLaterDevices) {
  Machine machine(
      "[port 0]\n"
      "[device 0:0:1:0]\nkind = disk\nclaimed = yes\nclass = PhysicalDrive0\n"
      "[device 0:0:4:0]\nkind = xr-dds\nclaimed = yes\nclass = Tape0\n"
      "[device 0:0:5:0]\nkind = xr-dds\nclaimed = yes\nclass = Tape2\n"
      "[device 0:0:6:0]\nkind = tape\nclaimed = yes\n"
      "[device 0:0:3:0]\nkind = cdrom\nclaimed = yes\nclass = E:\n");
  SimPortDriver& driver = machine.driver();
  const std::map<std::string, std::string> expected{
      {"PhysicalDrive0", "0:0:1:0"}, {"Tape0", "0:0:4:0"}, {"E:", "0:0:3:0"}};
  EXPECT_EQ(FindClassDevices(driver), expected);

  // Tape2 exists: the search, not the driver, misses it. The claimed device
  // without a class name is listed but no name reaches it.
  PortHandle handle = kInvalidPortHandle;
  EXPECT_EQ(driver.OpenClassDevice("Tape1", &handle), ENOENT);
  EXPECT_EQ(driver.OpenClassDevice("tape0", &handle), ENOENT) << "names are exact";
  EXPECT_EQ(driver.OpenClassDevice("", &handle), ENOENT);
  ASSERT_EQ(driver.OpenClassDevice("Tape2", &handle), 0);
  driver.Close(handle);
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(MustOpenPort(driver, 0), &inventory), 0);
  const auto unreachable = std::find_if(inventory.Devices.begin(), inventory.Devices.end(),
                                        [](const PortDevice& d) { return d.TargetId == 6; });
  ASSERT_NE(unreachable, inventory.Devices.end());
  EXPECT_TRUE(unreachable->DeviceClaimed);
}

TEST(SimPortDriver, ClassDevicesOfBothPcsAreAllFound) {
  struct Row {
    std::string name;
    std::string text;
    std::map<std::string, std::string> expected;
  };
  const Row kRows[] = {
      {"three ports",
       sim_test::TestScenarioText("three_ports.ini"),
       {{"PhysicalDrive0", "0:0:0:0"},
        {"Tape0", "0:0:5:0"},
        {"Tape1", "0:0:4:0"},
        {"D:", "1:0:1:0"}}},
      {"built-in",
       std::string(sim::DefaultScenarioText()),
       {{"PhysicalDrive0", "0:0:0:0"}, {"Tape0", "0:0:5:0"}, {"D:", "0:0:4:0"}}},
  };
  for (const Row& row : kRows) {
    Machine machine(row.text);
    EXPECT_EQ(FindClassDevices(machine.driver()), row.expected) << row.name;
    EXPECT_EQ(machine.driver().OpenHandleCount(), 0u) << row.name;
  }
}

TEST(SimPortDriver, GetAddressOnlyForOpenClassDevices) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  const PortHandle tape = MustOpenClass(driver, "Tape0");
  const PortHandle port = MustOpenPort(driver, 0);
  ScsiAddress address;
  EXPECT_EQ(driver.GetAddress(port, &address), EINVAL);
  EXPECT_EQ(driver.GetAddress(tape, nullptr), EINVAL);
  ASSERT_EQ(driver.GetAddress(tape, &address), 0);
  EXPECT_EQ(PortAddressText(address), "0:0:5:0");
  driver.Close(tape);
  EXPECT_EQ(driver.GetAddress(tape, &address), EBADF);
  EXPECT_EQ(driver.GetAddress(12345, &address), EBADF);
}

TEST(SimPortDriver, PortHandleReachesTheDeviceAtTheRequestedAddress) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  const auto cdb = InquiryCdb(255);

  struct Row {
    int port;
    ScsiAddress address;
    int error;
    const char* product;
  };
  const Row kRows[] = {
      {0, At(0, 5), 0, "DDS4-DRIVE      "},
      {0, At(0, 4), 0, "DAT-24          "},
      {2, At(1, 3), 0, "DDS3-DRIVE      "},
      {0, At(0, 6), ENODEV, nullptr},     // nobody at that target
      {0, At(0, 5, 1), ENODEV, nullptr},  // the target has no lun 1
      {2, At(0, 3), ENODEV, nullptr},     // the drive is on bus 1, not 0
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.port) + ":" + PortAddressText(row.address));
    const PortHandle port = MustOpenPort(driver, row.port);
    const Command command = Send(driver, port, cdb, row.address);
    driver.Close(port);
    ASSERT_EQ(command.error, row.error);
    if (row.error != 0) {
      EXPECT_EQ(command.result.ScsiStatus, 0xEE) << "no status for a command that did not run";
      continue;
    }
    EXPECT_EQ(command.result.ScsiStatus, sim::kStatusGood);
    EXPECT_EQ(command.result.SenseLength, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data.data()) + 16, 16),
              row.product);
    // Exactly the data the device has came in (its additional length plus 5
    // bytes); the rest of the buffer is untouched.
    const size_t length = command.data[4] + size_t{5};
    ASSERT_LE(length, command.data.size());
    EXPECT_NE(command.data[35], kCanary);
    EXPECT_TRUE(std::all_of(command.data.begin() + static_cast<std::ptrdiff_t>(length),
                            command.data.end(), [](uint8_t b) { return b == kCanary; }));
  }
}

TEST(SimPortDriver, ClassHandleSendsToItsDeviceWhateverTheAddress) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  const PortHandle disk = MustOpenClass(driver, "PhysicalDrive0");
  const Command command = Send(driver, disk, InquiryCdb(20), At(7, 7, 7));
  ASSERT_EQ(command.error, 0);
  EXPECT_EQ(command.result.ScsiStatus, sim::kStatusGood);
  EXPECT_EQ(command.data[0], sim::kPeripheralDisk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.data.data()) + 16, 4), "FIXE");
  EXPECT_EQ(command.data[20], kCanary) << "the allocation length is honoured";
}

TEST(SimPortDriver, SenseIsCutToTheCallersRoom) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  const PortHandle tape = MustOpenClass(driver, "Tape0");
  const std::array<uint8_t, 6> vendorCommand{0xC0, 0, 0, 0, 96, 0};  // an unknown command
  for (const uint8_t room : {uint8_t{0}, uint8_t{8}, uint8_t{18}, uint8_t{64}}) {
    SCOPED_TRACE("room " + std::to_string(room));
    const Command command = Send(driver, tape, vendorCommand, {}, 96, room);
    ASSERT_EQ(command.error, 0);
    EXPECT_EQ(command.result.ScsiStatus, sim::kStatusCheckCondition);
    const size_t expected = std::min<size_t>(room, sim::kFixedSenseLength);
    ASSERT_EQ(command.result.SenseLength, expected);
    if (expected >= 14) {
      EXPECT_EQ(command.sense[2], 0x05);
      EXPECT_EQ(command.sense[12], 0x20);
    }
    EXPECT_TRUE(std::all_of(command.sense.begin() + expected, command.sense.end(),
                            [](uint8_t b) { return b == kCanary; }));
    EXPECT_TRUE(std::all_of(command.data.begin(), command.data.end(),
                            [](uint8_t b) { return b == kCanary; }));
  }
}

TEST(SimPortDriver, DataDirectionDecidesWhetherDataComesIn) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  const PortHandle tape = MustOpenClass(driver, "Tape0");
  const auto inquiry = InquiryCdb(36);
  const Command in = Send(driver, tape, inquiry, {}, 36, 32, kDataIn);
  ASSERT_EQ(in.error, 0);
  EXPECT_EQ(in.data[8], 'X');
  const Command out = Send(driver, tape, inquiry, {}, 36, 32, kDataOut);
  ASSERT_EQ(out.error, 0);
  EXPECT_TRUE(
      std::all_of(out.data.begin(), out.data.end(), [](uint8_t b) { return b == kCanary; }));
  const std::array<uint8_t, 6> testUnitReady{};
  const PortHandle disk = MustOpenClass(driver, "PhysicalDrive0");
  const Command none = Send(driver, disk, testUnitReady, {}, 0, 32, kDataUnspecified);
  ASSERT_EQ(none.error, 0);
  EXPECT_EQ(none.result.ScsiStatus, sim::kStatusGood);
}

// What reached a RecordingDevice.
struct Seen {
  std::vector<uint8_t> cdb;
  sim::DataDirection direction = sim::DataDirection::kNone;
  size_t dataSize = 0;
  uint32_t timeout = 0;
};

// A device that keeps what reaches it and answers as it is told.
class RecordingDevice final : public sim::ScsiDevice {
 public:
  RecordingDevice(Seen* seen, const sim::CommandResult& answer) : seen_(seen), answer_(answer) {}
  void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
    seen_->cdb.assign(request.Cdb.begin(), request.Cdb.end());  // touches every byte
    seen_->direction = request.Direction;
    seen_->dataSize = request.Data.size();
    seen_->timeout = request.TimeoutSeconds;
    result = answer_;
  }
  std::array<uint8_t, 36> StandardInquiry() const override { return {}; }

 private:
  Seen* seen_;
  sim::CommandResult answer_;
};

constexpr char kOneDevice[] = "[port 0]\n[device 0:0:3:0]\nkind = xr-dds\n";

sim::DeviceFactory Recording(Seen* seen, const sim::CommandResult& answer) {
  return [seen, answer](const sim::DeviceConfig&, platform::Clock&) {
    return std::make_unique<RecordingDevice>(seen, answer);
  };
}

TEST(SimPortDriver, RequestsReachTheDeviceAsSent) {
  struct Row {
    const char* name;
    uint8_t cdbLength;
    uint8_t dataIn;
    uint32_t dataLength;
    size_t cdbSeen;
    sim::DataDirection direction;
  };
  const Row kRows[] = {
      {"DataIn", 6, kDataIn, 40, 6, sim::DataDirection::kIn},
      {"DataOut", 10, kDataOut, 512, 10, sim::DataDirection::kOut},
      {"NoData", 6, kDataUnspecified, 0, 6, sim::DataDirection::kNone},
      {"DataInOfNothing", 12, kDataIn, 0, 12, sim::DataDirection::kIn},
      {"SixteenByteCdb", 16, kDataIn, 8, 16, sim::DataDirection::kIn},
      {"LongerCdbIsCutToSixteen", 200, kDataIn, 8, 16, sim::DataDirection::kIn},
  };
  Seen seen;
  Machine machine(kOneDevice, Recording(&seen, sim::CommandResult{}));
  SimPortDriver& driver = machine.driver();
  const PortHandle port = MustOpenPort(driver, 0);
  // Exactly 16 bytes behind the pointer: reading more would be caught.
  const auto cdb = std::make_unique<std::array<uint8_t, 16>>();
  for (size_t i = 0; i < cdb->size(); ++i)
    (*cdb)[i] = static_cast<uint8_t>(0x40 + i);
  std::vector<uint8_t> data(512);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    PassThroughRequest request;
    request.Address = At(0, 3);
    request.Cdb = cdb->data();
    request.CdbLength = row.cdbLength;
    request.DataIn = row.dataIn;
    request.Data = row.dataLength > 0 ? data.data() : nullptr;
    request.DataLength = row.dataLength;
    request.TimeoutSeconds = 3 * row.cdbLength;
    PassThroughResult result;
    ASSERT_EQ(driver.PassThrough(port, request, &result), 0);
    EXPECT_EQ(seen.cdb, std::vector<uint8_t>(cdb->begin(), cdb->begin() + row.cdbSeen));
    EXPECT_EQ(seen.direction, row.direction);
    EXPECT_EQ(seen.dataSize, row.dataLength);
    EXPECT_EQ(seen.timeout, 3u * row.cdbLength);
  }
}

TEST(SimPortDriver, StatusAndSenseComeBackWithinBothBounds) {
  struct Row {
    uint8_t status;
    size_t deviceSense;  // what the device claims to have written
    uint8_t room;
    uint8_t expected;
  };
  const Row kRows[] = {
      {sim::kStatusCheckCondition, 96, 255, 96},   // all the device has
      {sim::kStatusCheckCondition, 500, 255, 96},  // never past the device's sense array
      {sim::kStatusCheckCondition, 30, 10, 10},    // never past the caller's room
      {sim::kStatusBusy, 0, 64, 0},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(std::to_string(row.deviceSense) + " into " + std::to_string(row.room));
    sim::CommandResult answer;
    answer.Status = row.status;
    answer.Sense.fill(0x33);
    answer.SenseLength = row.deviceSense;
    Seen seen;
    Machine machine(kOneDevice, Recording(&seen, answer));
    const PortHandle port = MustOpenPort(machine.driver(), 0);
    std::vector<uint8_t> sense(row.room + 1, kCanary);
    PassThroughRequest request;
    request.Address = At(0, 3);
    const std::array<uint8_t, 6> cdb{};
    request.Cdb = cdb.data();
    request.CdbLength = static_cast<uint8_t>(cdb.size());
    request.Sense = sense.data();
    request.SenseCapacity = row.room;
    PassThroughResult result;
    ASSERT_EQ(machine.driver().PassThrough(port, request, &result), 0);
    EXPECT_EQ(result.ScsiStatus, row.status);
    ASSERT_EQ(result.SenseLength, row.expected);
    EXPECT_EQ(std::count(sense.begin(), sense.end(), 0x33), row.expected);
    EXPECT_EQ(sense.back(), kCanary);
  }
}

TEST(SimPortDriver, AnInjectedHostErrorFailsLikeTheLinuxDriversOwn) {
  // Each host error, and the host status a real adapter reports it with.
  struct Row {
    const char* word;
    sim::HostError error;
    uint16_t linuxHostStatus;
  };
  const Row kRows[] = {
      {"time-out", sim::HostError::kTimeout, kDidTimeOut},
      {"connection-lost", sim::HostError::kConnectionLost, kDidTransportFailfast},
      {"device-gone", sim::HostError::kDeviceGone, kDidNoConnect},
      {"selection-time-out", sim::HostError::kSelectionTimeout, kDidNoConnect},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.word);
    const int linuxError = HostStatusToErrno(row.linuxHostStatus);
    EXPECT_EQ(ErrnoOfHostError(row.error), linuxError);
    Machine machine(std::string(kOneDevice) + "[fault f]\ndevice = 0:0:3:0\nhost = " + row.word +
                    "\n");
    const PortHandle port = MustOpenPort(machine.driver(), 0);
    const Command command = Send(machine.driver(), port, InquiryCdb(36), At(0, 3));
    EXPECT_EQ(command.error, linuxError);
    EXPECT_EQ(std::count(command.sense.begin(), command.sense.end(), kCanary),
              static_cast<long>(command.sense.size()))
        << "no sense from a command that did not complete";
  }
  EXPECT_EQ(ErrnoOfHostError(sim::HostError::kDataOverrun), HostStatusToErrno(kDidError));
  EXPECT_EQ(ErrnoOfHostError(sim::HostError::kNone), 0);
}

TEST(SimPortDriver, HandlesComeFromEachDriversOwnTable) {
  platform::VirtualClock clock;
  sim::EmulatedSystem system(MustParse(sim::DefaultScenarioText()), clock);
  SimPortDriver first(system, 100);
  SimPortDriver second(system, 5000);
  SimPortDriver negative(system, -40);

  EXPECT_EQ(MustOpenPort(first, 0), 100);
  EXPECT_EQ(MustOpenClass(first, "Tape0"), 101);
  EXPECT_EQ(MustOpenPort(second, 0), 5000);
  EXPECT_EQ(MustOpenPort(negative, 0), 0);

  // A handle of one driver means nothing to another, nor once closed.
  PortInventory inventory;
  ScsiAddress address;
  const auto cdb = InquiryCdb(36);
  EXPECT_EQ(second.GetInquiryData(100, &inventory), EBADF);
  EXPECT_EQ(second.GetAddress(101, &address), EBADF);
  EXPECT_EQ(Send(second, 101, cdb).error, EBADF);
  first.Close(100);
  EXPECT_EQ(first.GetInquiryData(100, &inventory), EBADF);
  EXPECT_EQ(first.RescanBus(100), EBADF);
  EXPECT_EQ(Send(first, 100, cdb, At(0, 5)).error, EBADF);
  first.Close(100);  // closing twice does nothing
  EXPECT_EQ(MustOpenPort(first, 0), 102) << "numbers are not reused";
  EXPECT_EQ(first.GetInquiryData(101, &inventory), EINVAL) << "a class device is no port";
  EXPECT_EQ(first.RescanBus(101), EINVAL);
}

TEST(SimPortDriver, AScanLikeTheLibrarysLeavesNoHandleOpen) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  uint64_t opened = 0;
  for (int port = 0;; ++port) {
    PortHandle handle = kInvalidPortHandle;
    if (driver.OpenPort(port, &handle) != 0) break;
    ++opened;
    PortInventory inventory;
    ASSERT_EQ(driver.GetInquiryData(handle, &inventory), 0);
    (void)driver.ReadPortNames(port);
    for (const PortDevice& device : inventory.Devices) {
      if (device.DeviceClaimed) continue;
      const Command command =
          Send(driver, handle, InquiryCdb(36), At(device.PathId, device.TargetId, device.Lun));
      EXPECT_EQ(command.error, 0);
    }
    driver.Close(handle);
  }
  opened += FindClassDevices(driver).size();
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
  EXPECT_EQ(driver.TotalOpens(), opened) << "failed opens do not count";
}

TEST(SimPortDriver, ConcurrentCommandsAllComplete) {
  Machine machine = ThreePortMachine();
  SimPortDriver& driver = machine.driver();
  constexpr int kThreads = 4;
  constexpr int kCommandsEach = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&driver, &failures, t] {
      for (int i = 0; i < kCommandsEach; ++i) {
        PortHandle handle = kInvalidPortHandle;
        const bool viaPort = (i + t) % 2 == 0;
        const int opened =
            viaPort ? driver.OpenPort(2, &handle) : driver.OpenClassDevice("Tape0", &handle);
        const Command command = Send(driver, handle, InquiryCdb(36), At(1, 3));
        if (opened != 0 || command.error != 0 || command.data[0] != sim::kPeripheralTape) {
          ++failures[t];
        }
        driver.Close(handle);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(driver.OpenHandleCount(), 0u);
  EXPECT_EQ(driver.TotalOpens(), uint64_t{kThreads * kCommandsEach});
}

TEST(SimPortDriver, MoreDevicesThanTheLibrarysTableAreListedAndReachable) {
  // 8 buses of 16 targets with two luns on target 0 of bus 0: 129 devices.
  std::string text = "[port 0]\nbuses = 8\n";
  for (int bus = 0; bus < 8; ++bus) {
    for (int target = 0; target < 16; ++target) {
      text +=
          "[device 0:" + std::to_string(bus) + ":" + std::to_string(target) + ":0]\nkind = disk\n";
    }
  }
  text += "[device 0:0:0:1]\nkind = tape\n";
  Machine machine(text);
  SimPortDriver& driver = machine.driver();
  const size_t expected = 8 * 16 + 1;
  static_assert(8 * 16 + 1 > kDeviceRecordCount);
  EXPECT_EQ(machine.system().DeviceCount(), expected);

  const PortHandle port = MustOpenPort(driver, 0);
  PortInventory inventory;
  ASSERT_EQ(driver.GetInquiryData(port, &inventory), 0);
  ASSERT_EQ(inventory.Devices.size(), expected);
  EXPECT_EQ(inventory.Devices[1].Lun, 1);
  EXPECT_EQ(inventory.Devices[1].InquiryData[0], sim::kPeripheralTape);
  const PortDevice& last = inventory.Devices.back();
  EXPECT_EQ(last.PathId, 7);
  EXPECT_EQ(last.TargetId, 15);
  const Command command = Send(driver, port, InquiryCdb(36), At(7, 15));
  ASSERT_EQ(command.error, 0);
  EXPECT_EQ(command.result.ScsiStatus, sim::kStatusGood);
}

TEST(SimPortDriver, MakeSimPortDriverLoadsTheNamedOrBuiltInScenario) {
  const std::string dir = VELTR_SIM_TEST_SCENARIOS;
  struct Row {
    std::string path;
    int ports;
    std::map<std::string, std::string> classDevices;
  };
  const Row kRows[] = {
      {"", 1, {{"PhysicalDrive0", "0:0:0:0"}, {"Tape0", "0:0:5:0"}, {"D:", "0:0:4:0"}}},
      {dir + "/three_ports.ini",
       3,
       {{"PhysicalDrive0", "0:0:0:0"},
        {"Tape0", "0:0:5:0"},
        {"Tape1", "0:0:4:0"},
        {"D:", "1:0:1:0"}}},
      {dir + "/class_gap.ini", 1, {{"Tape0", "0:0:4:0"}}},
  };
  for (const Row& row : kRows) {
    std::string error;
    const std::unique_ptr<PortDriver> driver = MakeSimPortDriver(row.path, &error);
    ASSERT_NE(driver, nullptr) << error;
    EXPECT_EQ(CountPorts(*driver), row.ports) << row.path;
    EXPECT_EQ(FindClassDevices(*driver), row.classDevices) << row.path;
  }

  std::string error;
  EXPECT_EQ(MakeSimPortDriver(dir + "/broken.ini", &error), nullptr);
  EXPECT_EQ(error, dir + "/broken.ini:6: unknown key 'colour' in [device 0:0:5:0]");
  EXPECT_EQ(MakeSimPortDriver(dir + "/missing.ini", &error), nullptr);
  EXPECT_EQ(error, dir + "/missing.ini: cannot open the scenario file");
}

}  // namespace
}  // namespace qorscsi
