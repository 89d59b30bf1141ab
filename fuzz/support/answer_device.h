// Drive answers as the fuzz targets read them: one answer per command, in the
// order the commands arrive, each
//
//   host:1  status:1  senseLength:1  dataLength:2 (big-endian)
//   sense[senseLength]  data[dataLength]
//
// host 1 to 5 fails the command with a host error (time-out, lost
// connection, device gone, selection time-out, data overrun; see
// sim::HostError), any other value lets it complete with the status. The
// sense and the data are cut to what the device and the host's buffer hold.
// Once the answers run out, every command ends GOOD without data. A script
// may also answer every command GOOD with the same data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "platform/clock.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace veltr_fuzz {

// The header of one answer.
inline constexpr size_t kAnswerHeaderLength = 5;

// A command as it reached an answering device, and how it was answered.
struct SeenCommand {
  uint8_t Opcode = 0;
  sim::DataDirection Direction = sim::DataDirection::kNone;
  size_t Length = 0;  // the host's buffer
  bool Good = true;   // completed with status GOOD
};

// The answers of every device a factory makes, and what reached them.
class AnswerScript {
 public:
  // Answers the next commands from |input|, which must outlive the use.
  void Start(FuzzInput* input) {
    input_ = input;
    fixed_.reset();
    seen.clear();
  }
  // Answers every next command GOOD with |data| (which must outlive the use).
  void StartFixed(std::span<const uint8_t> data) {
    Start(nullptr);
    fixed_ = data;
  }
  // Answers |request| from the input into |result|.
  void Answer(const sim::CommandRequest& request, sim::CommandResult& result);
  // Returns a factory whose devices answer from this script (which must
  // outlive them).
  [[nodiscard]] sim::DeviceFactory Factory();

  // The standard INQUIRY data the devices report at a bus scan.
  std::array<uint8_t, 36> inquiry{};
  // Every command answered since Start.
  std::vector<SeenCommand> seen;

 private:
  FuzzInput* input_ = nullptr;
  std::optional<std::span<const uint8_t>> fixed_;
};

// Returns |result| and the data it moved in |data| as one answer.
[[nodiscard]] std::vector<uint8_t> EncodeAnswer(const sim::CommandResult& result,
                                                std::span<const uint8_t> data);

}  // namespace veltr_fuzz
