// The one check of a pass-through request (request_check.h) in front of each
// of the three port drivers: the Linux driver over fake sysfs and system
// calls, the emulator's driver, and the iSCSI driver over a played network.
// Every malformed request of the table gets the error port_driver.h names for
// it, the same from all three, and reaches neither the kernel, the emulated
// drive nor the network; every well-formed one reaches each driver's device.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qorscsi/port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_port_driver.h"
#include "qorscsi/ports/linux/linux_port_driver.h"
#include "qorscsi/ports/sim/sim_port_driver.h"
#include "qorscsi/request_check.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"
#include "tests/qorscsi/ports/iscsi/fake_iscsi_network.h"
#include "tests/qorscsi/ports/linux/fake_linux_system_calls.h"
#include "tests/qorscsi/ports/linux/fake_sysfs.h"
#include "tests/support/recording_device.h"

namespace {

using namespace qorscsi;

constexpr std::array<uint8_t, 6> kInquiry = {0x12, 0x00, 0x00, 0x00, 36, 0x00};
constexpr std::array<uint8_t, 6> kTestUnitReady = {};

// One port driver with a device to address and a count of what reached it.
class DriverBench {
 public:
  virtual ~DriverBench() = default;
  virtual PortDriver& Driver() = 0;
  // The handle and address the commands go to.
  PortHandle Handle = kInvalidPortHandle;
  ScsiAddress Address;
  // Commands, system calls and logins that went out to the device.
  [[nodiscard]] virtual size_t Reached() const = 0;
};

class LinuxBench final : public DriverBench {
 public:
  LinuxBench() {
    calls_.nodes[tree_.NodePath("nst0")];
    EXPECT_EQ(driver_.OpenClassDevice("Tape0", &Handle), 0);
  }
  PortDriver& Driver() override { return driver_; }
  size_t Reached() const override { return calls_.sgIoCalls.size(); }

 private:
  linux_testing::FakeSysfs tree_;
  linux_testing::FakeLinuxSystemCalls calls_;
  LinuxPortDriver driver_{calls_, tree_.Root()};
};

class SimBench final : public DriverBench {
 public:
  SimBench() {
    EXPECT_EQ(driver_.OpenPort(0, &Handle), 0);
    Address = ScsiAddress{0, 0, 5, 0};
  }
  PortDriver& Driver() override { return driver_; }
  size_t Reached() const override { return recorder_.events.size(); }

 private:
  static sim::Scenario Scenario() {
    sim::Scenario scenario;
    std::string error;
    EXPECT_TRUE(sim::ParseScenario("[port 0]\n[device 0:0:5:0]\nkind = xr-dds\n", "t.ini",
                                   &scenario, &error))
        << error;
    return scenario;
  }

  platform::VirtualClock clock_;
  veltr_test::DeviceRecorder recorder_;
  sim::EmulatedSystem system_{Scenario(), clock_, recorder_.Factory()};
  SimPortDriver driver_{system_};
};

class IscsiBench final : public DriverBench {
 public:
  IscsiBench() {
    network_.listed = {kTape};
    network_.luns[kTape] = {veltr_test::FakeLun{0, veltr_test::InquiryOf(0x01, "TAPE")}};
    IscsiPortDriverOptions options;
    options.Portals = {{"tapes.example", 3260, ""}};
    options.Initiator = "iqn.2024-01.org.veltr:bench";
    options.Log = [](const std::string&) {};
    driver_ = std::make_unique<IscsiPortDriver>(network_, std::move(options));
    EXPECT_EQ(driver_->OpenPort(0, &Handle), 0);
    Address = ScsiAddress{0, 0, 0, 0};
  }
  PortDriver& Driver() override { return *driver_; }
  size_t Reached() const override { return network_.logins.size() + network_.commands.size(); }

 private:
  static constexpr char kTape[] = "iqn.2024-01.com.example:tape";
  veltr_test::FakeIscsiNetwork network_;
  std::unique_ptr<IscsiPortDriver> driver_;
};

struct DriverKind {
  const char* Name;
  std::unique_ptr<DriverBench> (*Make)();
};

const DriverKind kDrivers[] = {
    {"Linux", [] { return std::unique_ptr<DriverBench>(new LinuxBench); }},
    {"Emulator", [] { return std::unique_ptr<DriverBench>(new SimBench); }},
    {"Iscsi", [] { return std::unique_ptr<DriverBench>(new IscsiBench); }},
};

// A request and the error the contract gives it (0: well formed).
struct Row {
  const char* Name;
  void (*Change)(PassThroughRequest& request);
  int Error;
  bool WithResult = true;
};

const Row kRows[] = {
    {"NoResultToFill", [](PassThroughRequest&) {}, EFAULT, false},
    {"EmptyCommand", [](PassThroughRequest& r) { r.CdbLength = 0; }, EINVAL},
    {"EmptyCommandWithoutPointer",
     [](PassThroughRequest& r) {
       r.CdbLength = 0;
       r.Cdb = nullptr;
     },
     EINVAL},
    {"NoCommand", [](PassThroughRequest& r) { r.Cdb = nullptr; }, EFAULT},
    {"UnknownDirection", [](PassThroughRequest& r) { r.DataIn = 3; }, EINVAL},
    {"UnknownDirectionWithoutData",
     [](PassThroughRequest& r) {
       r.DataIn = 0x80;
       r.DataLength = 0;
     },
     EINVAL},
    {"UnspecifiedDirectionWithData", [](PassThroughRequest& r) { r.DataIn = kDataUnspecified; },
     EINVAL},
    {"UnspecifiedDirectionWithDataAndNoBuffer",
     [](PassThroughRequest& r) {
       r.Cdb = kTestUnitReady.data();
       r.DataIn = kDataUnspecified;
       r.Data = nullptr;
     },
     EINVAL},
    {"DataWithoutBuffer", [](PassThroughRequest& r) { r.Data = nullptr; }, EFAULT},
    {"SenseRoomWithoutBuffer", [](PassThroughRequest& r) { r.Sense = nullptr; }, EFAULT},
    {"WellFormed", [](PassThroughRequest&) {}, 0},
    {"NoDataAndNoSenseRoomNeedNoBuffers",
     [](PassThroughRequest& r) {
       r.Cdb = kTestUnitReady.data();
       r.DataIn = kDataUnspecified;
       r.Data = nullptr;
       r.DataLength = 0;
       r.Sense = nullptr;
       r.SenseCapacity = 0;
     },
     0},
    // A command longer than 16 bytes goes out as its first 16.
    {"LongCommand", [](PassThroughRequest& r) { r.CdbLength = 20; }, 0},
};

TEST(RequestCheck, EveryDriverGivesAMalformedRequestTheSameErrorAndSendsNothing) {
  for (const DriverKind& kind : kDrivers) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(kind.Name) + " " + row.Name);
      const std::unique_ptr<DriverBench> bench = kind.Make();
      std::array<uint8_t, 20> cdb{};
      std::copy(kInquiry.begin(), kInquiry.end(), cdb.begin());
      std::array<uint8_t, 36> data{};
      std::array<uint8_t, 18> sense{};
      PassThroughRequest request;
      request.Address = bench->Address;
      request.Cdb = cdb.data();
      request.CdbLength = static_cast<uint8_t>(kInquiry.size());
      request.DataIn = kDataIn;
      request.Data = data.data();
      request.DataLength = static_cast<uint32_t>(data.size());
      request.TimeoutSeconds = 10;
      request.Sense = sense.data();
      request.SenseCapacity = static_cast<uint8_t>(sense.size());
      row.Change(request);
      PassThroughResult result;
      EXPECT_EQ(CheckPassThroughRequest(request, row.WithResult ? &result : nullptr), row.Error);

      result.ScsiStatus = 0xEE;
      EXPECT_EQ(PassThroughChecked(bench->Driver(), bench->Handle, request,
                                   row.WithResult ? &result : nullptr),
                row.Error);
      if (row.Error != 0) {
        EXPECT_EQ(bench->Reached(), 0u) << "a malformed request went out";
        EXPECT_EQ(result.ScsiStatus, 0xEE) << "the result of a refused request was written";
      } else {
        EXPECT_GT(bench->Reached(), 0u);
        EXPECT_NE(result.ScsiStatus, 0xEE) << "the driver's answer";
      }
    }
  }
}

}  // namespace
