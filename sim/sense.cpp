/*
 * Converts sense records between the FixedSense struct and the byte layout a host receives.
 * Encoding builds the whole record in a local buffer and then copies as much as the caller's span
 * holds; decoding checks length and response code first, then reads the fields back. The
 * SetCheckCondition overloads end in the encoder, which writes straight into the command result.
 * No state is kept between calls.
 */
#include "sim/sense.h"

#include <algorithm>
#include <cstring>

#include "sim/cdb.h"

namespace sim {
namespace {

// Byte offsets of the fixed format.
constexpr size_t kResponseByte = 0;
constexpr size_t kFlagsByte = 2;
constexpr size_t kInformationByte = 3;
constexpr size_t kAdditionalLengthByte = 7;
constexpr size_t kCommandSpecificByte = 8;
constexpr size_t kAscByte = 12;
constexpr size_t kAscqByte = 13;
constexpr size_t kFruByte = 14;
constexpr size_t kKeySpecificByte = 15;
// Bytes 0 through 13: the shortest input that still holds the key and both sense code bytes.
constexpr size_t kMinimumDecodedLength = kAscqByte + 1;

constexpr uint8_t kValidBit = 0x80;
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kFilemarkBit = 0x80;
constexpr uint8_t kEndOfMediumBit = 0x40;
constexpr uint8_t kIncorrectLengthBit = 0x20;
constexpr uint8_t kSenseKeyMask = 0x0F;
constexpr size_t kMaxAdditionalLength = 255;

// Field pointer bits of byte 15.
constexpr uint8_t kCommandDataBit = 0x40;   // C/D: the error is in the CDB
constexpr uint8_t kBitPointerValid = 0x08;  // BPV
constexpr uint8_t kBitPointerMask = 0x07;

}  // namespace

size_t FixedSenseLength(const FixedSense& sense) {
  // The additional length must fit in one byte, so vendor bytes past the 245th are dropped: 10 +
  // 245 = 255. With 5 vendor bytes the sum is 15 and the record is 23 bytes long.
  const size_t additional = std::min(
      kFixedSenseLength - kFixedSenseHeaderLength + sense.Additional.size(), kMaxAdditionalLength);
  return kFixedSenseHeaderLength + additional;
}

size_t EncodeFixedSense(const FixedSense& sense, std::span<uint8_t> out) {
  std::array<uint8_t, kFixedSenseHeaderLength + kMaxAdditionalLength> full{};
  const size_t length = FixedSenseLength(sense);
  std::span<uint8_t> bytes(full.data(), length);
  bytes[kResponseByte] =
      static_cast<uint8_t>((sense.InformationValid ? kValidBit : 0) |
                           (sense.Deferred ? kSenseResponseDeferred : kSenseResponseCurrent));
  // The mask keeps the key in the low four bits, clear of the three flags that share this byte.
  bytes[kFlagsByte] = static_cast<uint8_t>((sense.Filemark ? kFilemarkBit : 0) |
                                           (sense.EndOfMedium ? kEndOfMediumBit : 0) |
                                           (sense.IncorrectLength ? kIncorrectLengthBit : 0) |
                                           (static_cast<uint8_t>(sense.Key) & kSenseKeyMask));
  PutBe32(bytes, kInformationByte, sense.Information);
  // Describes the full record even when the copy below is cut short, so a reader can tell that
  // bytes are missing.
  bytes[kAdditionalLengthByte] = static_cast<uint8_t>(length - kFixedSenseHeaderLength);
  PutBe32(bytes, kCommandSpecificByte, sense.CommandSpecific);
  bytes[kAscByte] = sense.Code.Asc;
  bytes[kAscqByte] = sense.Code.Ascq;
  bytes[kFruByte] = sense.FieldReplaceableUnit;
  std::copy(sense.KeySpecific.begin(), sense.KeySpecific.end(), bytes.begin() + kKeySpecificByte);
  // Taken from the capped length, not from Additional.size(), so the copy cannot run past the
  // record.
  const size_t extra = length - kFixedSenseLength;
  std::copy_n(sense.Additional.begin(), extra, bytes.begin() + kFixedSenseLength);

  const size_t written = std::min(length, out.size());
  std::copy_n(bytes.begin(), written, out.begin());
  return written;
}

std::optional<FixedSense> DecodeFixedSense(std::span<const uint8_t> data) {
  if (data.size() < kMinimumDecodedLength) return std::nullopt;
  const uint8_t response = data[kResponseByte] & kResponseCodeMask;
  if (response != kSenseResponseCurrent && response != kSenseResponseDeferred) {
    return std::nullopt;
  }
  // Only the bytes the additional length covers belong to this record.
  const size_t length =
      std::min(data.size(), kFixedSenseHeaderLength + data[kAdditionalLengthByte]);
  // The floor of 14 keeps the unconditional reads up to the ASCQ inside the span even if the
  // additional length is under 6; the size check above guarantees that many bytes exist.
  const std::span<const uint8_t> bytes = data.first(std::max(length, kMinimumDecodedLength));

  FixedSense sense;
  sense.Deferred = response == kSenseResponseDeferred;
  sense.InformationValid = (bytes[kResponseByte] & kValidBit) != 0;
  sense.Filemark = (bytes[kFlagsByte] & kFilemarkBit) != 0;
  sense.EndOfMedium = (bytes[kFlagsByte] & kEndOfMediumBit) != 0;
  sense.IncorrectLength = (bytes[kFlagsByte] & kIncorrectLengthBit) != 0;
  sense.Key = static_cast<SenseKey>(bytes[kFlagsByte] & kSenseKeyMask);
  sense.Information = GetBe32(bytes, kInformationByte);
  sense.CommandSpecific = GetBe32(bytes, kCommandSpecificByte);
  sense.Code = AdditionalSense{bytes[kAscByte], bytes[kAscqByte]};
  // From here on a field may lie past the end of a short record; it then keeps its zero default.
  if (bytes.size() > kFruByte) sense.FieldReplaceableUnit = bytes[kFruByte];
  for (size_t i = 0; i < sense.KeySpecific.size(); ++i) {
    if (kKeySpecificByte + i < bytes.size()) sense.KeySpecific[i] = bytes[kKeySpecificByte + i];
  }
  if (bytes.size() > kFixedSenseLength) {
    sense.Additional.assign(bytes.begin() + kFixedSenseLength, bytes.end());
  }
  return sense;
}

std::array<uint8_t, 3> FieldPointer(bool inCdb, uint16_t byte, std::optional<uint8_t> bit) {
  std::array<uint8_t, 3> field{};
  field[0] = static_cast<uint8_t>(kSenseKeySpecificValid | (inCdb ? kCommandDataBit : 0));
  if (bit.has_value()) {
    // The valid bit tells a pointer to bit 0 from no bit pointer at all. For bit 3 in the CDB the
    // byte becomes 0x80 + 0x40 + 0x08 + 0x03 = 0xCB.
    field[0] = static_cast<uint8_t>(field[0] | kBitPointerValid | (*bit & kBitPointerMask));
  }
  PutBe16(field, 1, byte);
  return field;
}

void SetCheckCondition(CommandResult& result, const FixedSense& sense) {
  result.Status = kStatusCheckCondition;
  // SenseLength counts the bytes that fit the 96-byte array; later bytes of the array, and
  // Transferred, Host and TimedOut, keep their values.
  result.SenseLength = EncodeFixedSense(sense, result.Sense);
}

void SetCheckCondition(CommandResult& result, SenseKey key, AdditionalSense code) {
  FixedSense sense;
  sense.Key = key;
  sense.Code = code;
  SetCheckCondition(result, sense);
}

}  // namespace sim
