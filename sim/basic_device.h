// The simplest emulated device: it tells who it is (INQUIRY), is always ready
// and refuses every other command. It stands in for every kind of device that
// has no richer emulation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace sim {

// Peripheral device types (INQUIRY byte 0, bits 4..0).
inline constexpr uint8_t kPeripheralDisk = 0x00;
inline constexpr uint8_t kPeripheralTape = 0x01;
inline constexpr uint8_t kPeripheralProcessor = 0x03;
inline constexpr uint8_t kPeripheralCdrom = 0x05;
inline constexpr uint8_t kPeripheralScanner = 0x06;
inline constexpr uint8_t kPeripheralChanger = 0x08;

// Standard INQUIRY data layout.
inline constexpr size_t kStandardInquiryLength = 36;
inline constexpr uint8_t kInquiryRemovableBit = 0x80;     // byte 1
inline constexpr uint8_t kInquiryVersionScsi2 = 0x02;     // byte 2
inline constexpr uint8_t kInquiryResponseFormat2 = 0x02;  // byte 3
inline constexpr size_t kInquiryVendorOffset = 8;
inline constexpr size_t kInquiryProductOffset = 16;
inline constexpr size_t kInquiryRevisionOffset = 32;

// Who a device says it is.
struct InquiryIdentity {
  uint8_t PeripheralType = kPeripheralDisk;
  bool Removable = false;
  std::string Vendor;    // at most 8 characters are used
  std::string Product;   // at most 16
  std::string Revision;  // at most 4
};

// Returns the peripheral device type of |kind|.
[[nodiscard]] uint8_t PeripheralTypeOf(DeviceKind kind);

// Returns whether |kind| has removable media (tapes and CD-ROMs).
[[nodiscard]] bool IsRemovable(DeviceKind kind);

// Returns the identity |device| describes: its kind's type and its names.
[[nodiscard]] InquiryIdentity IdentityOf(const DeviceConfig& device);

// Returns the 36 bytes of standard INQUIRY data for |identity|: SCSI-2 version
// and response format, additional length 31, names padded with spaces.
[[nodiscard]] std::array<uint8_t, kStandardInquiryLength> BuildStandardInquiry(
    const InquiryIdentity& identity);

// Copies |data| to the host for a data-in command: at most |allocationLength|
// bytes and never more than the host's buffer; none unless the request moves
// data in. Sets result.Transferred to the bytes copied.
void ReturnDataIn(const CommandRequest& request, std::span<const uint8_t> data,
                  size_t allocationLength, CommandResult& result);

class BasicDevice final : public ScsiDevice {
 public:
  // A device that reports |identity| in its INQUIRY data.
  explicit BasicDevice(InquiryIdentity identity);

  // Runs INQUIRY (standard data only), TEST UNIT READY (always GOOD) and
  // REQUEST SENSE (no sense); anything else ends in ILLEGAL REQUEST, INVALID
  // COMMAND OPERATION CODE.
  void Execute(const CommandRequest& request, CommandResult& result) override;

  // Returns the standard INQUIRY data of the device.
  std::array<uint8_t, 36> StandardInquiry() const override { return inquiry_; }

 private:
  void Inquiry(const CommandRequest& request, CommandResult& result) const;
  void RequestSense(const CommandRequest& request, CommandResult& result) const;

  std::array<uint8_t, kStandardInquiryLength> inquiry_;
};

}  // namespace sim
