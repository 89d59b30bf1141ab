// The model of the drive selection tree: a root entry, one entry per host
// adapter and one per device that answered the bus scan, each carrying a
// 32-bit value with its flags and address. The selection page draws these
// entries; the scan and the page's handlers work on the model only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/scsi/tape_commands.h"

namespace veltr {

// Flags of an entry (bits 24-31 of its value). An entry is a drive entry when
// kNotADrive (value 4) is clear.
enum class EntryFlags : uint8_t {
  kSupportedDrive = 0,  // a supported drive
  kDevice = 4,          // any other device, and the placeholder of a target
  kAdapter = 12,        // the root entry and host adapter entries
};
inline constexpr uint8_t kNotADrive = 4;

// The value of an entry: flags in bits 24-31, port in 16-23, target in 8-15
// and LUN in 0-7.
[[nodiscard]] uint32_t MakeEntryData(EntryFlags flags, const DriveAddress& address);

// What an entry's value says.
struct EntryInfo {
  DriveAddress Address;
  uint8_t Flags = 0;
  // Whether the entry is a drive entry (flag bit 2 clear).
  [[nodiscard]] bool IsDrive() const { return (Flags & kNotADrive) == 0; }
};
[[nodiscard]] EntryInfo DecodeEntryData(uint32_t data);

// The image list: 13 pictures of 35 x 23 pixels, by index. A device entry
// shows the picture of its peripheral device type.
inline constexpr int kTreeImageCount = 13;
inline constexpr int kTreeImageWidth = 35;
inline constexpr int kTreeImageHeight = 23;
inline constexpr int kAdapterImage = 10;
inline constexpr int kPlaceholderImage = 11;
// Bitmap ids of the resource library, by image index.
inline constexpr std::array<int, kTreeImageCount> kTreeImageBitmaps = {
    184, 169, 165, 199, 201, 201, 165, 201, 202, 199, 199, 203, 204};

// Returns the image index of a device of peripheral device type |type|: the
// type itself for 0 to 9; a type without a picture of its own (10 and above,
// e.g. 0Dh enclosure services or 1Fh unknown) gets the generic picture of
// type 3.
[[nodiscard]] int ImageOfDeviceType(int type);

// The text of the placeholder entry of a target without a LUN 0 device.
[[nodiscard]] std::string PlaceholderText(int target);

// One entry of the tree.
struct TreeEntry {
  std::optional<size_t> Parent;  // none: a top-level entry
  std::string Text;
  int Image = 0;
  int SelectedImage = 0;
  uint32_t Data = 0;
  bool Bold = false;
  bool Expanded = false;
};

class DriveTree {
 public:
  // Deletes every entry; nothing is selected afterwards.
  void ClearTree();
  // Adds an entry at the top level with image 10, flags kAdapter and
  // |address|; it becomes the current adapter entry (and no target entry is
  // current). |expand| is remembered: while it is set, each device added
  // expands the current adapter entry. Returns the entry's index.
  size_t AddAdapterEntry(const DriveAddress& address, std::string text, bool expand);
  // Adds a device entry. LUN 0: under the current adapter entry, with the
  // image of |type|, bold when |supported|; it becomes the current target
  // entry. Other LUNs: under the current target entry, never bold; when that
  // entry is not for this target, a placeholder entry ("Target %3d LUN
  // 0:No Device", image 11, flags kDevice) is added under the adapter first
  // and becomes the current target entry. Returns the device entry's index.
  size_t AddDeviceEntry(const DriveAddress& address, std::string text, int type, bool supported);

  const std::vector<TreeEntry>& Entries() const { return entries_; }

  // Marks entry |index| as the selected one; none (or an index out of range)
  // clears the selection.
  void SelectEntry(std::optional<size_t> index);
  // Returns the address and flags of the selected entry, or nothing.
  [[nodiscard]] std::optional<EntryInfo> GetSelectedEntry() const;

 private:
  size_t Add(std::optional<size_t> parent, std::string text, int image, uint32_t data, bool bold);

  std::vector<TreeEntry> entries_;
  std::optional<size_t> adapter_;
  std::optional<size_t> targetEntry_;
  int targetNumber_ = -1;
  bool expand_ = false;
  std::optional<size_t> selected_;
};

}  // namespace veltr
