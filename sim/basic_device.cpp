/*
 * Simulates a minimal SCSI device that answers TEST UNIT READY, INQUIRY and REQUEST SENSE and
 * fails other opcodes with a check condition. The INQUIRY data is built once, in the constructor,
 * and commands only read it. Execute checks the opcode and the CDB length before it calls a
 * handler, so the handlers index the CDB without checks of their own. Both handlers send their
 * bytes through ReturnDataIn, which applies the length limits.
 */
#include "sim/basic_device.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "sim/cdb.h"
#include "sim/sense.h"

namespace sim {
namespace {

constexpr size_t kAdditionalLengthByte = 4;
constexpr uint8_t kPeripheralTypeMask = 0x1F;

// INQUIRY CDB fields.
constexpr size_t kInquiryFlagsByte = 1;
constexpr uint8_t kEvpdBit = 0x01;
constexpr uint8_t kEvpdBitNumber = 0;
constexpr uint8_t kCmdDtBit = 0x02;
constexpr uint8_t kCmdDtBitNumber = 1;
constexpr size_t kInquiryPageByte = 2;
constexpr size_t kInquiryAllocationByte = 3;  // 16 bits, bytes 3..4

// REQUEST SENSE CDB fields.
constexpr size_t kRequestSenseAllocationByte = 4;

// Fills the field with spaces, then copies what fits: a 3-character text in an 8-byte field ends
// in 5 spaces, a longer one is cut, and no NUL is added.
void PutPadded(std::span<uint8_t> out, std::string_view text) {
  std::fill(out.begin(), out.end(), static_cast<uint8_t>(' '));
  std::copy_n(text.begin(), std::min(text.size(), out.size()), out.begin());
}

// Fails |result| with ILLEGAL REQUEST, INVALID FIELD IN CDB pointing at |byte|
// and |bit| of the CDB.
void InvalidFieldInCdb(CommandResult& result, uint16_t byte, std::optional<uint8_t> bit) {
  FixedSense sense;
  sense.Key = SenseKey::kIllegalRequest;
  sense.Code = asc::kInvalidFieldInCdb;
  sense.KeySpecific = FieldPointer(true, byte, bit);
  SetCheckCondition(result, sense);
}

}  // namespace

uint8_t PeripheralTypeOf(DeviceKind kind) {
  // Without a default label a compiler can warn about a kind that has no case. A value outside the
  // enumeration falls through to the disk type below.
  switch (kind) {
    case DeviceKind::kXrDds:
    case DeviceKind::kTape:
      return kPeripheralTape;
    case DeviceKind::kDisk:
      return kPeripheralDisk;
    case DeviceKind::kCdrom:
      return kPeripheralCdrom;
    case DeviceKind::kChanger:
      return kPeripheralChanger;
    case DeviceKind::kScanner:
      return kPeripheralScanner;
    case DeviceKind::kProcessor:
      return kPeripheralProcessor;
  }
  return kPeripheralDisk;
}

bool IsRemovable(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kXrDds:
    case DeviceKind::kTape:
    case DeviceKind::kCdrom:
      return true;
    case DeviceKind::kDisk:
    case DeviceKind::kChanger:
    case DeviceKind::kScanner:
    case DeviceKind::kProcessor:
      return false;
  }
  return false;
}

InquiryIdentity IdentityOf(const DeviceConfig& device) {
  return InquiryIdentity{PeripheralTypeOf(device.Kind), IsRemovable(device.Kind), device.Vendor,
                         device.Product, device.Revision};
}

std::array<uint8_t, kStandardInquiryLength> BuildStandardInquiry(const InquiryIdentity& identity) {
  std::array<uint8_t, kStandardInquiryLength> data{};
  // The mask clears the top three bits, the peripheral qualifier; 0 there means that the device is
  // present at this LUN.
  data[0] = identity.PeripheralType & kPeripheralTypeMask;
  data[1] = identity.Removable ? kInquiryRemovableBit : 0;
  data[2] = kInquiryVersionScsi2;
  data[3] = kInquiryResponseFormat2;
  // The additional length counts the bytes after byte 4 itself: 31 for 36 bytes in all.
  data[kAdditionalLengthByte] = static_cast<uint8_t>(kStandardInquiryLength - 5);
  const std::span<uint8_t> bytes(data);
  PutPadded(bytes.subspan(kInquiryVendorOffset, kVendorLength), identity.Vendor);
  PutPadded(bytes.subspan(kInquiryProductOffset, kProductLength), identity.Product);
  PutPadded(bytes.subspan(kInquiryRevisionOffset, kRevisionLength), identity.Revision);
  return data;
}

void ReturnDataIn(const CommandRequest& request, std::span<const uint8_t> data,
                  size_t allocationLength, CommandResult& result) {
  // A request that does not read from the device gets no data, but this is not reported as an
  // error.
  if (request.Direction != DataDirection::kIn) {
    result.Transferred = 0;
    return;
  }
  // The smallest of the three limits wins: 36 bytes of data, an allocation length of 5 and a
  // 255-byte buffer transfer 5. Cutting the data short is no error either.
  const size_t count = std::min({data.size(), allocationLength, request.Data.size()});
  std::copy_n(data.begin(), count, request.Data.begin());
  result.Transferred = count;
}

BasicDevice::BasicDevice(InquiryIdentity identity) : inquiry_(BuildStandardInquiry(identity)) {}

void BasicDevice::Execute(const CommandRequest& request, CommandResult& result) {
  // Clears whatever an earlier command left in |result|, before any path can return.
  result = CommandResult{};
  if (request.Cdb.empty()) {
    SetCheckCondition(result, SenseKey::kIllegalRequest, asc::kInvalidCommandOperationCode);
    return;
  }
  const uint8_t opcode = request.Cdb[0];
  switch (opcode) {
    case op::kTestUnitReady:
    case op::kInquiry:
    case op::kRequestSense:
      // Guards the fixed CDB offsets used by the handlers: an INQUIRY cut to 4 bytes fails here,
      // before its allocation length in bytes 3 and 4 is read.
      if (request.Cdb.size() < CdbLengthOf(opcode)) {
        SetCheckCondition(result, SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb);
        return;
      }
      break;
    default:
      SetCheckCondition(result, SenseKey::kIllegalRequest, asc::kInvalidCommandOperationCode);
      return;
  }
  // TEST UNIT READY has no handler and ends with the default result set at the top.
  if (opcode == op::kInquiry) Inquiry(request, result);
  if (opcode == op::kRequestSense) RequestSense(request, result);
}

void BasicDevice::Inquiry(const CommandRequest& request, CommandResult& result) const {
  const uint8_t flags = request.Cdb[kInquiryFlagsByte];
  // EVPD is tested before CmdDt, so with both bits set (flags 0x03) the sense data points at bit
  // 0.
  if ((flags & kEvpdBit) != 0) {
    InvalidFieldInCdb(result, kInquiryFlagsByte, kEvpdBitNumber);
    return;
  }
  if ((flags & kCmdDtBit) != 0) {
    InvalidFieldInCdb(result, kInquiryFlagsByte, kCmdDtBitNumber);
    return;
  }
  // A page code has a meaning only together with one of the bits refused above, so here it must be
  // 0. The error names the whole byte, without a bit.
  if (request.Cdb[kInquiryPageByte] != 0) {
    InvalidFieldInCdb(result, kInquiryPageByte, std::nullopt);
    return;
  }
  ReturnDataIn(request, inquiry_, GetBe16(request.Cdb, kInquiryAllocationByte), result);
}

// The device keeps no sense data between commands: a failure carries its sense in its own
// CommandResult, and this reply is a default FixedSense whatever came before.
void BasicDevice::RequestSense(const CommandRequest& request, CommandResult& result) const {
  std::array<uint8_t, kFixedSenseLength> sense{};
  const size_t length = EncodeFixedSense(FixedSense{}, sense);
  // Only the bytes that were encoded are offered, and an allocation length of 0 transfers none.
  ReturnDataIn(request, std::span<const uint8_t>(sense.data(), length),
               request.Cdb[kRequestSenseAllocationByte], result);
}

}  // namespace sim
