// The personalities of the emulated XR DDS drives: one record per model with
// its generation, identity, where it keeps its serial number, its native
// media and how long its mechanical operations take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sim/dds_media.h"

namespace sim {

// One model of XR DDS drive.
struct XrModel {
  std::string_view Name;           // the scenario word (model = ...)
  int Generation;                  // DDS generation, 1..4
  std::string_view Product;        // INQUIRY product identification
  std::string_view Revision;       // firmware revision (INQUIRY product revision)
  std::string_view ProductCode;    // the text of vital product data page C0
  std::string_view ServoRevision;  // the text of vital product data page C1
  std::string_view Serial;         // serial number of the model's sample drive
  uint16_t SerialOffset;           // where vendor buffer 1 holds the serial number
  uint8_t SerialLength;            // its length in bytes
  MediaType NativeMedia;           // the media of its own generation
  uint32_t LoadMilliseconds;       // from insertion (or LOAD) to ready
  uint32_t CleanMilliseconds;      // a cleaning cartridge's run
  uint32_t RestartMilliseconds;    // the restart after a firmware download
  std::string_view BuildDate;      // shown in the vendor bytes of INQUIRY
};

// Serial number locations in vendor buffer 1.
inline constexpr uint16_t kShortSerialOffset = 0x184;
inline constexpr uint8_t kShortSerialLength = 7;
inline constexpr uint16_t kLongSerialOffset = 0x1D1;
inline constexpr uint8_t kLongSerialLength = 10;

// The longest texts the program takes from the drive.
inline constexpr size_t kMaxProductCodeLength = 10;
inline constexpr size_t kMaxServoRevisionLength = 7;

// The model a drive of kind xr-dds is when its scenario names none.
inline constexpr std::string_view kDefaultXrModel = "DDS4";

// Returns every model, in the order of the table.
[[nodiscard]] std::span<const XrModel> XrModels();

// Returns the model called |name| (in any case); nullptr when there is none.
[[nodiscard]] const XrModel* FindXrModel(std::string_view name);

// Returns the model whose INQUIRY product is |product| (exactly); nullptr
// when there is none.
[[nodiscard]] const XrModel* FindXrModelByProduct(std::string_view product);

// Returns the model words as a message lists them: "DDS1, DDS2, ... or DDS4".
[[nodiscard]] std::string XrModelChoices();

// Returns the native data rate of |model| in bytes per second: what drives
// of its generation sustain to and from tape, at the slow end (DDS-1 0.18
// MB/s, DDS-2 0.5, DDS-3 1.1, DDS-4 3).
[[nodiscard]] uint64_t NativeBytesPerSecond(const XrModel& model);

}  // namespace sim
