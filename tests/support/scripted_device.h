// An emulated device for tests that answers from a script and records every
// command that reaches it. One DeviceScript is shared by all devices its
// factory makes, so one record shows the order of commands across devices,
// each with the address it reached.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace veltr_test {

// One answer: a status, the data a data-in command receives (cut to the
// host's buffer) and the sense returned with it.
struct DeviceAnswer {
  uint8_t Status = sim::kStatusGood;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Sense;
};

// A command as it reached a device.
struct SeenCommand {
  sim::DeviceAddress Address;
  std::vector<uint8_t> Cdb;
  sim::DataDirection Direction = sim::DataDirection::kNone;
  size_t Length = 0;  // the host's buffer
  uint32_t Timeout = 0;
  std::vector<uint8_t> DataOut;  // what a data-out command carried
};

class DeviceScript {
 public:
  // Answers the commands whose CDB starts with |prefix| with |answers| in
  // turn; the last answer repeats. The longest matching prefix wins;
  // commands no rule matches end GOOD without data.
  void On(std::vector<uint8_t> prefix, std::vector<DeviceAnswer> answers) {
    rules_[std::move(prefix)] = Rule{std::move(answers), 0};
  }

  // Every command that reached a device made by Factory(), in order.
  std::vector<SeenCommand> seen;
  // The standard INQUIRY data the devices report at a bus scan.
  std::array<uint8_t, 36> inquiry = DefaultInquiry();

  // Returns how many seen commands start with |prefix|.
  [[nodiscard]] size_t Count(const std::vector<uint8_t>& prefix) const {
    return static_cast<size_t>(std::count_if(
        seen.begin(), seen.end(), [&](const SeenCommand& c) { return StartsWith(c.Cdb, prefix); }));
  }

  // Returns a factory whose devices answer from this script.
  [[nodiscard]] sim::DeviceFactory Factory() {
    return [this](const sim::DeviceConfig& config, platform::Clock&) {
      return std::make_unique<Device>(*this, config.Address);
    };
  }

  // Returns the next answer for |cdb|.
  DeviceAnswer Next(const std::vector<uint8_t>& cdb) {
    Rule* best = nullptr;
    size_t bestLength = 0;
    for (auto& [prefix, rule] : rules_) {
      if (StartsWith(cdb, prefix) && (best == nullptr || prefix.size() > bestLength)) {
        best = &rule;
        bestLength = prefix.size();
      }
    }
    if (best == nullptr || best->answers.empty()) return DeviceAnswer{};
    const size_t at = std::min(best->next, best->answers.size() - 1);
    ++best->next;
    return best->answers[at];
  }

 private:
  struct Rule {
    std::vector<DeviceAnswer> answers;
    size_t next = 0;
  };

  class Device final : public sim::ScsiDevice {
   public:
    Device(DeviceScript& script, sim::DeviceAddress address) : script_(script), address_(address) {}
    void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
      SeenCommand command;
      command.Address = address_;
      command.Cdb.assign(request.Cdb.begin(), request.Cdb.end());
      command.Direction = request.Direction;
      command.Length = request.Data.size();
      command.Timeout = request.TimeoutSeconds;
      if (request.Direction == sim::DataDirection::kOut) {
        command.DataOut.assign(request.Data.begin(), request.Data.end());
      }
      const DeviceAnswer answer = script_.Next(command.Cdb);
      script_.seen.push_back(std::move(command));
      result = sim::CommandResult{};
      result.Status = answer.Status;
      result.SenseLength = std::min(answer.Sense.size(), result.Sense.size());
      std::copy_n(answer.Sense.begin(), result.SenseLength, result.Sense.begin());
      if (request.Direction == sim::DataDirection::kIn) {
        result.Transferred = std::min(answer.Data.size(), request.Data.size());
        std::copy_n(answer.Data.begin(), result.Transferred, request.Data.begin());
      }
    }
    std::array<uint8_t, 36> StandardInquiry() const override { return script_.inquiry; }

   private:
    DeviceScript& script_;
    sim::DeviceAddress address_;
  };

  static bool StartsWith(const std::vector<uint8_t>& cdb, const std::vector<uint8_t>& prefix) {
    return cdb.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), cdb.begin());
  }

  static std::array<uint8_t, 36> DefaultInquiry() {
    std::array<uint8_t, 36> data{};
    data[0] = 0x01;  // sequential access
    const std::string text = "XR      DDS4-DRIVE      1.10";
    std::copy(text.begin(), text.end(), data.begin() + 8);
    return data;
  }

  std::map<std::vector<uint8_t>, Rule> rules_;
};

}  // namespace veltr_test
