// A port driver for tests: ports, devices and class devices described in
// plain structs, every call recorded, every failure switchable.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/shared_tables.h"

namespace veltr_test {

// Plays the part of the system's port drivers from data a test fills in. OpenPort and
// OpenClassDevice store an entry in open_ under a new handle, and the other calls look the handle
// up there until Close removes it. An entry holds indexes into ports, not copies, so a changed
// flag or device shows through handles already open, but removing or reordering ports or devices
// while handles are open makes them point elsewhere. PassThrough does not consult the devices: its
// outcome comes from the answer member alone.
struct FakeDevice {
  uint32_t bus = 0, target = 0, lun = 0;
  uint8_t type = 1;  // peripheral device type
  bool claimed = false;
  std::string className;  // claimed devices: the class device that reaches it
  std::string vendor = "VENDOR", product = "PRODUCT", revision = "0001";
};

// A port's position in FakePortDriver::ports is its port number.
struct FakePort {
  std::string driver = "fakeport", deviceName = "host";
  std::vector<uint8_t> initiators = {7};  // one entry per bus
  std::vector<FakeDevice> devices;
  bool listingFails = false;
  bool rescanRefused = false;
};

// What the next PassThrough answers.
struct FakeAnswer {
  // An errno value; when it is not 0, PassThrough returns it and delivers neither status nor
  // sense.
  int error = 0;
  uint8_t status = 0;
  std::vector<uint8_t> sense;
};

class FakePortDriver : public qorscsi::PortDriver {
 public:
  // Two drivers in one test can be given distant bases so that their handles do not coincide.
  explicit FakePortDriver(qorscsi::PortHandle handleBase = 100) : next_(handleBase) {}

  std::vector<FakePort> ports;
  std::set<int> missingPorts;                  // OpenPort fails for these
  std::set<int> portOpenFails;                 // OpenPort fails for these only after enumeration
  std::map<std::string, int> classOpenErrors;  // class names whose open fails so
  bool enumerated = false;
  FakeAnswer answer;
  std::vector<std::string> classOpens;  // every class name tried, in order
  std::vector<qorscsi::PortHandle> passThroughHandles;
  qorscsi::PassThroughRequest lastRequest;
  std::array<uint8_t, 16> lastCdb{};  // what lastRequest.Cdb pointed at (at most 16 bytes)
  int rescans = 0;

  int openHandles() const { return static_cast<int>(open_.size()); }
  bool owns(qorscsi::PortHandle h) const { return open_.count(h) != 0; }

  int OpenPort(int port, qorscsi::PortHandle* handle) override {
    if (port < 0 || port >= static_cast<int>(ports.size()) || missingPorts.count(port) ||
        (enumerated && portOpenFails.count(port))) {
      return ENOENT;
    }
    *handle = Make(Open{port, -1});
    return 0;
  }
  int GetInquiryData(qorscsi::PortHandle h, qorscsi::PortInventory* inventory) override {
    if (!owns(h)) return EBADF;
    const FakePort& port = ports[open_[h].port];
    if (port.listingFails) return EIO;
    for (uint8_t id : port.initiators)
      inventory->Buses.push_back({id});
    for (const FakeDevice& d : port.devices) {
      qorscsi::PortDevice device;
      device.PathId = d.bus;
      device.TargetId = d.target;
      device.Lun = d.lun;
      device.DeviceClaimed = d.claimed;
      device.InquiryData[0] = d.type;
      std::memcpy(&device.InquiryData[8], d.vendor.data(), std::min<size_t>(d.vendor.size(), 8));
      std::memcpy(&device.InquiryData[16], d.product.data(),
                  std::min<size_t>(d.product.size(), 16));
      std::memcpy(&device.InquiryData[32], d.revision.data(),
                  std::min<size_t>(d.revision.size(), 4));
      inventory->Devices.push_back(device);
    }
    return 0;
  }
  qorscsi::PortNames ReadPortNames(int port) override {
    return {ports[port].driver, ports[port].deviceName};
  }
  int RescanBus(qorscsi::PortHandle h) override {
    if (!owns(h)) return EBADF;
    ++rescans;
    return ports[open_[h].port].rescanRefused ? EIO : 0;
  }
  int OpenClassDevice(const std::string& name, qorscsi::PortHandle* handle) override {
    classOpens.push_back(name);
    if (auto it = classOpenErrors.find(name); it != classOpenErrors.end()) return it->second;
    for (size_t p = 0; p < ports.size(); ++p) {
      for (size_t d = 0; d < ports[p].devices.size(); ++d) {
        if (ports[p].devices[d].claimed && ports[p].devices[d].className == name) {
          *handle = Make(Open{static_cast<int>(p), static_cast<int>(d)});
          return 0;
        }
      }
    }
    return ENOENT;
  }
  int GetAddress(qorscsi::PortHandle h, qorscsi::ScsiAddress* address) override {
    if (!owns(h) || open_[h].device < 0) return EINVAL;
    const FakeDevice& d = ports[open_[h].port].devices[open_[h].device];
    *address = {static_cast<uint8_t>(open_[h].port), static_cast<uint8_t>(d.bus),
                static_cast<uint8_t>(d.target), static_cast<uint8_t>(d.lun)};
    return 0;
  }
  int PassThrough(qorscsi::PortHandle h, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    passThroughHandles.push_back(h);
    if (!owns(h)) return EBADF;
    lastRequest = request;
    lastCdb = {};
    if (request.Cdb != nullptr) {
      std::memcpy(lastCdb.data(), request.Cdb, std::min<size_t>(request.CdbLength, lastCdb.size()));
    }
    if (answer.error != 0) return answer.error;
    result->ScsiStatus = answer.status;
    const size_t n = std::min<size_t>(answer.sense.size(), request.SenseCapacity);
    if (n > 0) std::memcpy(request.Sense, answer.sense.data(), n);
    result->SenseLength = static_cast<uint8_t>(n);
    return 0;
  }
  void Close(qorscsi::PortHandle h) override { open_.erase(h); }
  int HoldDevice(const qorscsi::ScsiAddress& address, bool hold, std::string* holder) override {
    holdCalls.push_back({address, hold});
    if (hold && holdError != 0) {
      if (holder != nullptr) *holder = holdHolder;
      return holdError;
    }
    return 0;
  }

  bool HeldElsewhere(const qorscsi::ScsiAddress& address, std::string* holder) override {
    const auto found = heldElsewhere.find(address.TargetId);
    if (found == heldElsewhere.end()) return false;
    if (holder != nullptr) *holder = found->second;
    return true;
  }
  // HeldElsewhere: the target ids of the devices the system keeps for
  // another program, with what is known of it.
  std::map<uint8_t, std::string> heldElsewhere;

  qorscsi::DeviceNames NamesOf(const qorscsi::ScsiAddress& address) override {
    namesAsked.push_back(address);
    if (namesByTarget.empty()) return names;
    const auto found = namesByTarget.find(address.TargetId);
    return found != namesByTarget.end() ? found->second : qorscsi::DeviceNames{};
  }
  // NamesOf: what every device is called (or, when namesByTarget has any,
  // the device at each target id), and the addresses asked.
  qorscsi::DeviceNames names;
  std::map<uint8_t, qorscsi::DeviceNames> namesByTarget;
  std::vector<qorscsi::ScsiAddress> namesAsked;

  // HoldDevice: every call, and what a hold gets (0, or holdError with holdHolder).
  struct HoldCall {
    qorscsi::ScsiAddress address;
    bool hold = false;
  };
  std::vector<HoldCall> holdCalls;
  int holdError = 0;
  std::string holdHolder;

 private:
  struct Open {
    int port;
    int device;  // -1 for a port handle
  };
  // Returns the key just stored and then moves on: with the default base the first handle is 100,
  // the next 101.
  qorscsi::PortHandle Make(Open open) {
    open_[next_] = open;
    return next_++;
  }
  std::map<qorscsi::PortHandle, Open> open_;
  qorscsi::PortHandle next_;
};

}  // namespace veltr_test
