#include "app/scsi/sense_view.h"

#include <algorithm>

#include "app/scsi/byte_order.h"

namespace veltr {

namespace {

constexpr size_t kResponseCodeByte = 0;
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kResponseCurrent = 0x70;
constexpr uint8_t kResponseDeferred = 0x71;
constexpr uint8_t kValidBit = 0x80;
constexpr size_t kFlagsByte = 2;
constexpr uint8_t kSenseKeyMask = 0x0F;
constexpr size_t kInformationByte = 3;
constexpr size_t kInformationWidth = 4;
constexpr size_t kAdditionalLengthByte = 7;
constexpr size_t kHeaderLength = 8;  // bytes 0-7, present in every fixed-format sense
constexpr size_t kAscByte = 12;
constexpr size_t kAscqByte = 13;

}  // namespace

bool SenseView::IsFixedFormat() const {
  if (sense_.empty()) return false;
  const uint8_t code = sense_[kResponseCodeByte] & kResponseCodeMask;
  return code == kResponseCurrent || code == kResponseDeferred;
}

size_t SenseView::DeclaredLength() const {
  if (!IsFixedFormat()) return 0;
  // Without its additional length byte the sense declares only what it holds.
  if (sense_.size() <= kAdditionalLengthByte) return sense_.size();
  return std::min(sense_.size(), kHeaderLength + sense_[kAdditionalLengthByte]);
}

std::optional<uint8_t> SenseView::ByteAt(size_t offset) const {
  if (offset >= DeclaredLength()) return std::nullopt;
  return sense_[offset];
}

bool SenseView::FlagSet(uint8_t bit) const {
  const std::optional<uint8_t> flags = ByteAt(kFlagsByte);
  return flags.has_value() && (*flags & bit) != 0;
}

std::optional<SenseKey> SenseView::Key() const {
  const std::optional<uint8_t> flags = ByteAt(kFlagsByte);
  if (!flags.has_value()) return std::nullopt;
  return static_cast<SenseKey>(*flags & kSenseKeyMask);
}

std::optional<uint8_t> SenseView::Asc() const {
  return ByteAt(kAscByte);
}

std::optional<uint8_t> SenseView::Ascq() const {
  return ByteAt(kAscqByte);
}

std::optional<AdditionalSense> SenseView::Additional() const {
  const std::optional<uint8_t> asc = Asc();
  const std::optional<uint8_t> ascq = Ascq();
  if (!asc.has_value() || !ascq.has_value()) return std::nullopt;
  return AdditionalSense{*asc, *ascq};
}

bool SenseView::InformationValid() const {
  return IsFixedFormat() && (sense_[kResponseCodeByte] & kValidBit) != 0;
}

std::optional<uint32_t> SenseView::Information() const {
  if (!FieldFits(DeclaredLength(), kInformationByte, kInformationWidth)) return std::nullopt;
  return GetBigEndian(sense_, kInformationByte, kInformationWidth);
}

}  // namespace veltr
