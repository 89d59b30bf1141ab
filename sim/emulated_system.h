// The emulated machine: the SCSI ports of a scenario, the devices on their
// buses and the state that changes while it runs (which ports were rescanned).
// Safe to use from several threads; each device runs one command at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sim/device_factory.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace sim {

// One device on an emulated bus: its scenario entry and what answers for it.
class EmulatedDevice {
 public:
  // A device at |config|'s address, answered by |device| (not null).
  EmulatedDevice(DeviceConfig config, std::unique_ptr<ScsiDevice> device);
  EmulatedDevice(const EmulatedDevice&) = delete;
  EmulatedDevice& operator=(const EmulatedDevice&) = delete;

  // Returns the device's scenario entry.
  [[nodiscard]] const DeviceConfig& Config() const { return config_; }
  // Returns the device's address.
  [[nodiscard]] const DeviceAddress& Address() const { return config_.Address; }
  // Runs one command on the device; commands to one device run one at a time.
  void Execute(const CommandRequest& request, CommandResult& result);
  // Returns the 36 bytes of standard INQUIRY data a bus scan reports.
  [[nodiscard]] std::array<uint8_t, 36> StandardInquiry();
  // Tells the device that its port's buses were rescanned.
  void BusRescanned();

 private:
  DeviceConfig config_;
  std::unique_ptr<ScsiDevice> device_;
  std::mutex mutex_;
};

// Makes the emulated device for one scenario entry.
using DeviceFactory =
    std::function<std::unique_ptr<ScsiDevice>(const DeviceConfig&, platform::Clock&)>;

enum class RescanOutcome : uint8_t {
  kDone,     // the buses were scanned again
  kRefused,  // the port refuses to rescan
  kNoPort,   // no such port
};

class EmulatedSystem {
 public:
  // Builds the ports and devices of |scenario|, as ParseScenario accepts it
  // (a device on an undeclared port or bus, at an address or class name
  // already taken, or one the factory cannot make, is left out). |clock| is
  // the time source of the devices and must outlive the system; |factory|
  // makes each device (MakeDevice unless a test plants its own).
  EmulatedSystem(const Scenario& scenario, platform::Clock& clock,
                 const DeviceFactory& factory = MakeDevice);
  EmulatedSystem(const EmulatedSystem&) = delete;
  EmulatedSystem& operator=(const EmulatedSystem&) = delete;

  // Returns how many ports are numbered 0, 1, 2, ... without a gap.
  [[nodiscard]] int ConsecutivePortCount() const;
  // Returns the configuration of port |number|; nullptr when it has none.
  [[nodiscard]] const PortConfig* FindPort(int number) const;
  // Returns the devices on port |number|'s buses now, by bus, target and lun.
  [[nodiscard]] std::vector<EmulatedDevice*> PresentDevices(int number) const;
  // Returns the device on the bus at |address| now; nullptr when there is none.
  [[nodiscard]] EmulatedDevice* FindPresentDevice(const DeviceAddress& address) const;
  // Returns the claimed device on a bus now whose class device is |name|;
  // nullptr when there is none.
  [[nodiscard]] EmulatedDevice* FindClassDevice(std::string_view name) const;
  // Scans port |number|'s buses again; its after-rescan devices appear and
  // every device on it learns of the rescan.
  [[nodiscard]] RescanOutcome Rescan(int number);
  // Returns whether |device| is on its bus now.
  [[nodiscard]] bool IsPresent(const EmulatedDevice& device) const;
  // Returns how many devices the system holds, present or not.
  [[nodiscard]] size_t DeviceCount() const { return devices_.size(); }
  // Returns the time source of the system.
  [[nodiscard]] platform::Clock& clock() const { return clock_; }

 private:
  struct Port {
    PortConfig Config;
    bool Rescanned = false;
    std::vector<EmulatedDevice*> Devices;  // by bus, target and lun
  };

  platform::Clock& clock_;
  std::map<int, Port> ports_;
  std::vector<std::unique_ptr<EmulatedDevice>> devices_;
  std::map<DeviceAddress, EmulatedDevice*> byAddress_;
  std::map<std::string, EmulatedDevice*, std::less<>> byClassName_;
  mutable std::mutex mutex_;  // guards Port::Rescanned
};

}  // namespace sim
