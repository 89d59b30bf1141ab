// DDS tape media: the kinds of cartridge an XR DDS drive takes, their DDS
// generation, tape type, native capacity and the density code the drive
// reports for them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

enum class MediaType : uint8_t {
  kDds60m,  // DDS-1, 60 m tape
  kDds1,    // DDS-1, 90 m tape
  kDds2,
  kDds3,
  kDds4,
};

// Everything the emulator knows about one kind of media.
struct MediaInfo {
  MediaType Type;
  std::string_view Word;  // the scenario word (media = ...)
  int Generation;         // DDS generation, 1..4
  int TapeType;           // the drive's tape type of its usage counters, 1..5
  uint64_t Capacity;      // native capacity in bytes
  uint8_t DensityCode;    // MODE SENSE block descriptor density code
};

inline constexpr int kMinGeneration = 1;
inline constexpr int kMaxGeneration = 4;

inline constexpr std::array<MediaInfo, 5> kMediaTable{{
    {MediaType::kDds60m, "DDS1-60", 1, 1, 1'300'000'000, 0x13},
    {MediaType::kDds1, "DDS1", 1, 2, 2'000'000'000, 0x13},
    {MediaType::kDds2, "DDS2", 2, 3, 4'000'000'000, 0x24},
    {MediaType::kDds3, "DDS3", 3, 4, 12'000'000'000, 0x25},
    {MediaType::kDds4, "DDS4", 4, 5, 20'000'000'000, 0x26},
}};

// Returns the record of |type|.
[[nodiscard]] constexpr const MediaInfo& InfoOf(MediaType type) {
  for (const MediaInfo& info : kMediaTable) {
    if (info.Type == type) return info;
  }
  return kMediaTable.back();
}

// Returns the standard (longest) media of DDS generation |generation| (1..4);
// nullopt for any other generation.
[[nodiscard]] constexpr std::optional<MediaType> StandardMediaOf(int generation) {
  switch (generation) {
    case 1:
      return MediaType::kDds1;
    case 2:
      return MediaType::kDds2;
    case 3:
      return MediaType::kDds3;
    case 4:
      return MediaType::kDds4;
    default:
      return std::nullopt;
  }
}

}  // namespace sim
