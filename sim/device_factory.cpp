#include "sim/device_factory.h"

#include "sim/basic_device.h"

namespace sim {

std::unique_ptr<ScsiDevice> MakeDevice(const DeviceConfig& device, platform::Clock& clock) {
  static_cast<void>(clock);  // no device models time yet
  switch (device.Kind) {
    case DeviceKind::kXrDds:
      return std::make_unique<BasicDevice>(IdentityOf(device));
    case DeviceKind::kTape:
    case DeviceKind::kDisk:
    case DeviceKind::kCdrom:
    case DeviceKind::kChanger:
    case DeviceKind::kScanner:
    case DeviceKind::kProcessor:
      return std::make_unique<BasicDevice>(IdentityOf(device));
  }
  return std::make_unique<BasicDevice>(IdentityOf(device));
}

}  // namespace sim
