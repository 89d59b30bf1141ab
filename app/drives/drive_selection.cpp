#include "app/drives/drive_selection.h"

#include <grp.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string_view>

#include "app/scsi/drive_hold.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr size_t kShownVendorLength = 2;
constexpr char kDriveFormat[] = "%s %s Tape Drive";
constexpr char kAddressFormat[] = "Port %d Target %d LUN %d";
constexpr char kDeviceFolder[] = "/dev";
constexpr std::array<std::string_view, 2> kDeviceNodePrefixes = {"sg", "nst"};
constexpr size_t kGroupBufferSize = 4096;

// The model text of DDS generation |code|: strings 403 to 406, else empty.
std::string ModelText(const StringSource& strings, int16_t code) {
  switch (code) {
    case 1:
      return strings.String(res::IDS_DDS1);
    case 2:
      return strings.String(res::IDS_DDS2);
    case 3:
      return strings.String(res::IDS_DDS3);
    case 4:
      return strings.String(res::IDS_DDS4);
    default:
      return std::string();
  }
}

// The text of a NUL-terminated identity string.
template <size_t N>
std::string_view IdentityText(const std::array<char, N>& text) {
  // strnlen stops at N, so a string that fills its array without a terminator is still read within
  // bounds. The view points into the array and is good only until the array is next written.
  return std::string_view(text.data(), strnlen(text.data(), N));
}

// Whether |name| is a prefix followed by a decimal number: sg0, nst12, ...
bool IsDeviceNodeName(std::string_view name) {
  for (std::string_view prefix : kDeviceNodePrefixes) {
    // The size test rejects a bare "sg": all_of is true for an empty range and would accept it as
    // a number.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const std::string_view number = name.substr(prefix.size());
    if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills this struct instead of the static one localtime shares, so calls elsewhere
  // cannot change the result.
  localtime_r(&now, &local);
  return local;
}

std::vector<std::string> DeviceNodeGroups() {
  return DeviceNodeGroupsIn(kDeviceFolder);
}

std::vector<std::string> DeviceNodeGroupsIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  // A folder that cannot be opened sets the error and gives an empty result; an error during the
  // walk ends it with the groups found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsDeviceNodeName(name)) continue;
    struct stat status {};
    // stat follows links, so the group is that of the link's target. A node that has gone since it
    // was listed is skipped.
    if (::stat(it->path().c_str(), &status) != 0) continue;
    group entry{};
    group* found = nullptr;
    std::array<char, kGroupBufferSize> buffer{};
    // A group without an entry gives result 0 with a null pointer, so both are tested; a buffer
    // that is too small gives an error and also leads to the number.
    if (getgrgid_r(status.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->gr_name != nullptr) {
      names.insert(found->gr_name);
    } else {
      names.insert(std::to_string(status.st_gid));
    }
  }
  return std::vector<std::string>(names.begin(), names.end());
}

int IdentifyDevice(TapeCommands& commands, const DriveAddress& address) {
  const int result = commands.ReadIdentity(address);
  if (result == kIdentityUnknown) {
    commands.InquiryVendor.fill('\0');
    commands.InquiryProduct.fill('\0');
    commands.InquiryRevision.fill('\0');
  }
  return result;
}

void ShowSelectedEntry(DiscoveryServices& services, SelectionPageState& page) {
  const std::optional<EntryInfo> entry = page.Tree.GetSelectedEntry();
  page.MessageText.clear();
  if (!entry.has_value()) {
    services.Display.ShowChooseButton(false);
    services.Display.RefreshControls();
    return;
  }
  if (!entry->IsDrive()) {
    services.Display.ShowChooseButton(false);
    page.MessageText = services.Strings.String(res::IDS_SELECT_NOT_A_DRIVE);
    // A device the scan listed says why it is not supported.
    if (const auto why = page.NotSupportedWhy.find(DeviceKey(entry->Address));
        why != page.NotSupportedWhy.end() &&
        entry->Flags != static_cast<uint8_t>(EntryFlags::kAdapter)) {
      page.MessageText +=
          "\n\n" +
          FillTextFields(services.Strings.String(res::IDS_NOT_SUPPORTED_BECAUSE), {why->second});
    }
    services.Display.RefreshControls();
    return;
  }

  TapeCommands& commands = services.Commands;
  DriveRecord& drive = services.CurrentDrive;
  (void)IdentifyDevice(commands, entry->Address);
  std::string code;
  const bool answered = commands.ReadProductCode(entry->Address, code);
  // Another program's run may keep the drive from this process.
  const std::string heldBy =
      answered ? std::string()
               : HolderOfRefusal(services.Transport, entry->Address.Port, entry->Address.Target,
                                 entry->Address.Lun, commands.LastOutcome());
  SetFieldText(drive.ProductCode, code);
  (void)page.Profiles.FindDriveProfile(IdentityText(commands.InquiryVendor),
                                       IdentityText(commands.InquiryProduct), code, drive);

  const std::string model = ModelText(services.Strings, drive.DdsGenerationCode);
  const std::string vendor(IdentityText(commands.InquiryVendor).substr(0, kShownVendorLength));
  char driveText[96];
  std::snprintf(driveText, sizeof(driveText), kDriveFormat, vendor.c_str(), model.c_str());
  char addressText[64];
  std::snprintf(addressText, sizeof(addressText), kAddressFormat, entry->Address.Port,
                entry->Address.Target, entry->Address.Lun);
  page.MessageText = services.Strings.String(res::IDS_SELECT_DRIVE_LABEL) + "\t" + driveText +
                     "\t\t" + services.Strings.String(res::IDS_SELECT_ADDRESS_LABEL) + "\t" +
                     addressText + "\n\t\t" + std::string(IdentityText(commands.InquiryProduct));
  if (!heldBy.empty()) {
    page.MessageText += "\n\n" + DriveHeldText(entry->Address.Port, entry->Address.Target,
                                               entry->Address.Lun, heldBy);
  }
  services.Display.ShowChooseButton(true);
  services.Display.RefreshControls();
}

}  // namespace veltr
