// The host system probe: the operating system and its version, whether a
// Windows NT system is a server, the processor type and clock speed, the
// physical memory, and the kind, volume and space of each drive letter. Every
// operation asks the host through platform::HostFacts, keeps no state and
// changes nothing on the host; a failed operation leaves its outputs
// untouched unless its comment says otherwise. None shows a message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_facts.h"

namespace veltr {

// Processor type codes. Alpha processors report their level as their code.
inline constexpr int32_t kNoProcessorCode = 0;
inline constexpr int32_t kProcessor386 = 386;
inline constexpr int32_t kProcessor486 = 486;
inline constexpr int32_t kProcessor586 = 586;
inline constexpr int32_t kProcessor686 = 686;
inline constexpr int32_t kProcessorMipsR4000 = 4000;
inline constexpr int32_t kProcessorPpc601 = 601;
inline constexpr int32_t kProcessorPpc603 = 603;
inline constexpr int32_t kProcessorPpc604 = 604;
inline constexpr int32_t kProcessorPpc603Plus = 606;
inline constexpr int32_t kProcessorPpc604Plus = 609;
inline constexpr int32_t kProcessorPpc620 = 620;
inline constexpr int32_t kProcessorAlpha21064 = 21064;
inline constexpr int32_t kProcessorAlpha21066 = 21066;
inline constexpr int32_t kProcessorAlpha21164 = 21164;
// A 64-bit x86 processor: named by its CPUID brand string.
inline constexpr int32_t kProcessorX86_64 = 8664;

// The standard clock speeds every reported speed is snapped to (MHz).
inline constexpr uint32_t kStandardSpeeds[] = {16,  20,  25,  33,  40,  50,  60,  66,  75,
                                               80,  90,  100, 120, 133, 150, 166, 180, 200,
                                               233, 266, 300, 333, 350, 400, 450};
// Clock cycles of one timing-loop iteration, by processor family 0 to 11.
inline constexpr uint32_t kLoopCostByFamily[] = {0, 0, 0, 115, 47, 43, 38, 38, 38, 38, 38, 38};

// Processor family code: the family in the low byte, kForeignVendor set for a
// processor that is not a genuine Intel one.
inline constexpr uint16_t kForeignVendor = 0x8000;
inline constexpr uint16_t kFamilyMask = 0x00FF;
// Feature bit (CPUID 1, EDX) of the time-stamp counter.
inline constexpr uint32_t kFeatureTimeStampCounter = 1u << 4;

// Drive indexes: 1 to 25 stand for B: to Z:; A: (0) is never probed.
inline constexpr int kFirstDriveIndex = 1;
inline constexpr int kLastDriveIndex = 25;

enum class OsKind {
  kNone,  // nothing is shown
  kWindows31,
  kWindows95,
  kWindows98,
  kWindowsNtServer,
  kWindowsNtWorkstation,
  kLinux,
};

struct OsDescription {
  OsKind Kind = OsKind::kNone;
  uint32_t Major = 0;
  uint32_t Minor = 0;
  // Windows NT: its service pack text; Linux: the kernel release; Windows
  // 3.1, 95, 98: the text for a value that does not apply; else empty.
  std::string ServicePack;
};

// A clock measurement: all zero means no measurement.
struct ClockMeasurement {
  uint32_t Cycles = 0;
  uint32_t Microseconds = 0;
  uint32_t WholeMhz = 0;    // truncated
  uint32_t RoundedMhz = 0;  // rounded

  bool operator==(const ClockMeasurement&) const = default;
  bool IsEmpty() const { return Cycles == 0 && Microseconds == 0; }
};

struct DriveSpace {
  std::string Label;
  uint32_t SerialNumber = 0;
  uint64_t Capacity = 0;  // bytes
  uint64_t FreeSpace = 0;
};

// The operating system's kind, version and service pack text.
// |notApplicable| is the text for a service pack that does not apply (string
// 371). Fails when the version query fails.
[[nodiscard]] bool DescribeOperatingSystem(platform::HostFacts& host,
                                           std::string_view notApplicable, OsDescription& out);

// |server| = 1 for a Windows NT server, 0 for a workstation or any other
// system. Fails when the version query fails or, on Windows NT, when the
// product type cannot be read or is none of "WinNT", "LanmanNT", "ServerNT"
// (case matters).
[[nodiscard]] bool QueryNtProductType(platform::HostFacts& host, int32_t& server);

// The processor type code; kNoProcessorCode for an unknown architecture and
// level. Fails when the version query fails.
[[nodiscard]] bool QueryProcessorType(platform::HostFacts& host, int32_t& code);

// The processor's clock speed in MHz as the host reports or measures it
// (not snapped): on Windows NT the registry's "~MHz" of processor |index|;
// elsewhere, for processor 0 only, the measurement (MeasureProcessorClock;
// for a 64-bit x86 processor the counter method, whatever its maker).
// Fails when the version query fails, the registry cannot be read, |index|
// is above 0 off Windows NT, or there is no measurement.
[[nodiscard]] bool QueryProcessorClock(platform::HostFacts& host, uint32_t index, uint32_t& mhz);

// QueryProcessorClock snapped to the standard speeds (SnapToStandardSpeed).
[[nodiscard]] bool QueryProcessorSpeed(platform::HostFacts& host, uint32_t index, uint32_t& mhz);

// The standard speed nearest to |rawMhz| (a tie goes to the lower one; above
// 450, 450). Fails when no standard speed is nearer than 65535.
[[nodiscard]] bool SnapToStandardSpeed(uint32_t rawMhz, uint32_t& mhz);

// Total and available physical memory in MB: the bytes shifted right by 20,
// plus one. Never fails.
void QueryMemorySize(platform::HostFacts& host, uint32_t& totalMb, uint32_t& availableMb);

// The drive type and file-system name of drive |index| (1 to 25). Fails for
// another index (without touching the drive), an unknown drive type or one
// without a root directory, or an unreadable volume.
[[nodiscard]] bool QueryDriveKind(platform::HostFacts& host, int index, uint32_t& driveType,
                                  std::string& fileSystem);

// The volume label, serial number, capacity and free space of drive |index|
// (1 to 25). The extended free-space query serves Windows 95/98 builds above
// 1000 when it exists; otherwise the classic query. Fails for another index,
// an unreadable volume, or a failed free-space query.
[[nodiscard]] bool QueryDriveSpace(platform::HostFacts& host, int index, DriveSpace& out);

// The root path of drive |index|: its letter, a colon and a backslash.
std::string DriveRootPath(int index);

// The processor family code (see kForeignVendor).
uint16_t DetectProcessorFamily(platform::HostFacts& host);

// The processor's feature bits (CPUID 1, EDX); 0 without CPUID.
// |foreignVendor|, when given, is set when the vendor is not "GenuineIntel".
uint32_t DetectProcessorFeatures(platform::HostFacts& host, bool* foreignVendor = nullptr);

// The processor's name from its CPUID brand string, blanks trimmed and runs
// of blanks made one; empty when the processor has none.
std::string QueryProcessorBrand(platform::HostFacts& host);

// Measures the processor clock with the time-stamp counter or, without one,
// the timing loop. All zero for a processor of another maker than Intel, a
// family below 3 or above 11 without a time-stamp counter, a host without a
// performance counter, or a measurement of no time.
ClockMeasurement MeasureProcessorClock(platform::HostFacts& host);

// The timing-loop method: the shortest of ten timed runs of the loop, whose
// cost is |loopCycles| cycles.
ClockMeasurement MeasureClockByLoop(platform::HostFacts& host, uint32_t loopCycles);

// The counter method: passes of 1000 performance-counter ticks timed with the
// time-stamp counter, until three passes agree within a megahertz, at most 20.
// |passes|, when given, receives the number of passes run.
ClockMeasurement MeasureClockByCounter(platform::HostFacts& host, uint32_t* passes = nullptr);

// The microseconds of |ticks| at |frequency| ticks per second (rounded),
// computed as ticks x 100,000 / (frequency / 10); 0 when the frequency is
// below 10.
uint32_t TicksToMicroseconds(uint64_t ticks, uint32_t frequency);

// The megahertz of |cycles| in |microseconds|, rounded to the nearest whole
// number; 0 for no time.
uint32_t RoundedMegahertz(uint64_t cycles, uint64_t microseconds);

// The counter method's final rounding of |cycles| in |microseconds|: the
// tenths go up by one when the hundredths digit is 6 or more, and the whole
// megahertz go up by one when the tenths digit then is 6 or more; 0 for no
// time.
uint32_t CounterRoundedMegahertz(uint64_t cycles, uint64_t microseconds);

}  // namespace veltr
