// Scenarios: what the emulated machine holds — its SCSI ports and the devices
// on their buses — read from an INI-like text (see docs/scenarios.md).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class DeviceKind : uint8_t {
  kXrDds,  // the vendor XR's DDS tape drive
  kTape,   // another maker's tape drive
  kDisk,
  kCdrom,
  kChanger,
  kScanner,
  kProcessor,
};

enum class Presence : uint8_t {
  kAlways,       // on the bus from the start
  kAfterRescan,  // appears once its port has been rescanned
};

enum class RescanPolicy : uint8_t { kAccept, kRefuse };
enum class ListingPolicy : uint8_t { kOk, kFail };

// Limits of the scenario format.
inline constexpr int kMaxPortNumber = 254;  // 0xFF stands for "no port" in the library's tables
inline constexpr int kMinBuses = 1;
inline constexpr int kMaxBuses = 8;
inline constexpr int kMaxTargetId = 31;
inline constexpr int kMaxLun = 7;
inline constexpr uint8_t kUnknownInitiator = 0xFF;
inline constexpr uint8_t kDefaultInitiator = 7;
inline constexpr size_t kVendorLength = 8;    // INQUIRY bytes 8..15
inline constexpr size_t kProductLength = 16;  // INQUIRY bytes 16..31
inline constexpr size_t kRevisionLength = 4;  // INQUIRY bytes 32..35
inline constexpr size_t kMaxPortNameLength = 255;
inline constexpr size_t kMaxClassNameLength = 64;

struct DeviceAddress {
  uint8_t Port = 0;
  uint8_t Bus = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;
  friend constexpr auto operator<=>(const DeviceAddress&, const DeviceAddress&) = default;
};

struct PortConfig {
  uint8_t Number = 0;
  std::string Driver;  // the adapter's driver name; may be empty
  std::string Name;    // the adapter's device name; may be empty
  uint8_t Buses = kMinBuses;
  uint8_t Initiator = kDefaultInitiator;  // id on bus 0; kUnknownInitiator when unknown
  RescanPolicy Rescan = RescanPolicy::kAccept;
  ListingPolicy Listing = ListingPolicy::kOk;
  int Line = 0;  // line of the section header in its file
};

struct DeviceConfig {
  DeviceAddress Address;
  DeviceKind Kind = DeviceKind::kDisk;
  std::string Vendor;  // INQUIRY identity; the parser fills the kind's defaults
  std::string Product;
  std::string Revision;
  bool Claimed = false;   // held by a class driver
  std::string ClassName;  // the class device that reaches it; empty: none
  Presence Present = Presence::kAlways;
  int Line = 0;  // line of the section header in its file
};

struct Scenario {
  std::string FileName;
  std::vector<PortConfig> Ports;      // by ascending port number
  std::vector<DeviceConfig> Devices;  // in the order of the file
};

// The INQUIRY identity a kind of device has when the scenario names none.
struct KindIdentity {
  std::string_view Vendor;
  std::string_view Product;
  std::string_view Revision;
};

// Returns the scenario word of |kind| ("xr-dds", "tape", "disk", ...).
[[nodiscard]] std::string_view KindName(DeviceKind kind);

// Returns the default INQUIRY identity of |kind|.
[[nodiscard]] KindIdentity DefaultIdentity(DeviceKind kind);

// Returns |address| as "port:bus:target:lun".
[[nodiscard]] std::string ToString(const DeviceAddress& address);

// Reads a scenario from |text|; |fileName| names it in error messages. Returns
// true and fills |out| (when not null) on success; returns false and sets
// |error| (when not null) to "fileName:line: message" on the first error,
// leaving |out| untouched.
[[nodiscard]] bool ParseScenario(std::string_view text, const std::string& fileName, Scenario* out,
                                 std::string* error);

// Reads the scenario file at |path| (errors name it as given). Returns what
// ParseScenario returns; false with a message when the file cannot be read.
[[nodiscard]] bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error);

}  // namespace sim
