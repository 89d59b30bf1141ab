// A read-only view of sense data as a drive returns it after CHECK
// CONDITION, in fixed format (response code 70h or 71h) or descriptor format
// (72h or 73h: the sense key and ASC/ASCQ in the header, the information
// field and the stream flags in descriptors of their own). Every field is
// read only when its bytes lie inside the viewed buffer and, beyond the
// 8-byte header, inside the length the sense itself declares in byte 7.
// Sense in any other format, or a buffer that never received sense (the
// request path pre-fills the sense area with FFh), reads as holding no field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/scsi/sense_codes.h"

namespace veltr {

// Sense keys (the low four bits of byte 2).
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
  kEqual = 0xC,
  kVolumeOverflow = 0xD,
  kMiscompare = 0xE,
  kReserved = 0xF,
};

class SenseView {
 public:
  // Views |sense|; the view does not own the bytes, which must outlive it.
  explicit SenseView(std::span<const uint8_t> sense) : sense_(sense) {}

  // Returns whether the buffer holds fixed-format sense data (response code
  // 70h current or 71h deferred, VALID bit ignored).
  [[nodiscard]] bool IsFixedFormat() const;
  // Returns whether it holds descriptor-format sense (72h current, 73h
  // deferred).
  [[nodiscard]] bool IsDescriptorFormat() const;
  // Returns whether it holds sense of either format.
  [[nodiscard]] bool HoldsSense() const { return IsFixedFormat() || IsDescriptorFormat(); }
  // Returns whether the sense is deferred (71h, 73h): it belongs to an
  // earlier command.
  [[nodiscard]] bool IsDeferred() const;
  // Returns the bytes the sense declares: 8 + the additional length of byte
  // 7, cut to the buffer; 0 when the buffer holds no sense.
  [[nodiscard]] size_t DeclaredLength() const;
  // Returns the sense key; nullopt when there is none.
  [[nodiscard]] std::optional<SenseKey> Key() const;
  // Returns the additional sense code (byte 12); nullopt when the sense
  // does not reach it.
  [[nodiscard]] std::optional<uint8_t> Asc() const;
  // Returns the additional sense code qualifier (byte 13); nullopt when the
  // sense does not reach it.
  [[nodiscard]] std::optional<uint8_t> Ascq() const;
  // Returns the additional sense code and its qualifier (bytes 12 and 13);
  // nullopt when the sense does not reach both.
  [[nodiscard]] std::optional<AdditionalSense> Additional() const;
  // Returns whether the filemark bit (byte 2 bit 7) is set.
  [[nodiscard]] bool Filemark() const { return FlagSet(kFilemarkBit); }
  // Returns whether the end-of-medium bit (byte 2 bit 6) is set.
  [[nodiscard]] bool EndOfMedium() const { return FlagSet(kEndOfMediumBit); }
  // Returns whether the incorrect-length bit (ILI, byte 2 bit 5) is set.
  [[nodiscard]] bool IncorrectLength() const { return FlagSet(kIncorrectLengthBit); }
  // Returns whether bit 4 of byte 2 (reserved in fixed-format sense) is set;
  // descriptor-format sense has no such bit.
  [[nodiscard]] bool ReservedFlag() const { return IsFixedFormat() && FlagSet(kReservedBit); }
  // Returns whether the VALID bit (byte 0 bit 7; in descriptor format the
  // information descriptor's) says the information field is set.
  [[nodiscard]] bool InformationValid() const;
  // Returns the information field (bytes 3-6, big-endian; in descriptor
  // format the low 32 bits of the information descriptor's 8 bytes)
  // whatever the VALID bit says; for a READ with a length mismatch it is the
  // requested length minus the block's length. nullopt when the sense does
  // not hold it.
  [[nodiscard]] std::optional<uint32_t> Information() const;

 private:
  // The descriptor of |type| in descriptor-format sense, within the declared
  // length (its 2-byte header and its additional length); empty when there
  // is none.
  [[nodiscard]] std::span<const uint8_t> Descriptor(uint8_t type) const;
  static constexpr uint8_t kFilemarkBit = 0x80;
  static constexpr uint8_t kEndOfMediumBit = 0x40;
  static constexpr uint8_t kIncorrectLengthBit = 0x20;
  static constexpr uint8_t kReservedBit = 0x10;

  // Returns the byte at |offset| when the sense holds it.
  [[nodiscard]] std::optional<uint8_t> ByteAt(size_t offset) const;
  [[nodiscard]] bool FlagSet(uint8_t bit) const;

  std::span<const uint8_t> sense_;
};

}  // namespace veltr
