// A device factory for tests that puts a recorder in front of the emulator's
// own devices: every command that reaches a device, and every rescan of its
// port, is written to one record in order, and the device answers as it
// would without the recorder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "sim/device_factory.h"
#include "sim/emulated_system.h"
#include "sim/scsi_device.h"

namespace veltr_test {

// A command as it reached a device, with the status it ended in; or a rescan.
struct RecordedEvent {
  bool Rescan = false;
  std::vector<uint8_t> Cdb;
  size_t Length = 0;  // the host's buffer
  sim::DataDirection Direction = sim::DataDirection::kNone;
  uint32_t Timeout = 0;
  uint8_t Status = 0;
};

class DeviceRecorder {
 public:
  std::vector<RecordedEvent> events;

  // Returns a factory that makes the emulator's device for each entry and
  // records what reaches it.
  [[nodiscard]] sim::DeviceFactory Factory() {
    return [this](const sim::DeviceConfig& config, platform::Clock& clock) {
      std::unique_ptr<sim::ScsiDevice> inner = sim::MakeDevice(config, clock);
      if (inner == nullptr) return inner;
      return std::unique_ptr<sim::ScsiDevice>(new Device(*this, std::move(inner)));
    };
  }

 private:
  class Device final : public sim::ScsiDevice {
   public:
    Device(DeviceRecorder& recorder, std::unique_ptr<sim::ScsiDevice> inner)
        : recorder_(recorder), inner_(std::move(inner)) {}
    void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
      inner_->Execute(request, result);
      RecordedEvent event;
      event.Cdb.assign(request.Cdb.begin(), request.Cdb.end());
      event.Length = request.Data.size();
      event.Direction = request.Direction;
      event.Timeout = request.TimeoutSeconds;
      event.Status = result.Status;
      recorder_.events.push_back(std::move(event));
    }
    std::array<uint8_t, 36> StandardInquiry() const override { return inner_->StandardInquiry(); }
    void BusRescanned() override {
      recorder_.events.push_back(RecordedEvent{true});
      inner_->BusRescanned();
    }

   private:
    DeviceRecorder& recorder_;
    std::unique_ptr<sim::ScsiDevice> inner_;
  };
};

}  // namespace veltr_test
