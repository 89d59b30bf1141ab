/*
 * Keeps the tree as one flat vector in which a parent is named by its index, with each entry's
 * flags and address packed into 32 bits. An adapter must be added before its devices, because a
 * device goes under the adapter and target entries remembered from earlier calls. Entries are only
 * appended until ClearTree empties the vector, so the remembered indexes stay valid in between.
 */
#include "app/drives/drive_tree.h"

#include <cstdio>

namespace veltr {
namespace {

constexpr int kFlagsShift = 24;
constexpr int kPortShift = 16;
constexpr int kTargetShift = 8;
constexpr uint32_t kByteMask = 0xFF;
constexpr int kLastTypeWithPicture = 9;
constexpr int kGenericDeviceImage = 3;
constexpr char kPlaceholderFormat[] = "Target %3d LUN  0:No Device";

}  // namespace

uint32_t MakeEntryData(EntryFlags flags, const DriveAddress& address) {
  // Flags kDevice (4), port 1, target 5 and LUN 2 give 0x04010502. Each part is widened to 32
  // unsigned bits before its shift, so a high flag bit never reaches the sign of an int.
  return uint32_t{static_cast<uint8_t>(flags)} << kFlagsShift |
         uint32_t{address.Port} << kPortShift | uint32_t{address.Target} << kTargetShift |
         uint32_t{address.Lun};
}

EntryInfo DecodeEntryData(uint32_t data) {
  EntryInfo info;
  info.Flags = static_cast<uint8_t>(data >> kFlagsShift & kByteMask);
  info.Address.Port = static_cast<uint8_t>(data >> kPortShift & kByteMask);
  info.Address.Target = static_cast<uint8_t>(data >> kTargetShift & kByteMask);
  info.Address.Lun = static_cast<uint8_t>(data & kByteMask);
  return info;
}

int ImageOfDeviceType(int type) {
  return type >= 0 && type <= kLastTypeWithPicture ? type : kGenericDeviceImage;
}

std::string PlaceholderText(int target) {
  char text[48];
  std::snprintf(text, sizeof(text), kPlaceholderFormat, target);
  return text;
}

void DriveTree::ClearTree() {
  entries_.clear();
  adapter_.reset();
  targetEntry_.reset();
  targetNumber_ = -1;
  expand_ = false;
  selected_.reset();
}

size_t DriveTree::Add(std::optional<size_t> parent, std::string text, int image, uint32_t data,
                      bool bold) {
  TreeEntry entry;
  entry.Parent = parent;
  entry.Text = std::move(text);
  entry.Image = image;
  entry.SelectedImage = image;
  entry.Data = data;
  entry.Bold = bold;
  entries_.push_back(std::move(entry));
  return entries_.size() - 1;
}

size_t DriveTree::AddAdapterEntry(const DriveAddress& address, std::string text, bool expand) {
  const size_t index = Add(std::nullopt, std::move(text), kAdapterImage,
                           MakeEntryData(EntryFlags::kAdapter, address), false);
  adapter_ = index;
  // A target entry of the previous adapter is no home for this adapter's LUNs.
  targetEntry_.reset();
  targetNumber_ = -1;
  expand_ = expand;
  if (expand) entries_[index].Expanded = true;
  return index;
}

size_t DriveTree::AddDeviceEntry(const DriveAddress& address, std::string text, int type,
                                 bool supported) {
  const EntryFlags flags = supported ? EntryFlags::kSupportedDrive : EntryFlags::kDevice;
  const uint32_t data = MakeEntryData(flags, address);
  const int image = ImageOfDeviceType(type);
  size_t index = 0;
  if (address.Lun == 0) {
    // Before an adapter was added, adapter_ is empty and the device lands at the top level.
    index = Add(adapter_, std::move(text), image, data, supported);
    targetEntry_ = index;
    targetNumber_ = address.Target;
  } else {
    // LUN 2 of target 5 without a LUN 0 adds a placeholder, which LUN 3 of target 5 then shares.
    // LUN 0 has to be added before the target's other LUNs, as a placeholder already added is not
    // replaced by it.
    if (!targetEntry_.has_value() || targetNumber_ != address.Target) {
      const DriveAddress target{address.Port, address.Target, 0};
      targetEntry_ = Add(adapter_, PlaceholderText(address.Target), kPlaceholderImage,
                         MakeEntryData(EntryFlags::kDevice, target), false);
      targetNumber_ = address.Target;
    }
    // Not bold even when supported, but the flags in the data still mark it as a drive entry.
    index = Add(targetEntry_, std::move(text), image, data, false);
  }
  if (expand_ && adapter_.has_value()) entries_[*adapter_].Expanded = true;
  return index;
}

void DriveTree::SelectEntry(std::optional<size_t> index) {
  // Dropping a bad index here lets GetSelectedEntry use the stored one without a check of its own.
  if (index.has_value() && *index >= entries_.size()) index.reset();
  selected_ = index;
}

std::optional<EntryInfo> DriveTree::GetSelectedEntry() const {
  if (!selected_.has_value()) return std::nullopt;
  return DecodeEntryData(entries_[*selected_].Data);
}

}  // namespace veltr
