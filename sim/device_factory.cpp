/*
 * Chooses the emulation for a scenario device by its kind: an XR DDS drive receives the whole
 * entry and the clock, the other kinds only an identity.
 */
#include "sim/device_factory.h"

#include "sim/basic_device.h"
#include "sim/xr_dds_drive.h"

namespace sim {

std::unique_ptr<ScsiDevice> MakeDevice(const DeviceConfig& device, platform::Clock& clock) {
  switch (device.Kind) {
    case DeviceKind::kXrDds:
      return std::make_unique<XrDdsDrive>(device, clock);
    case DeviceKind::kTape:
    case DeviceKind::kDisk:
    case DeviceKind::kCdrom:
    case DeviceKind::kChanger:
    case DeviceKind::kScanner:
    case DeviceKind::kProcessor:
      return std::make_unique<BasicDevice>(IdentityOf(device));
  }
  // Reached only with a value outside the enumerators.
  return std::make_unique<BasicDevice>(IdentityOf(device));
}

}  // namespace sim
