// SCSI target status codes (SAM): the status byte a target returns at the end
// of a command, as the port drivers report it (PassThroughResult::ScsiStatus),
// the library passes it on (SRB_TargStat) and the program reads it. Defined
// here once for all of them, the emulated devices too.
#pragma once

#include <cstdint>

namespace qorscsi {

inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusConditionMet = 0x04;
inline constexpr uint8_t kStatusBusy = 0x08;
inline constexpr uint8_t kStatusReservationConflict = 0x18;
inline constexpr uint8_t kStatusTaskSetFull = 0x28;
inline constexpr uint8_t kStatusAcaActive = 0x30;
inline constexpr uint8_t kStatusTaskAborted = 0x40;

}  // namespace qorscsi
