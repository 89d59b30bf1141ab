// The emulated SCSI device interface: a command descriptor block in; a status
// byte, sense data and the data actually moved out. Plain C++, no Qt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qorscsi/scsi_status.h"

namespace sim {

enum class DataDirection : uint8_t {
  kNone,  // no data phase
  kIn,    // device to host
  kOut,   // host to device
};

// SCSI status bytes, as the port drivers report them.
using qorscsi::kStatusBusy;
using qorscsi::kStatusCheckCondition;
using qorscsi::kStatusGood;
using qorscsi::kStatusReservationConflict;

// A command that did not complete between host and device: no status came
// back, the host adapter reports the failure instead. The port driver turns
// it into the system error a real adapter's failure gives.
enum class HostError : uint8_t {
  kNone,
  kTimeout,           // the command did not complete within its time-out
  kConnectionLost,    // the link to the device went down during the command
  kDeviceGone,        // the device no longer answers at its address
  kSelectionTimeout,  // nothing answered selection at the address
  kDataOverrun,       // the device moved more data than the host's buffer holds
};

struct CommandRequest {
  std::span<const uint8_t> Cdb;
  DataDirection Direction = DataDirection::kNone;
  // The host's buffer: the device fills it (kIn) or reads it (kOut). Its size
  // is the transfer length the host asked for.
  std::span<uint8_t> Data;
  uint32_t TimeoutSeconds = 0;  // 0: no time-out
};

struct CommandResult {
  uint8_t Status = kStatusGood;
  std::array<uint8_t, 96> Sense{};
  size_t SenseLength = 0;
  // Bytes actually moved between host and device (never more than Data.size()).
  size_t Transferred = 0;
  // Not kNone when the command did not complete: Status and Sense mean nothing.
  HostError Host = HostError::kNone;
  // The command would have run longer than the request's time-out: it was
  // given up when the time-out ran out, with no status.
  bool TimedOut = false;
};

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  // Executes one command. Never reads or writes outside request.Data.
  virtual void Execute(const CommandRequest& request, CommandResult& result) = 0;
  // The first 36 bytes of the standard INQUIRY data, as the port driver lists
  // them at a bus scan.
  virtual std::array<uint8_t, 36> StandardInquiry() const = 0;
  // Tells the device that the host rescanned the buses of its port.
  virtual void BusRescanned() {}
};

}  // namespace sim
