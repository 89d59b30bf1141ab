// The capture of the chosen drive: when the user chooses a supported drive on
// the selection page, everything the program needs about it goes into
// CurrentDrive (address, identity, serial number, servo revision, the
// diagnostic byte and the usage counters); a new test log is started and the
// record is dumped to config.bin; then the identity pages come up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/drives/drive_selection.h"

namespace veltr {

inline constexpr char kConfigFileName[] = "config.bin";
// The servo revision of a drive whose page C1h cannot be read: 8 characters,
// which fill ServoRevision without a NUL.
inline constexpr char kNoServo[] = "No Servo";
// The command that shows the identity group, posted after a capture.
inline constexpr int kShowIdentityCommand = 32779;
// The bytes of buffer 3 that are cleared before it is read.
inline constexpr size_t kBuffer3ClearedBytes = 2048;
// A counter 1 of FFFFFFh means the drive keeps no usage log.
inline constexpr int32_t kCounterNotKept = 0xFFFFFF;
inline constexpr int32_t kUnknownCounter = -1;
inline constexpr int32_t kMinutesPerHour = 60;

// One usage counter: where it lies in the drive's memory (diagnostic reads)
// and in buffer 3, whether it is kept in hours, and where it goes in the
// drive record (byte offset).
struct UsageCounterSource {
  uint16_t MemoryAddress;  // 0: not read by the diagnostic source
  CounterWidth Width;
  uint16_t BufferOffset;  // 3 bytes, big-endian
  bool InHours;           // the drive counts minutes; the record keeps hours
  size_t RecordOffset;
};
inline constexpr size_t kUsageCounterCount = 15;
inline constexpr size_t kDiagnosticCounterCount = 14;
// The fifteen counters in reading order.
extern const std::array<UsageCounterSource, kUsageCounterCount> kUsageCounters;

// Outcomes of CaptureDrive.
enum class CaptureResult : uint8_t {
  kNothingSelected,  // no entry selected: nothing happened
  kNotSupported,     // the entry is not a supported drive: nothing happened
  kUnreachable,      // the drive is held by the system: message 536 only
  kHeld,             // another program's run keeps the drive from this process: that message only
  kCaptured,         // captured, logged, config.bin written, 32779 posted
};

class DriveCapture {
 public:
  DriveCapture(DiscoveryServices& services, SelectionPageState& page);

  // The handler of command 1146 and of a double click on the tree: captures
  // the selected supported drive into CurrentDrive, starts the test log with
  // its three lines (the drive chosen before chosen again, by its serial
  // number: the three lines go on its log), writes config.bin, sets DriveSelected and posts command
  // 32779. When the system refused some of its commands for want of
  // CAP_SYS_RAWIO, the user is told what is needed (once per run). Returns
  // what happened.
  CaptureResult CaptureDrive();
  // Who holds the drive of the last capture that ended kHeld.
  [[nodiscard]] const std::string& HeldBy() const { return heldBy_; }

 private:
  void ReadCountersByDiagnostic(const DriveAddress& address);
  void ReadCountersByBuffer();
  void StartTestLog();
  // Whether the output folder's config.bin holds the drive just captured.
  [[nodiscard]] bool SameDriveAsConfiguration() const;
  void WriteConfiguration() const;

  DiscoveryServices& services_;
  SelectionPageState& page_;
  bool rawAccessAdvised_ = false;  // the advice after refused commands was shown
  std::string loggedSerial_;       // the serial number of the drive whose log is open
  std::string heldBy_;
};

// Returns the first line of a test log: "%s Version %s Starting Test %s %s"
// with the name the user knows the program by (|program|: "VELTR",
// "veltr-cli"), |version|, the date of |when| as "%d-%b-%Y" (English month
// abbreviation) and its time as "%H:%M:%S".
[[nodiscard]] std::string LogStartLine(const std::string& program, const std::string& version,
                                       const std::tm& when);

// Stores |value| in the 32-bit counter at byte |offset| of |record|.
void SetUsageCounter(DriveRecord& record, size_t offset, int32_t value);
// Returns the 32-bit counter at byte |offset| of |record|.
[[nodiscard]] int32_t UsageCounter(const DriveRecord& record, size_t offset);

}  // namespace veltr
