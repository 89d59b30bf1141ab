#include "app/scsi/sense_view.h"

#include <algorithm>

#include "app/scsi/byte_order.h"

namespace veltr {

namespace {

constexpr size_t kResponseCodeByte = 0;
constexpr uint8_t kResponseCodeMask = 0x7F;
constexpr uint8_t kResponseCurrent = 0x70;
constexpr uint8_t kResponseDeferred = 0x71;
constexpr uint8_t kDescriptorCurrent = 0x72;
constexpr uint8_t kDescriptorDeferred = 0x73;
// Descriptor format: the header's fields and the two descriptors read.
constexpr size_t kDescriptorKeyByte = 1;
constexpr size_t kDescriptorAscByte = 2;
constexpr size_t kDescriptorAscqByte = 3;
constexpr size_t kDescriptorHeaderLength = 2;
constexpr uint8_t kInformationDescriptor = 0x00;
constexpr size_t kInformationDescriptorValidByte = 2;
constexpr size_t kInformationDescriptorField = 4;
constexpr size_t kInformationDescriptorWidth = 8;
constexpr uint8_t kStreamCommandsDescriptor = 0x04;
constexpr size_t kStreamCommandsFlagsByte = 3;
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

bool SenseView::IsDescriptorFormat() const {
  if (sense_.empty()) return false;
  const uint8_t code = sense_[kResponseCodeByte] & kResponseCodeMask;
  return code == kDescriptorCurrent || code == kDescriptorDeferred;
}

bool SenseView::IsDeferred() const {
  if (!HoldsSense()) return false;
  const uint8_t code = sense_[kResponseCodeByte] & kResponseCodeMask;
  return code == kResponseDeferred || code == kDescriptorDeferred;
}

size_t SenseView::DeclaredLength() const {
  if (!HoldsSense()) return 0;
  // Without its additional length byte the sense declares only what it holds.
  if (sense_.size() <= kAdditionalLengthByte) return sense_.size();
  return std::min(sense_.size(), kHeaderLength + sense_[kAdditionalLengthByte]);
}

std::optional<uint8_t> SenseView::ByteAt(size_t offset) const {
  if (offset >= DeclaredLength()) return std::nullopt;
  return sense_[offset];
}

std::span<const uint8_t> SenseView::Descriptor(uint8_t type) const {
  if (!IsDescriptorFormat()) return {};
  const size_t end = DeclaredLength();
  for (size_t at = kHeaderLength; at + kDescriptorHeaderLength <= end;) {
    const size_t length = kDescriptorHeaderLength + sense_[at + 1];
    if (at + length > end) return {};
    if (sense_[at] == type) return sense_.subspan(at, length);
    at += length;
  }
  return {};
}

bool SenseView::FlagSet(uint8_t bit) const {
  if (IsDescriptorFormat()) {
    const std::span<const uint8_t> stream = Descriptor(kStreamCommandsDescriptor);
    return stream.size() > kStreamCommandsFlagsByte &&
           (stream[kStreamCommandsFlagsByte] & bit) != 0;
  }
  const std::optional<uint8_t> flags = ByteAt(kFlagsByte);
  return flags.has_value() && (*flags & bit) != 0;
}

std::optional<SenseKey> SenseView::Key() const {
  const std::optional<uint8_t> flags =
      ByteAt(IsDescriptorFormat() ? kDescriptorKeyByte : kFlagsByte);
  if (!flags.has_value()) return std::nullopt;
  return static_cast<SenseKey>(*flags & kSenseKeyMask);
}

std::optional<uint8_t> SenseView::Asc() const {
  return ByteAt(IsDescriptorFormat() ? kDescriptorAscByte : kAscByte);
}

std::optional<uint8_t> SenseView::Ascq() const {
  return ByteAt(IsDescriptorFormat() ? kDescriptorAscqByte : kAscqByte);
}

std::optional<AdditionalSense> SenseView::Additional() const {
  const std::optional<uint8_t> asc = Asc();
  const std::optional<uint8_t> ascq = Ascq();
  if (!asc.has_value() || !ascq.has_value()) return std::nullopt;
  return AdditionalSense{*asc, *ascq};
}

bool SenseView::InformationValid() const {
  if (IsDescriptorFormat()) {
    const std::span<const uint8_t> information = Descriptor(kInformationDescriptor);
    return information.size() > kInformationDescriptorValidByte &&
           (information[kInformationDescriptorValidByte] & kValidBit) != 0;
  }
  return IsFixedFormat() && (sense_[kResponseCodeByte] & kValidBit) != 0;
}

std::optional<uint32_t> SenseView::Information() const {
  if (IsDescriptorFormat()) {
    const std::span<const uint8_t> information = Descriptor(kInformationDescriptor);
    if (!FieldFits(information.size(), kInformationDescriptorField, kInformationDescriptorWidth))
      return std::nullopt;
    // The low half of the 8-byte field: a 32-bit residue as fixed format has it.
    return GetBigEndian(information, kInformationDescriptorField + kInformationWidth,
                        kInformationWidth);
  }
  if (!FieldFits(DeclaredLength(), kInformationByte, kInformationWidth)) return std::nullopt;
  return GetBigEndian(sense_, kInformationByte, kInformationWidth);
}

}  // namespace veltr
