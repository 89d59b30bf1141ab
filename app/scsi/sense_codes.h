// The additional sense codes and qualifiers (ASC/ASCQ, bytes 12 and 13 of
// fixed-format sense) that the program tells apart, each named once. The
// outcome sorter (command_outcome.h) turns them into categories; nothing else
// compares sense bytes with these values.
#pragma once

#include <cstdint>

namespace veltr {

// One ASC/ASCQ pair.
struct AdditionalSense {
  uint8_t Asc = 0;
  uint8_t Ascq = 0;
  friend constexpr bool operator==(AdditionalSense, AdditionalSense) = default;
};

// 04h/01h LOGICAL UNIT IS IN PROCESS OF BECOMING READY: a tape is loading.
inline constexpr AdditionalSense kSenseBecomingReady{0x04, 0x01};
// 27h/00h WRITE PROTECTED.
inline constexpr AdditionalSense kSenseWriteProtected{0x27, 0x00};
// 30h/00h INCOMPATIBLE MEDIUM INSTALLED: a tape this drive cannot use.
inline constexpr AdditionalSense kSenseIncompatibleMedium{0x30, 0x00};
// 30h/03h CLEANING CARTRIDGE INSTALLED.
inline constexpr AdditionalSense kSenseCleaningCartridge{0x30, 0x03};
// 30h/07h CLEANING FAILURE: the cartridge did not clean the head (one the
// drive cannot clean with).
inline constexpr AdditionalSense kSenseCleaningFailure{0x30, 0x07};
// 30h/13h CLEANING VOLUME EXPIRED: the cleaning cartridge is used up.
inline constexpr AdditionalSense kSenseCleaningExpired{0x30, 0x13};
// 3Ah/00h MEDIUM NOT PRESENT: the drive is ready, without a tape.
inline constexpr AdditionalSense kSenseMediumNotPresent{0x3A, 0x00};

}  // namespace veltr
