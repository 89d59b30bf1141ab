#include "app/drives/system_names.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "app/drives/bus_scan.h"

namespace veltr {
namespace {

constexpr std::string_view kDevFolder = "/dev/";
constexpr std::string_view kTapePrefix = "st";
constexpr std::string_view kNoRewindMark = "n";
constexpr std::string_view kTapeModes = "alm";  // st's mode letters after the number
constexpr size_t kAddressParts = 4;

// A decimal number that fills |text|.
std::optional<uint32_t> Number(std::string_view text) {
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// H:C:T:L as four numbers.
std::optional<std::array<uint32_t, kAddressParts>> AddressNumbers(std::string_view text) {
  std::array<uint32_t, kAddressParts> parts{};
  for (size_t i = 0; i < kAddressParts; ++i) {
    const size_t colon = text.find(':');
    const bool last = i + 1 == kAddressParts;
    if (last != (colon == std::string_view::npos)) return std::nullopt;
    const std::optional<uint32_t> part = Number(text.substr(0, colon));
    if (!part) return std::nullopt;
    parts[i] = *part;
    if (!last) text.remove_prefix(colon + 1);
  }
  return parts;
}

// st's number of a tape node: /dev/stN, /dev/nstN, with a mode letter or not.
std::optional<uint32_t> TapeNumber(std::string_view path) {
  if (!path.starts_with(kDevFolder)) return std::nullopt;
  path.remove_prefix(kDevFolder.size());
  if (path.starts_with(kNoRewindMark)) path.remove_prefix(kNoRewindMark.size());
  if (!path.starts_with(kTapePrefix)) return std::nullopt;
  path.remove_prefix(kTapePrefix.size());
  if (!path.empty() && kTapeModes.find(path.back()) != std::string_view::npos) {
    path.remove_suffix(1);
  }
  return Number(path);
}

}  // namespace

bool IsSystemDriveName(std::string_view text) {
  return text.starts_with(kDevFolder) || AddressNumbers(text).has_value();
}

bool NamesTheDevice(const SystemDeviceNames& names, std::string_view name,
                    std::string_view resolved) {
  if (const auto address = AddressNumbers(name)) {
    return !names.Address.empty() && AddressNumbers(names.Address) == address;
  }
  if (!names.Generic.empty() && resolved == names.Generic) return true;
  const std::optional<uint32_t> tape = TapeNumber(resolved);
  return tape.has_value() && tape == TapeNumber(names.Tape);
}

std::optional<DriveAddress> FindDriveBySystemName(ScsiTransport& transport,
                                                  const std::string& name) {
  std::string resolved = name;
  if (!AddressNumbers(name)) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical(name, error);
    if (error) return std::nullopt;
    resolved = path.string();
  }
  int count = 0;
  if (transport.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr) < 0) {
    return std::nullopt;
  }
  for (int port = 0; port < count; ++port) {
    std::array<uint8_t, 16> unique{};
    const auto portByte = static_cast<uint8_t>(port);
    if (transport.GetAdapterInfo(portByte, nullptr, nullptr, nullptr, nullptr, unique.data()) < 0)
      continue;
    const int targets = TargetCount(unique[kUniqueTargetsByte]);
    for (int target = 0; target < targets; ++target) {
      for (int lun = 0; lun < kLunsPerTarget; ++lun) {
        const DriveAddress address{portByte, static_cast<uint8_t>(target),
                                   static_cast<uint8_t>(lun)};
        const SystemDeviceNames names =
            transport.QueryDeviceNames(address.Port, address.Target, address.Lun);
        if (NamesTheDevice(names, name, resolved)) return address;
      }
    }
  }
  return std::nullopt;
}

}  // namespace veltr
