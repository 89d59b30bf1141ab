// Scenarios: what the emulated machine holds — its SCSI ports, the devices
// on their buses, the tape cartridges of its XR DDS drives and the faults to
// inject — read from an INI-like text (see docs/scenarios.md).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/dds_media.h"
#include "sim/scsi_device.h"
#include "sim/tape_medium.h"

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
inline constexpr size_t kMaxItemNameLength = 64;  // of cartridges and faults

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

enum class CartridgeType : uint8_t {
  kData,      // a tape with recorded content
  kBlank,     // a tape never written
  kCleaning,  // a cleaning cartridge
};

inline constexpr uint32_t kDefaultCleaningUses = 50;
inline constexpr uint32_t kMaxCleaningUses = 1000;

// One cartridge of a [cartridge NAME] section.
struct CartridgeConfig {
  std::string Name;
  CartridgeType Type = CartridgeType::kData;
  MediaType Media = MediaType::kDds4;
  bool WriteProtected = false;
  bool Worn = false;          // near the end of its life: more errors
  bool Incompatible = false;  // of a format no drive of this family takes
  std::vector<RecordRun> Content;
  uint64_t Capacity = 0;  // bytes; the media's native capacity unless the scenario gives one
  uint32_t CleaningUses = kDefaultCleaningUses;  // cleanings left on a cleaning cartridge
  uint32_t Loads = 0;                            // times the tape was loaded before
  // A damaged stretch of tape: READ of this logical object fails with an
  // unrecovered read error, whatever was written there.
  std::optional<uint64_t> BadBlock;
  // In a drive's queue: not a cartridge of its own but this one once more,
  // which the operator fetches from where ejected cartridges were put.
  bool Again = false;
  int Line = 0;  // line of the section header
};

// The head at power-on: clean, due for its routine cleaning (TapeAlert clean
// periodic), or dirty (clean now, high error rates).
enum class HeadCondition : uint8_t { kClean, kDue, kDirty };

// How an injected fault ends the commands it hits.
enum class FaultStatus : uint8_t { kCheckCondition, kBusy, kReservationConflict };

// What an injected fault does to the data of the commands it hits.
enum class TransferFault : uint8_t {
  kShort,     // only the first half of the data moves; the command ends as it would
  kOverLong,  // the drive moves more than the host's buffer holds: a data overrun
};

// Sense key, additional sense code and qualifier of an injected failure.
struct FaultSense {
  uint8_t Key = 0;
  uint8_t Asc = 0;
  uint8_t Ascq = 0;
  friend constexpr bool operator==(const FaultSense&, const FaultSense&) = default;
};

inline constexpr uint64_t kFaultAlways = UINT64_MAX;  // Times: every matching command
inline constexpr uint64_t kMaxFaultDelayMilliseconds = 3'600'000;

// One fault of a [fault NAME] section: which commands of which device it hits
// and what it does to them.
struct FaultConfig {
  std::string Name;
  DeviceAddress Device;
  std::optional<uint8_t> Opcode;  // nullopt: every command
  bool SelfTest = false;          // hits only SEND DIAGNOSTIC with the self-test bit
  uint64_t After = 0;             // matching commands let through first
  uint64_t Times = 1;             // matching commands hit, or kFaultAlways
  std::optional<FaultStatus> Status;
  FaultSense Sense;               // with kCheckCondition
  bool NoSense = false;           // kCheckCondition without sense data
  std::optional<HostError> Host;  // the command does not complete
  std::optional<TransferFault> Transfer;
  uint32_t DelayMilliseconds = 0;  // each hit command takes this long
  bool DirtiesHead = false;        // a hit makes the drive's head dirty
  int Line = 0;                    // line of the section header
};

// How fast an XR DDS drive moves data to and from the tape.
enum class DataPace : uint8_t {
  kOff,     // at once
  kNative,  // the model's native data rate
  kGiven,   // XrDriveConfig::PaceBytesPerSecond
};
inline constexpr uint64_t kMaxPaceMegabytesPerSecond = 1000;

inline constexpr size_t kUsageCounterCount = 15;
inline constexpr uint64_t kDefaultOperatorDelayMilliseconds = 5000;
inline constexpr uint64_t kMaxOperatorDelaySeconds = 3600;
inline constexpr uint64_t kMaxRestartSeconds = 3600;
inline constexpr uint64_t kMaxCleanSeconds = 3600;
inline constexpr uint64_t kMaxLoadSeconds = 3600;

// How an XR DDS drive comes back from the restart after a firmware download.
enum class FirmwareRestart : uint8_t {
  kNormal,       // ready again after its restart time
  kAfterRescan,  // not before its port has been rescanned as well
  kNever,        // it stays in its restart
};

// What a scenario says about an XR DDS drive beyond its INQUIRY identity.
// Empty texts and absent values take the model's defaults.
struct XrDriveConfig {
  std::string Model;          // the model word; the parser always sets it
  std::string Serial;         // serial number in vendor buffer 1
  std::string ProductCode;    // vital product data page C0
  std::string ServoRevision;  // vital product data page C1
  std::optional<std::array<uint32_t, kUsageCounterCount>> Counters;  // raw values
  std::optional<uint8_t> DiagnosticByte;                             // the front panel lamps
  HeadCondition Head = HeadCondition::kClean;
  std::optional<CartridgeConfig> Loaded;  // in the drive and ready at power-on
  std::vector<CartridgeConfig> Queue;     // what the operator inserts, in order
  uint64_t OperatorDelayMilliseconds = kDefaultOperatorDelayMilliseconds;
  bool Cycle = false;  // ejected cartridges go back to the end of the queue
  std::vector<FaultConfig> Faults;
  // The restart after a firmware download: how long it takes (the model's
  // time when absent) and how the drive comes back from it.
  std::optional<uint64_t> RestartMilliseconds;
  FirmwareRestart Restart = FirmwareRestart::kNormal;
  DataPace Pace = DataPace::kOff;
  uint64_t PaceBytesPerSecond = 0;  // with DataPace::kGiven
  // A fault of the drive or its bus that no sense reports: READ of this
  // logical object returns its data with one bit changed, and GOOD.
  std::optional<uint64_t> CorruptBlock;
  // How long a cleaning cartridge runs (the model's time when absent).
  std::optional<uint64_t> CleanMilliseconds;
  // How long a data cartridge takes to load (the model's time when absent).
  std::optional<uint64_t> LoadMilliseconds;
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
  XrDriveConfig Xr;  // kind xr-dds only
  int Line = 0;      // line of the section header in its file
};

struct Scenario {
  std::string FileName;
  std::vector<PortConfig> Ports;            // by ascending port number
  std::vector<DeviceConfig> Devices;        // in the order of the file
  std::vector<CartridgeConfig> Cartridges;  // in the order of the file
  std::vector<FaultConfig> Faults;          // in the order of the file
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
// ParseScenario returns; false with a message when the file cannot be read,
// or when it belongs to another user (not root) or others may write it.
[[nodiscard]] bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error);

}  // namespace sim
