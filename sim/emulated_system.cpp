/*
 * Builds ports and devices from a scenario, then answers lookups by port, address or class name.
 * devices_ owns the devices, while the two indexes and the port lists hold plain pointers to them.
 * These containers stay as the constructor left them, so lookups read them without a lock. What
 * changes later is a port's Rescanned flag: Rescan sets it under the system's mutex, and IsPresent
 * reads it to decide whether an after-rescan device shows up.
 */
#include "sim/emulated_system.h"

#include <utility>

namespace sim {

EmulatedDevice::EmulatedDevice(DeviceConfig config, std::unique_ptr<ScsiDevice> device)
    : config_(std::move(config)), device_(std::move(device)) {}

void EmulatedDevice::Execute(const CommandRequest& request, CommandResult& result) {
  // The mutex belongs to this one device, so a long command here does not hold up commands to the
  // others.
  const std::lock_guard lock(mutex_);
  device_->Execute(request, result);
}

std::array<uint8_t, 36> EmulatedDevice::StandardInquiry() {
  const std::lock_guard lock(mutex_);
  return device_->StandardInquiry();
}

void EmulatedDevice::BusRescanned() {
  const std::lock_guard lock(mutex_);
  device_->BusRescanned();
}

EmulatedSystem::EmulatedSystem(const Scenario& scenario, platform::Clock& clock,
                               const DeviceFactory& factory)
    : clock_(clock) {
  for (const PortConfig& config : scenario.Ports) {
    ports_.emplace(config.Number, Port{config, false, {}});
  }
  for (const DeviceConfig& config : scenario.Devices) {
    const auto port = ports_.find(config.Address.Port);
    // Bus numbers start at 0: a port with 2 buses takes buses 0 and 1.
    if (port == ports_.end() || config.Address.Bus >= port->second.Config.Buses) continue;
    if (byAddress_.contains(config.Address)) continue;
    const bool hasClassName = config.Claimed && !config.ClassName.empty();
    if (hasClassName && byClassName_.contains(config.ClassName)) continue;

    std::unique_ptr<ScsiDevice> made = factory(config, clock_);
    // Nothing is indexed yet, so the address and class name stay free for a later entry.
    if (made == nullptr) continue;
    auto device = std::make_unique<EmulatedDevice>(config, std::move(made));
    EmulatedDevice* raw = device.get();
    devices_.push_back(std::move(device));
    byAddress_.emplace(config.Address, raw);
    if (hasClassName) byClassName_.emplace(config.ClassName, raw);
  }
  // byAddress_ is ordered by port, bus, target and lun: each port's list is too.
  for (const auto& [address, device] : byAddress_) {
    ports_.at(address.Port).Devices.push_back(device);
  }
}

int EmulatedSystem::ConsecutivePortCount() const {
  int count = 0;
  // Ports 0, 1 and 3 give 2: counting stops at the first gap.
  while (ports_.contains(count))
    ++count;
  return count;
}

const PortConfig* EmulatedSystem::FindPort(int number) const {
  const auto port = ports_.find(number);
  return port == ports_.end() ? nullptr : &port->second.Config;
}

std::vector<EmulatedDevice*> EmulatedSystem::PresentDevices(int number) const {
  std::vector<EmulatedDevice*> present;
  const auto port = ports_.find(number);
  if (port == ports_.end()) return present;
  for (EmulatedDevice* device : port->second.Devices) {
    if (IsPresent(*device)) present.push_back(device);
  }
  return present;
}

EmulatedDevice* EmulatedSystem::FindPresentDevice(const DeviceAddress& address) const {
  const auto found = byAddress_.find(address);
  if (found == byAddress_.end() || !IsPresent(*found->second)) return nullptr;
  return found->second;
}

EmulatedDevice* EmulatedSystem::FindClassDevice(std::string_view name) const {
  const auto found = byClassName_.find(name);
  if (found == byClassName_.end() || !IsPresent(*found->second)) return nullptr;
  return found->second;
}

RescanOutcome EmulatedSystem::Rescan(int number) {
  const auto port = ports_.find(number);
  if (port == ports_.end()) return RescanOutcome::kNoPort;
  switch (port->second.Config.Rescan) {
    case RescanPolicy::kRefuse:
      return RescanOutcome::kRefused;
    case RescanPolicy::kAccept:
      break;
  }
  {
    // The lock ends before the devices are told, so mutex_ is not held while BusRescanned waits
    // for a device that is busy with a command.
    const std::lock_guard lock(mutex_);
    port->second.Rescanned = true;
  }
  for (EmulatedDevice* device : port->second.Devices)
    device->BusRescanned();
  return RescanOutcome::kDone;
}

bool EmulatedSystem::IsPresent(const EmulatedDevice& device) const {
  switch (device.Config().Present) {
    case Presence::kAlways:
      return true;
    case Presence::kAfterRescan:
      break;
  }
  const auto port = ports_.find(device.Address().Port);
  if (port == ports_.end()) return false;
  const std::lock_guard lock(mutex_);
  return port->second.Rescanned;
}

}  // namespace sim
