// The one place that turns a scenario's device into an emulated device.
#pragma once

#include <memory>

#include "platform/clock.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace sim {

// Returns the emulated device for |device|, chosen by its kind; |clock| is
// the time source of devices that model time.
[[nodiscard]] std::unique_ptr<ScsiDevice> MakeDevice(const DeviceConfig& device,
                                                     platform::Clock& clock);

}  // namespace sim
