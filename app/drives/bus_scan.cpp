#include "app/drives/bus_scan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/scsi/drive_hold.h"
#include "qorscsi/srb.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr size_t kAdapterTextSize = 80;  // the adapter's name buffers
constexpr size_t kAdapterNameLength = 16;
constexpr char kAdapterFormat[] = "SCSI Port %d SCSI ID: %d %s %s";
constexpr char kIdentityFormat[] = "%s %s %s";
constexpr int kAdapterRequestFailed = -1;

// A text of a name buffer: up to the first NUL within the adapter's name.
std::string NameText(const std::array<uint8_t, kAdapterTextSize>& buffer) {
  // The buffer has 80 bytes but the name at most 16, and a name that fills all 16 need not end in
  // a NUL.
  const char* text = reinterpret_cast<const char*>(buffer.data());
  return std::string(text, strnlen(text, kAdapterNameLength));
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 may have.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Finds a word anywhere in the text. Only the text is lowered, so the filter words themselves must
// be in lower case.
bool ContainsFilterWord(std::string_view text) {
  const std::string lower = LowerCase(text);
  return std::any_of(std::begin(kAdapterFilterWords), std::end(kAdapterFilterWords),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

template <size_t N>
std::string_view IdentityText(const std::array<char, N>& text) {
  // Bounded by the array's size, so a field filled to its last byte is not read past its end.
  return std::string_view(text.data(), strnlen(text.data(), N));
}

// The conversions of a printf format, one letter each ("%%" is none); "?"
// stands for a conversion with a length modifier or an unknown letter.
std::string Conversions(std::string_view format) {
  // "%d: %d %-8s" gives "dds", "%ld" gives "?", and "100%%" gives an empty string. Flags, width
  // and precision are skipped because they do not change which argument is taken.
  std::string letters;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr)
      ++i;
    while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
      ++i;
    if (i < format.size() && format[i] == '.') {
      ++i;
      while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])))
        ++i;
    }
    // The format ends inside a conversion, as in "100%"; the "?" keeps it from matching a usable
    // format.
    if (i >= format.size()) {
      letters += '?';
      break;
    }
    letters += std::strchr("ds", format[i]) != nullptr ? format[i] : '?';
  }
  return letters;
}

// A tape drive whose INQUIRY vendor names the maker: supported where
// nothing more of it can be read.
bool IsXrTape(int type, std::string_view vendor) {
  return type == kSequentialAccessType &&
         vendor.find(kSupportedVendorText) != std::string_view::npos;
}

}  // namespace

std::string NotSupportedText(const StringSource& strings, int type, std::string_view vendor,
                             bool answeredProductCode, const std::string& productCode) {
  if (type != kSequentialAccessType) return strings.String(res::IDS_WHY_NOT_A_TAPE);
  if (vendor.find(kSupportedVendorText) == std::string_view::npos) {
    return strings.String(res::IDS_WHY_NOT_XR);
  }
  if (!answeredProductCode) return strings.String(res::IDS_WHY_NO_PRODUCT_CODE);
  return FillTextFields(strings.String(res::IDS_WHY_UNKNOWN_PRODUCT_CODE), {productCode});
}

// Rounds small counts up to a full bus: 5 gives 8 and 12 gives 16. Zero, which is also what an
// unwritten buffer holds, gives kDefaultTargets.
int TargetCount(uint8_t uniqueByte3) {
  if (uniqueByte3 >= 1 && uniqueByte3 <= 8) return 8;
  if (uniqueByte3 >= 9 && uniqueByte3 <= 16) return 16;
  // Adapters with more target ids than 128 (many buses, or target ids of
  // 128 and above) are probed as far as they go; 255 says "255 or more".
  if (uniqueByte3 == kAllTargetsByte) return kMaxTargets;
  // Comes after the kAllTargetsByte test, or that value would be taken as a plain count.
  if (uniqueByte3 > kDefaultTargets) return uniqueByte3;
  return kDefaultTargets;
}

bool IsFilteredAdapter(std::string_view managerId, std::string_view identifier) {
  return ContainsFilterWord(managerId) || ContainsFilterWord(identifier);
}

bool IsAccessRefused(int status) {
  return status == qorscsi::SS_ACCESS_DENIED;
}

std::string FormatDeviceEntry(const std::string& format, int target, int lun,
                              std::string_view identity) {
  // The format comes from the string table, and snprintf trusts it blindly. Unless it takes
  // exactly two integers and a string, in that order, the built-in format is used, since a
  // mismatch would be undefined behavior.
  const std::string& usable = Conversions(format) == "dds" ? format : kDefaultDeviceEntryFormat;
  const std::string text(identity);
  // The first call only measures, the second writes. A length of 20 needs 21 bytes for the closing
  // NUL, which the final resize cuts off again. An error or an empty result returns an empty
  // string.
  const int length = std::snprintf(nullptr, 0, usable.c_str(), target, lun, text.c_str());
  if (length <= 0) return std::string();
  std::string result(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(result.data(), result.size(), usable.c_str(), target, lun, text.c_str());
  result.resize(static_cast<size_t>(length));
  return result;
}

BusScan::BusScan(DiscoveryServices& services, SelectionPageState& page)
    : services_(services), page_(page) {}

void BusScan::ScanBuses() {
  SelectionDisplay& display = services_.Display;
  ScsiTransport& transport = services_.Transport;
  summary_ = ScanSummary{};
  // A profile table that may not be trusted was passed over: say which
  // table decides, once.
  if (ProfileFileChoice& profiles = page_.ProfileFile; !profiles.PassedOver.empty()) {
    const StringSource& strings = services_.Strings;
    services_.Prompts.ShowMessage(
        FillTextFields(strings.String(res::IDS_PROFILES_PASSED_OVER),
                       {profiles.PassedOver, profiles.Reason, profiles.Path}),
        strings.String(res::IDS_PROGRAM_TITLE), MB_OK | MB_ICONWARNING);
    profiles.PassedOver.clear();
  }
  services_.DriveSelected = 0;
  services_.Selection.IdentityReloadPending = 1;
  display.ShowWaitCursor();

  page_.Tree.ClearTree();
  page_.NotSupportedWhy.clear();
  page_.Tree.AddAdapterEntry(DriveAddress{0, 0, 0}, services_.Strings.String(res::IDS_TREE_ROOT),
                             true);
  display.RedrawNow();
  const std::string entryFormat = services_.Strings.String(res::IDS_FMT_DEVICE_ENTRY);
  display.ShowChooseButton(false);

  int count = 0;
  if (transport.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr) ==
      kAdapterRequestFailed) {
    count = 0;
  }
  for (int port = 0; port < count; ++port) {
    std::array<uint8_t, kAdapterTextSize> managerId{};
    std::array<uint8_t, kAdapterTextSize> identifier{};
    std::array<uint8_t, kAdapterTextSize> unique{};
    // A port whose rescan fails is still probed.
    (void)transport.RescanScsiPort(port);
    int ownId = 0;
    const uint8_t portByte = static_cast<uint8_t>(port);
    if (transport.GetAdapterInfo(portByte, &count, &ownId, managerId.data(), identifier.data(),
                                 unique.data()) == kAdapterRequestFailed) {
      continue;  // the port does not answer: nothing to list or probe
    }
    const std::string manager = NameText(managerId);
    const std::string name = NameText(identifier);
    if (IsFilteredAdapter(manager, name)) {
      ++summary_.FilteredAdapters;
      continue;
    }
    char text[2 * kAdapterTextSize];
    std::snprintf(text, sizeof(text), kAdapterFormat, port, ownId, manager.c_str(), name.c_str());
    page_.Tree.AddAdapterEntry(DriveAddress{portByte, static_cast<uint8_t>(ownId), 0}, text, true);
    ++summary_.Adapters;
    summary_.FoundAdapters.push_back({port, ownId, manager, name});
    ScanPort(port, TargetCount(unique[kUniqueTargetsByte]), entryFormat);
  }

  if (summary_.SupportedDrives > 0) {
    page_.MessageText.clear();
    display.RefreshControls();
  } else {
    page_.MessageText = services_.Strings.String(res::IDS_NO_SUPPORTED_DRIVE);
    display.RefreshControls();
    if (summary_.RefusedProbes > 0) ShowAccessNotice();
    display.ShowTroubleshooting(res::IDS_NO_SUPPORTED_DRIVE);
  }
  display.RemoveWaitCursor();
}

void BusScan::ScanPort(int port, int targets, const std::string& entryFormat) {
  for (int target = 0; target < targets; ++target) {
    for (int lun = 0; lun < kLunsPerTarget; ++lun) {
      ProbeDevice(DriveAddress{static_cast<uint8_t>(port), static_cast<uint8_t>(target),
                               static_cast<uint8_t>(lun)},
                  entryFormat);
    }
  }
}

void BusScan::ProbeDevice(const DriveAddress& address, const std::string& entryFormat) {
  ScsiTransport& transport = services_.Transport;
  TapeCommands& commands = services_.Commands;
  int type = -1;
  const int status = transport.QueryDeviceType(address.Port, address.Target, address.Lun, &type);
  ++summary_.Probes;
  bool supported = false;
  bool answeredProductCode = false;
  std::string code;
  std::string heldBy;
  if (type == -1) {
    if (status != qorscsi::SS_DEVICE_UNREACHABLE) {
      if (IsAccessRefused(status)) ++summary_.RefusedProbes;
      return;  // no device
    }
    // The library holds the device but cannot reach it: its stored INQUIRY.
    commands.InquiryVendor.fill('\0');
    commands.InquiryProduct.fill('\0');
    commands.InquiryRevision.fill('\0');
    (void)transport.GetStoredInquiry(address.Port, address.Target, address.Lun, &type,
                                     commands.InquiryVendor.data(), commands.InquiryProduct.data(),
                                     commands.InquiryRevision.data());
    supported = IsXrTape(type, IdentityText(commands.InquiryVendor));
  } else {
    (void)IdentifyDevice(commands, address);
    answeredProductCode = commands.ReadProductCode(address, code);
    if (answeredProductCode) {
      supported = page_.Profiles.FindDriveProfile(IdentityText(commands.InquiryVendor),
                                                  IdentityText(commands.InquiryProduct), code,
                                                  services_.CurrentDrive);
    } else {
      // Another program's run keeps the drive from this process, which has
      // only what the system keeps of its identity.
      heldBy = HolderOfRefusal(transport, address.Port, address.Target, address.Lun,
                               commands.LastOutcome());
      supported = !heldBy.empty() && IsXrTape(type, IdentityText(commands.InquiryVendor));
    }
  }
  std::string why;
  if (supported) {
    ++summary_.SupportedDrives;
    page_.NotSupportedWhy.erase(DeviceKey(address));
  } else {
    why = NotSupportedText(services_.Strings, type, IdentityText(commands.InquiryVendor),
                           answeredProductCode, code);
    page_.NotSupportedWhy[DeviceKey(address)] = why;
  }

  char identity[kInquiryVendorSize + kInquiryProductSize + kInquiryRevisionSize + 4];
  std::snprintf(identity, sizeof(identity), kIdentityFormat, commands.InquiryVendor.data(),
                commands.InquiryProduct.data(), commands.InquiryRevision.data());
  std::string shown = identity;
  if (!heldBy.empty()) shown += " (" + InUseByText(heldBy) + ")";
  page_.Tree.AddDeviceEntry(
      address, FormatDeviceEntry(entryFormat, address.Target, address.Lun, shown), type, supported);
  ++summary_.Devices;
  summary_.FoundDevices.push_back(
      {address, type, std::string(IdentityText(commands.InquiryVendor)),
       std::string(IdentityText(commands.InquiryProduct)),
       std::string(IdentityText(commands.InquiryRevision)), supported,
       status == qorscsi::SS_DEVICE_UNREACHABLE, why,
       transport.QueryDeviceNames(address.Port, address.Target, address.Lun), heldBy});
}

void BusScan::ShowAccessNotice() {
  std::string text = services_.Strings.String(res::IDS_NO_DEVICE_ACCESS);
  const std::vector<std::string> groups = services_.DeviceGroups();
  // With groups "a" and "b" the notice gains a paragraph ending in "a, b"; without groups it is
  // left out.
  if (!groups.empty()) {
    std::string names;
    for (const std::string& group : groups)
      names += (names.empty() ? "" : ", ") + group;
    text += "\n\n" + services_.Strings.String(res::IDS_DEVICE_GROUPS) + " " + names;
  }
  // The box has only an OK button, so its answer is not looked at.
  services_.Prompts.ShowMessage(text, services_.Strings.String(res::IDS_PROGRAM_TITLE),
                                MB_OK | MB_ICONWARNING);
}

}  // namespace veltr
