// The tape command set over the whole in-process request path, with scripted
// devices: the current drive at 0:0:5:0, a drive reached by its given
// address at 1:0:3:2, and a drive at 1:0:4:0 that its class driver holds and
// the library cannot reach. Also a message pump and a progress control that
// count their calls, and a builder of fixed-format sense data.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/progress_counter.h"
#include "app/common/run_state.h"
#include "app/scsi/tape_commands.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/scripted_device.h"

namespace veltr_test {

inline constexpr char kTapeScenario[] = R"(
[port 0]
driver = aic7xxx
[device 0:0:5:0]
kind = xr-dds
[port 1]
driver = aic7xxx
[device 1:0:3:2]
kind = xr-dds
[device 1:0:4:0]
kind = xr-dds
claimed = yes
class = HeldElsewhere
)";

inline constexpr sim::DeviceAddress kCurrentDriveAt{0, 0, 5, 0};
inline constexpr sim::DeviceAddress kGivenDriveAt{1, 0, 3, 2};
inline constexpr veltr::DriveAddress kGivenDrive{1, 3, 2};
inline constexpr veltr::DriveAddress kUnreachableDrive{1, 4, 0};
inline constexpr veltr::DriveAddress kNoDrive{1, 6, 0};

// The profile values the bench's drive record starts with.
inline constexpr int32_t kBenchCommandTimeout = 45;
inline constexpr int32_t kBenchExerciseKiB = 128;  // two buffer commands per pass

struct TapeBench {
  // |prepare|, when given, sets up the script before the emulated machine is
  // built (the bus scan reads the devices' standard INQUIRY data then).
  explicit TapeBench(const std::function<void(DeviceScript&)>& prepare = nullptr)
      : stack(kTapeScenario, Prepared(script, prepare)) {
    drive.DrivePort = kCurrentDriveAt.Port;
    drive.DriveTarget = kCurrentDriveAt.Target;
    drive.DriveLun = kCurrentDriveAt.Lun;
    drive.CommandTimeout = kBenchCommandTimeout;
    drive.ExerciseBufferKiB = kBenchExerciseKiB;
  }

  static sim::DeviceFactory Prepared(DeviceScript& script,
                                     const std::function<void(DeviceScript&)>& prepare) {
    if (prepare) prepare(script);
    return script.Factory();
  }

  DeviceScript script;
  EmulatedStack stack;
  veltr::DriveRecord drive{};
  veltr::RunState runState;
  veltr::TapeCommands commands{stack.transport, drive, stack.clock, runState};
  veltr::ScsiTransport& transport = stack.transport;
};

// A message pump that counts its calls and runs |onPump| with the count.
class CountingPump final : public veltr::MessagePump {
 public:
  void PumpMessages() override {
    ++calls;
    if (onPump) onPump(calls);
  }
  int calls = 0;
  std::function<void(int)> onPump;
};

// Fixed-format sense bits of byte 2.
inline constexpr uint8_t kFilemark = 0x80;
inline constexpr uint8_t kEndOfMedium = 0x40;
inline constexpr uint8_t kIncorrectLength = 0x20;

// Returns 18 bytes of fixed-format sense (response code 70h, additional
// length 10) with |key| and |flags| in byte 2, |information| in bytes 3-6
// (VALID set when |valid|) and |asc|/|ascq| in bytes 12-13.
inline std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc = 0, uint8_t ascq = 0,
                                       uint8_t flags = 0, uint32_t information = 0,
                                       bool valid = false) {
  std::vector<uint8_t> sense(18, 0);
  sense[0] = static_cast<uint8_t>(0x70 | (valid ? 0x80 : 0x00));
  sense[2] = static_cast<uint8_t>(flags | (key & 0x0F));
  sense[3] = static_cast<uint8_t>(information >> 24);
  sense[4] = static_cast<uint8_t>(information >> 16);
  sense[5] = static_cast<uint8_t>(information >> 8);
  sense[6] = static_cast<uint8_t>(information);
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
  return sense;
}

// Returns a CHECK CONDITION answer with |sense|.
inline DeviceAnswer CheckCondition(std::vector<uint8_t> sense) {
  return DeviceAnswer{sim::kStatusCheckCondition, {}, std::move(sense)};
}

// Returns a GOOD answer carrying |data|.
inline DeviceAnswer Good(std::vector<uint8_t> data = {}) {
  return DeviceAnswer{sim::kStatusGood, std::move(data), {}};
}

}  // namespace veltr_test
