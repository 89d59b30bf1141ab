/*
 * Turns raw drive answers into numbers and strings without sending a command or keeping state
 * between calls. The two page decoders first work out through PageLimit how much of the page
 * counts, then search only that part. The serial number takes two steps: SerialLocationFor picks
 * the layout from the product code, and SerialNumberFrom must get the same layout as the bytes
 * that were read. The error rate joins two separate answers, the counters and the mode data whose
 * density code picks the divisor. Input too short for its fields gives an empty optional, not a
 * partial value.
 */
#include "app/scsi/tape_decoders.h"

#include <algorithm>
#include <string_view>

#include "app/scsi/byte_order.h"

namespace veltr {

namespace {

constexpr size_t kPageLengthByte = 2;
constexpr size_t kPageLengthWidth = 2;
constexpr size_t kParameterCodeWidth = 2;
constexpr size_t kParameterLengthByte = 3;  // within a parameter
constexpr size_t kVpdPageCodeByte = 1;
constexpr char kEquals = '=';
constexpr size_t kTextGap = 2;  // "= "

// The short serial number location.
constexpr size_t kShortSerialLength = 7;
constexpr size_t kShortSerialCheckedBytes = 6;
constexpr uint8_t kNoSerialByte = 0xFF;
constexpr size_t kShortSerialDigitByte = 6;
constexpr char kDigitPrefix[] = "xxx";
constexpr char kLetterPrefix[] = "xxxx";

// The error counter page and the mode data.
constexpr size_t kCounterOffsets[] = {8, 16, 24};
constexpr size_t kCounterWidth = 4;
constexpr size_t kDensityCodeByte = 4;
constexpr float kDds12Blocks = 128.0F;
constexpr float kDds34Blocks = 192.0F;
constexpr int32_t kDds3 = 3;
constexpr int32_t kDds4 = 4;

// The length of a page whose own length field is at bytes 2-3 after a
// header of |header| bytes, cut to the bytes at hand; 0 when the length field
// itself is not at hand.
size_t PageLimit(std::span<const uint8_t> page, size_t header) {
  if (!FieldFits(page.size(), kPageLengthByte, kPageLengthWidth)) return 0;
  // The length field does not count the header, so it is added here: a declared length of 12 with
  // a 4-byte header gives 16, and bytes past 16 in a larger buffer are ignored.
  const size_t declared = header + GetBigEndian(page, kPageLengthByte, kPageLengthWidth);
  return std::min(page.size(), declared);
}

// |bytes| as text, cut at the first NUL.
std::string TextUpToNul(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

}  // namespace

std::optional<uint32_t> FindLogParameter(std::span<const uint8_t> page, uint16_t code) {
  const size_t limit = PageLimit(page, kLogPageHeaderLength);
  size_t at = kLogPageHeaderLength;
  while (FieldFits(limit, at, kLogParameterHeaderLength)) {
    const size_t length = page[at + kParameterLengthByte];
    const size_t value = at + kLogParameterHeaderLength;
    // Tested before the code is compared, so even the wanted parameter is rejected when its value
    // is cut off.
    if (!FieldFits(limit, value, length)) return std::nullopt;
    if (GetBigEndian(page, at, kParameterCodeWidth) == code) {
      const size_t width = std::min(length, kMaxFieldWidth);
      // The value is taken from its end: 6 bytes starting at 8 are read from 10 through 13. A
      // parameter with no value bytes gives 0, which keeps it distinct from a missing one.
      return width == 0 ? 0 : GetBigEndian(page, value + length - width, width);
    }
    // Moves on by at least the 4-byte header, so the loop ends even when lengths are zero.
    at = value + length;
  }
  return std::nullopt;
}

std::optional<std::string> VpdTextAfterEquals(std::span<const uint8_t> page, uint8_t pageCode,
                                              size_t searchFrom, size_t maxLength) {
  const size_t limit = PageLimit(page, kVpdHeaderLength);
  // A limit of 0 stops here, before the page code byte is touched.
  if (limit <= kVpdPageCodeByte || page[kVpdPageCodeByte] != pageCode) return std::nullopt;
  for (size_t at = searchFrom; at < limit; ++at) {
    if (page[at] != kEquals) continue;
    // The byte after the "=" is skipped unchecked. Clamping to the limit keeps the subtraction
    // below from wrapping when "=" is the last byte.
    const size_t start = std::min(at + kTextGap, limit);
    const size_t end = std::min(limit, start + maxLength);
    return TextUpToNul(page.subspan(start, end - start));
  }
  return std::nullopt;
}

SerialLocation SerialLocationFor(std::span<const char> productCode) {
  const std::string_view code(
      productCode.data(),
      std::find(productCode.begin(), productCode.end(), '\0') - productCode.begin());
  return code == kLongSerialProductCode ? SerialLocation::kLong : SerialLocation::kShort;
}

std::optional<std::string> SerialNumberFrom(std::span<const uint8_t> answer,
                                            SerialLocation location) {
  switch (location) {
    case SerialLocation::kLong:
      if (answer.size() < kSerialNumberLength) return std::nullopt;
      return TextUpToNul(answer.first(kSerialNumberLength));
    case SerialLocation::kShort: {
      if (answer.size() < kShortSerialLength) return std::nullopt;
      const std::span<const uint8_t> checked = answer.first(kShortSerialCheckedBytes);
      // Byte 6 is left out of this test; FFh there is merely not a digit and leads to the six-byte
      // form.
      if (std::find(checked.begin(), checked.end(), kNoSerialByte) != checked.end()) {
        return std::nullopt;
      }
      const uint8_t last = answer[kShortSerialDigitByte];
      if (last >= '0' && last <= '9') {
        // Both forms fill 10 characters: "AB12345" becomes "xxxAB12345", while "AB1234X" becomes
        // "xxxxAB1234". A NUL among the bytes shortens the result.
        return TextUpToNul(answer.first(kShortSerialLength)).insert(0, kDigitPrefix);
      }
      return TextUpToNul(checked).insert(0, kLetterPrefix);
    }
  }
  return std::nullopt;
}

int32_t MediumGenerationOf(uint8_t densityCode) {
  switch (densityCode) {
    case kDensityDds1:
      return 1;
    case kDensityDds2:
      return 2;
    case kDensityDds3:
      return kDds3;
    default:
      return kDds4;
  }
}

std::optional<ErrorRateReading> DecodeErrorRate(std::span<const uint8_t> counters,
                                                std::span<const uint8_t> modeData) {
  // The third counter lies furthest in, so its check covers the other two; 28 counter bytes and 5
  // mode bytes are needed.
  if (!FieldFits(counters.size(), kCounterOffsets[2], kCounterWidth) ||
      !FieldFits(modeData.size(), kDensityCodeByte, 1)) {
    return std::nullopt;
  }
  const float p1 = static_cast<float>(GetBigEndian(counters, kCounterOffsets[0], kCounterWidth));
  const float p2 = static_cast<float>(GetBigEndian(counters, kCounterOffsets[1], kCounterWidth));
  const float p3 = static_cast<float>(GetBigEndian(counters, kCounterOffsets[2], kCounterWidth));
  ErrorRateReading reading;
  reading.MediumGeneration = MediumGenerationOf(modeData[kDensityCodeByte]);
  const float blocks = reading.MediumGeneration >= kDds3 ? kDds34Blocks : kDds12Blocks;
  const float q2 = p2 / (blocks * p1);
  const float q3 = p3 / (blocks * p1);
  // With P1 = 100, P2 = 1920, P3 = 960 and generation 3, the divisor is 19200 and the rate is 0.1.
  // A comparison with a NaN is false and picks q3, so the operand order matters.
  reading.Rate = q2 > q3 ? q2 : q3;
  return reading;
}

}  // namespace veltr
