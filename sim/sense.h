// Sense data of the emulated devices: sense keys, named additional sense codes
// and the fixed format (response code 70h/71h) with the fields tape devices
// use (filemark, end-of-medium, incorrect length, information field).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/scsi_device.h"

namespace sim {

enum class SenseKey : uint8_t {
  kNoSense = 0x0,
  kRecoveredError = 0x1,
  kNotReady = 0x2,
  kMediumError = 0x3,
  kHardwareError = 0x4,
  kIllegalRequest = 0x5,
  kUnitAttention = 0x6,
  kDataProtect = 0x7,
  kBlankCheck = 0x8,
  kVendorSpecific = 0x9,
  kCopyAborted = 0xA,
  kAbortedCommand = 0xB,
  kVolumeOverflow = 0xD,
  kMiscompare = 0xE,
};

// An additional sense code and its qualifier (ASC/ASCQ).
struct AdditionalSense {
  uint8_t Asc = 0;
  uint8_t Ascq = 0;
  friend constexpr bool operator==(const AdditionalSense&, const AdditionalSense&) = default;
};

// Named ASC/ASCQ pairs (SPC, SSC).
namespace asc {
inline constexpr AdditionalSense kNoAdditionalSense{0x00, 0x00};
inline constexpr AdditionalSense kFilemarkDetected{0x00, 0x01};
inline constexpr AdditionalSense kEndOfPartitionOrMediumDetected{0x00, 0x02};
inline constexpr AdditionalSense kSetmarkDetected{0x00, 0x03};
inline constexpr AdditionalSense kBeginningOfPartitionOrMediumDetected{0x00, 0x04};
inline constexpr AdditionalSense kEndOfDataDetected{0x00, 0x05};
inline constexpr AdditionalSense kOperationInProgress{0x00, 0x16};
inline constexpr AdditionalSense kCleaningRequested{0x00, 0x17};
inline constexpr AdditionalSense kNotReadyCauseNotReportable{0x04, 0x00};
inline constexpr AdditionalSense kBecomingReady{0x04, 0x01};
inline constexpr AdditionalSense kNotReadyInitializingCommandRequired{0x04, 0x02};
inline constexpr AdditionalSense kNotReadyManualInterventionRequired{0x04, 0x03};
inline constexpr AdditionalSense kNotReadyFormatInProgress{0x04, 0x04};
inline constexpr AdditionalSense kNotReadyOperationInProgress{0x04, 0x07};
inline constexpr AdditionalSense kNotReadySelfTestInProgress{0x04, 0x09};
inline constexpr AdditionalSense kWriteError{0x0C, 0x00};
inline constexpr AdditionalSense kUnrecoveredReadError{0x11, 0x00};
inline constexpr AdditionalSense kRecordedEntityNotFound{0x14, 0x00};
inline constexpr AdditionalSense kEndOfDataNotFound{0x14, 0x03};
inline constexpr AdditionalSense kParameterListLengthError{0x1A, 0x00};
inline constexpr AdditionalSense kInvalidCommandOperationCode{0x20, 0x00};
inline constexpr AdditionalSense kLogicalBlockAddressOutOfRange{0x21, 0x00};
inline constexpr AdditionalSense kInvalidFieldInCdb{0x24, 0x00};
inline constexpr AdditionalSense kLogicalUnitNotSupported{0x25, 0x00};
inline constexpr AdditionalSense kInvalidFieldInParameterList{0x26, 0x00};
inline constexpr AdditionalSense kParameterNotSupported{0x26, 0x01};
inline constexpr AdditionalSense kParameterValueInvalid{0x26, 0x02};
inline constexpr AdditionalSense kWriteProtected{0x27, 0x00};
inline constexpr AdditionalSense kMediumMayHaveChanged{0x28, 0x00};
inline constexpr AdditionalSense kPowerOnOrReset{0x29, 0x00};
inline constexpr AdditionalSense kParametersChanged{0x2A, 0x00};
inline constexpr AdditionalSense kModeParametersChanged{0x2A, 0x01};
inline constexpr AdditionalSense kLogParametersChanged{0x2A, 0x02};
inline constexpr AdditionalSense kCommandSequenceError{0x2C, 0x00};
inline constexpr AdditionalSense kIncompatibleMediumInstalled{0x30, 0x00};
inline constexpr AdditionalSense kCannotReadMediumUnknownFormat{0x30, 0x01};
inline constexpr AdditionalSense kCannotReadMediumIncompatibleFormat{0x30, 0x02};
inline constexpr AdditionalSense kCleaningCartridgeInstalled{0x30, 0x03};
inline constexpr AdditionalSense kCleaningFailure{0x30, 0x07};
inline constexpr AdditionalSense kCleaningVolumeExpired{0x30, 0x13};
inline constexpr AdditionalSense kMediumFormatCorrupted{0x31, 0x00};
inline constexpr AdditionalSense kTapeLengthError{0x33, 0x00};
inline constexpr AdditionalSense kSavingParametersNotSupported{0x39, 0x00};
inline constexpr AdditionalSense kMediumNotPresent{0x3A, 0x00};
inline constexpr AdditionalSense kSequentialPositioningError{0x3B, 0x00};
inline constexpr AdditionalSense kRepositionError{0x3B, 0x08};
inline constexpr AdditionalSense kPositionPastBeginningOfMedium{0x3B, 0x0C};
inline constexpr AdditionalSense kMicrocodeChanged{0x3F, 0x01};
inline constexpr AdditionalSense kInquiryDataChanged{0x3F, 0x03};
inline constexpr AdditionalSense kInternalTargetFailure{0x44, 0x00};
inline constexpr AdditionalSense kScsiParityError{0x47, 0x00};
inline constexpr AdditionalSense kDataPhaseError{0x4B, 0x00};
inline constexpr AdditionalSense kOverlappedCommandsAttempted{0x4E, 0x00};
inline constexpr AdditionalSense kWriteAppendError{0x50, 0x00};
inline constexpr AdditionalSense kEraseFailure{0x51, 0x00};
inline constexpr AdditionalSense kCartridgeFault{0x52, 0x00};
inline constexpr AdditionalSense kMediumLoadOrEjectFailed{0x53, 0x00};
inline constexpr AdditionalSense kUnloadTapeFailure{0x53, 0x01};
inline constexpr AdditionalSense kMediumRemovalPrevented{0x53, 0x02};
inline constexpr AdditionalSense kOperatorMediumRemovalRequest{0x5A, 0x01};
inline constexpr AdditionalSense kLogCounterAtMaximum{0x5B, 0x02};
inline constexpr AdditionalSense kFailurePredictionThresholdExceeded{0x5D, 0x00};

// ASC 40h: DIAGNOSTIC FAILURE ON COMPONENT |component| (80h..FFh).
[[nodiscard]] constexpr AdditionalSense DiagnosticFailureOnComponent(uint8_t component) {
  return AdditionalSense{0x40, component};
}
}  // namespace asc

// Response codes and sizes of fixed-format sense data.
inline constexpr uint8_t kSenseResponseCurrent = 0x70;
inline constexpr uint8_t kSenseResponseDeferred = 0x71;
inline constexpr size_t kFixedSenseLength = 18;          // bytes 0..17, additional length 10
inline constexpr size_t kFixedSenseHeaderLength = 8;     // bytes before the additional sense bytes
inline constexpr uint8_t kSenseKeySpecificValid = 0x80;  // SKSV, byte 15 bit 7

// One fixed-format sense record, field by field.
struct FixedSense {
  SenseKey Key = SenseKey::kNoSense;
  AdditionalSense Code = asc::kNoAdditionalSense;
  bool Deferred = false;                 // response code 71h instead of 70h
  bool Filemark = false;                 // byte 2 bit 7
  bool EndOfMedium = false;              // byte 2 bit 6 (EOM)
  bool IncorrectLength = false;          // byte 2 bit 5 (ILI)
  bool InformationValid = false;         // byte 0 bit 7 (VALID): the information field is set
  uint32_t Information = 0;              // bytes 3..6 (a residue or a count on tape devices)
  uint32_t CommandSpecific = 0;          // bytes 8..11
  uint8_t FieldReplaceableUnit = 0;      // byte 14
  std::array<uint8_t, 3> KeySpecific{};  // bytes 15..17; byte 15 bit 7 is SKSV
  std::vector<uint8_t> Additional;       // bytes 18 and on (vendor-specific)
};

// Returns the full length of |sense| in fixed format: 18 bytes plus its
// additional bytes, at most 8 + 255.
[[nodiscard]] size_t FixedSenseLength(const FixedSense& sense);

// Writes |sense| in fixed format into |out|, cut to its size; returns the bytes
// written.
[[nodiscard]] size_t EncodeFixedSense(const FixedSense& sense, std::span<uint8_t> out);

// Reads fixed-format sense data; nullopt when |data| is shorter than 14 bytes
// (through the ASCQ) or its response code is not 70h/71h. Fields beyond the
// data or the additional length read as zero.
[[nodiscard]] std::optional<FixedSense> DecodeFixedSense(std::span<const uint8_t> data);

// Returns a sense-key specific field pointer with SKSV set: |byte| of the CDB
// (|inCdb|) or of the parameter list, and |bit| of it when given (0..7).
[[nodiscard]] std::array<uint8_t, 3> FieldPointer(bool inCdb, uint16_t byte,
                                                  std::optional<uint8_t> bit = std::nullopt);

// Ends |result| with CHECK CONDITION and |sense| (cut to the sense room).
void SetCheckCondition(CommandResult& result, const FixedSense& sense);

// Ends |result| with CHECK CONDITION, sense key |key| and |code|.
void SetCheckCondition(CommandResult& result, SenseKey key, AdditionalSense code);

}  // namespace sim
