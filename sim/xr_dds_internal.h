// Constants shared by the source files of the emulated XR DDS drive.
#pragma once

#include <cstdint>

namespace sim::xr_internal {

inline constexpr uint64_t kMillisecondsPerMinute = 60'000;

// TapeAlert flags (log page 2Eh parameter codes).
namespace alert {
inline constexpr uint8_t kHardError = 0x03;
inline constexpr uint8_t kReadFailure = 0x05;
inline constexpr uint8_t kWriteFailure = 0x06;
inline constexpr uint8_t kMediaLife = 0x07;
inline constexpr uint8_t kWriteProtect = 0x09;
inline constexpr uint8_t kUnsupportedFormat = 0x0C;
inline constexpr uint8_t kCleanNow = 0x14;
inline constexpr uint8_t kCleanPeriodic = 0x15;
inline constexpr uint8_t kExpiredCleaningMedia = 0x16;
inline constexpr uint8_t kInvalidCleaningTape = 0x17;
inline constexpr uint8_t kHardwareA = 0x1E;
inline constexpr uint8_t kDownloadFail = 0x22;
inline constexpr uint8_t kFlagCount = 64;
}  // namespace alert

// Returns the bit of TapeAlert flag |flag| (1..64) in a 64-bit set.
[[nodiscard]] constexpr uint64_t AlertBit(uint8_t flag) {
  return uint64_t{1} << (flag - 1);
}

// Codes of the drive's event trace (log page 3Ah).
namespace event {
inline constexpr uint8_t kLoad = 0x01;
inline constexpr uint8_t kUnload = 0x02;
inline constexpr uint8_t kCleaned = 0x03;
inline constexpr uint8_t kCleaningExpired = 0x04;
inline constexpr uint8_t kDownload = 0x05;
inline constexpr uint8_t kRestart = 0x06;
inline constexpr uint8_t kFault = 0x07;
inline constexpr size_t kKept = 32;
}  // namespace event

// Peripheral device type of a sequential-access device (INQUIRY byte 0).
inline constexpr uint8_t kPeripheralSequential = 0x01;

}  // namespace sim::xr_internal
