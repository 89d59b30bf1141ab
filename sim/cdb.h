// Operation codes and byte-order helpers for command descriptor blocks, shared
// by every emulated device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

// Operation codes (SPC, SSC).
namespace op {
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRewind = 0x01;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kReadBlockLimits = 0x05;
inline constexpr uint8_t kRead6 = 0x08;
inline constexpr uint8_t kWrite6 = 0x0A;
inline constexpr uint8_t kWriteFilemarks = 0x10;
inline constexpr uint8_t kSpace = 0x11;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kModeSelect6 = 0x15;
inline constexpr uint8_t kErase = 0x19;
inline constexpr uint8_t kModeSense6 = 0x1A;
inline constexpr uint8_t kLoadUnload = 0x1B;
inline constexpr uint8_t kReceiveDiagnosticResults = 0x1C;
inline constexpr uint8_t kSendDiagnostic = 0x1D;
inline constexpr uint8_t kPreventAllowMediumRemoval = 0x1E;
inline constexpr uint8_t kLocate = 0x2B;
inline constexpr uint8_t kReadPosition = 0x34;
inline constexpr uint8_t kWriteBuffer = 0x3B;
inline constexpr uint8_t kReadBuffer = 0x3C;
inline constexpr uint8_t kLogSelect = 0x4C;
inline constexpr uint8_t kLogSense = 0x4D;
inline constexpr uint8_t kModeSelect10 = 0x55;
inline constexpr uint8_t kModeSense10 = 0x5A;
}  // namespace op

// Returns the CDB length that the group code of |opcode| implies: 6, 10, 12
// or 16 bytes; 0 for the reserved and vendor-specific groups, whose length a
// device must know by itself.
[[nodiscard]] constexpr size_t CdbLengthOf(uint8_t opcode) {
  switch (opcode >> 5) {
    case 0:
      return 6;
    case 1:
    case 2:
      return 10;
    case 4:
      return 16;
    case 5:
      return 12;
    default:
      return 0;
  }
}

// Returns the big-endian 16-bit value at |at|; 0 when it does not fit in |bytes|.
[[nodiscard]] inline uint16_t GetBe16(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Returns the big-endian 24-bit value at |at|; 0 when it does not fit in |bytes|.
[[nodiscard]] inline uint32_t GetBe24(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 3) return 0;
  return (uint32_t{bytes[at]} << 16) | (uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
}

// Returns the big-endian 32-bit value at |at|; 0 when it does not fit in |bytes|.
[[nodiscard]] inline uint32_t GetBe32(std::span<const uint8_t> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

// Writes |value| big-endian at |at|; does nothing when it does not fit in |bytes|.
inline void PutBe16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
  if (at > bytes.size() || bytes.size() - at < 2) return;
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

// Writes |value| big-endian at |at|; does nothing when it does not fit in |bytes|.
inline void PutBe32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  if (at > bytes.size() || bytes.size() - at < 4) return;
  bytes[at] = static_cast<uint8_t>(value >> 24);
  bytes[at + 1] = static_cast<uint8_t>(value >> 16);
  bytes[at + 2] = static_cast<uint8_t>(value >> 8);
  bytes[at + 3] = static_cast<uint8_t>(value);
}

}  // namespace sim
