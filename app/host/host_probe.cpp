/*
 * Answers questions about the computer (system, processor, clock, memory, drives) from the raw
 * facts that HostFacts supplies. Most queries collect their answer in locals and write the
 * caller's variables only on success. The processor clock comes from the registry on Windows NT
 * and is measured elsewhere: family and feature detection choose between timing a loop of known
 * cost and comparing the time-stamp counter with the performance counter. An empty measurement
 * means that no speed could be found, and QueryProcessorClock turns it into false.
 */
#include "app/host/host_probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace veltr {
namespace {

using platform::HostFacts;
using platform::OsVersionInfo;

constexpr char kProductOptionsKey[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr char kProductTypeValue[] = "ProductType";
constexpr char kWorkstationWord[] = "WinNT";
constexpr char kServerWords[][9] = {"LanmanNT", "ServerNT"};
constexpr char kProcessorKeyFormat[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%d";
constexpr char kProcessorSpeedValue[] = "~MHz";
constexpr size_t kRegistryTextCapacity = 261;
constexpr char kIntelVendor[] = "GenuineIntel";
constexpr size_t kVendorLength = 12;

constexpr uint32_t kWindows95Major = 4;
constexpr uint32_t kWindows95Minor = 0;
constexpr uint32_t kWindows98Minor = 10;
constexpr uint32_t kExtendedQueryMinBuild = 1000;
// On Windows 95 and 98 the high word of the build number repeats the version: 0x04000457 is build
// 0x457 = 1111. Unmasked, every such build would exceed kExtendedQueryMinBuild.
constexpr uint32_t kBuildMask = 0xFFFF;

// Starting distance of the nearest-speed search; a standard speed this far away or farther is not
// accepted.
constexpr uint32_t kNoSpeedDistance = 65535;
constexpr uint32_t kMemoryShift = 20;

constexpr uint32_t kFamilyShift = 8;
constexpr uint32_t kFamilyBits = 0xF;
constexpr uint16_t kFamily8086 = 0;
constexpr uint16_t kFamily286 = 2;
constexpr uint16_t kFamily386 = 3;
constexpr uint16_t kFamily486 = 4;
constexpr uint16_t kFirstLoopFamily = 3;

constexpr uint32_t kLoopRuns = 10;
constexpr uint32_t kSettleTicks = 50;
constexpr uint32_t kPassTicks = 1000;
constexpr uint32_t kAgreeingPasses = 3;
constexpr uint32_t kMostPasses = 20;
constexpr uint32_t kAgreement = 3;  // each of three speeds x 3 within 3 of their sum
// Ticks x 100000 / (frequency / 10) equals ticks x 1000000 / frequency, as the two tens cancel.
constexpr uint64_t kMicrosecondScale = 100000;
constexpr uint64_t kFrequencyDivisor = 10;
constexpr uint64_t kRoundUpDigit = 6;
constexpr uint64_t kDecimal = 10;

constexpr uint32_t kExtendedLeafBase = 0x80000000;
constexpr uint32_t kBrandLeafFirst = 0x80000002;
constexpr uint32_t kBrandLeafLast = 0x80000004;

// Processor codes of the PowerPC levels.
struct PowerPcLevel {
  uint16_t level;
  int32_t code;
};
constexpr PowerPcLevel kPowerPcLevels[] = {
    {1, kProcessorPpc601},     {3, kProcessorPpc603},     {4, kProcessorPpc604},
    {6, kProcessorPpc603Plus}, {9, kProcessorPpc604Plus}, {20, kProcessorPpc620},
};
constexpr uint16_t kIntelFirstLevel = 3;
constexpr uint16_t kIntelLastLevel = 6;
// Level 5 gives 5 x 100 + 86 = 586.
constexpr int32_t kIntelCodePerLevel = 100;
constexpr int32_t kIntelCodeBase = 86;

// CPUID leaf 0 spells the vendor in the order Ebx, Edx, Ecx ("Genu", "ineI", "ntel"), not in the
// order of the register names.
bool VendorIsIntel(const platform::CpuidRegisters& leaf0) {
  char vendor[kVendorLength];
  std::memcpy(vendor, &leaf0.Ebx, 4);
  std::memcpy(vendor + 4, &leaf0.Edx, 4);
  std::memcpy(vendor + 8, &leaf0.Ecx, 4);
  return std::memcmp(vendor, kIntelVendor, kVendorLength) == 0;
}

// The rounded quotient: one more when the remainder is more than half the
// divisor.
uint64_t RoundedQuotient(uint64_t dividend, uint64_t divisor) {
  // An exact half is not rounded up: 7 / 2 has remainder 1, and 2 x 1 is not more than 2, so the
  // result is 3.
  const uint64_t quotient = dividend / divisor;
  return 2 * (dividend % divisor) > divisor ? quotient + 1 : quotient;
}

// The performance counter's frequency as the methods use it (its low 32
// bits); 0 when there is none or it is too slow for the formulas.
uint32_t UsableFrequency(HostFacts& host) {
  uint64_t frequency = 0;
  if (!host.QueryPerformanceFrequency(frequency)) return 0;
  const auto low = static_cast<uint32_t>(frequency);
  // Every formula divides by a tenth of the frequency, which is 0 below 10 ticks a second.
  return low / kFrequencyDivisor == 0 ? 0 : low;
}

bool ValidDriveIndex(int index) {
  return index >= kFirstDriveIndex && index <= kLastDriveIndex;
}

// The measurement a 64-bit x86 processor gets: the counter method. Every
// such processor has the time-stamp counter, and it counts the same way
// whoever made the processor.
ClockMeasurement MeasureX86_64Clock(HostFacts& host) {
  // No vendor flag is passed, so another maker's processor is measured too, unlike in
  // MeasureProcessorClock.
  if ((DetectProcessorFeatures(host) & kFeatureTimeStampCounter) == 0) return {};
  return MeasureClockByCounter(host);
}

}  // namespace

bool DescribeOperatingSystem(HostFacts& host, std::string_view notApplicable, OsDescription& out) {
  OsVersionInfo version;
  if (!host.GetVersion(version)) return false;
  OsDescription description;
  description.Major = version.MajorVersion;
  description.Minor = version.MinorVersion;
  switch (version.PlatformId) {
    case platform::kPlatformWin32s:
      description.Kind = OsKind::kWindows31;
      description.ServicePack = notApplicable;
      break;
    case platform::kPlatformWindows:
      if (version.MajorVersion == kWindows95Major && version.MinorVersion == kWindows95Minor) {
        description.Kind = OsKind::kWindows95;
      } else if (version.MajorVersion == kWindows95Major &&
                 version.MinorVersion == kWindows98Minor) {
        description.Kind = OsKind::kWindows98;
      }
      // A 4.x version other than 4.0 and 4.10 matches neither branch and keeps the default kind
      // and service pack; the call still succeeds.
      if (description.Kind != OsKind::kNone) description.ServicePack = notApplicable;
      break;
    case platform::kPlatformWindowsNt: {
      int32_t server = 0;
      // An unknown product type does not fail the description: the kind keeps its default, and
      // version and service pack are still filled in.
      if (QueryNtProductType(host, server)) {
        description.Kind = server != 0 ? OsKind::kWindowsNtServer : OsKind::kWindowsNtWorkstation;
      }
      description.ServicePack = version.CsdVersion;
      break;
    }
    case platform::kPlatformLinux:
      description.Kind = OsKind::kLinux;
      description.ServicePack = version.CsdVersion;
      break;
    default:
      break;
  }
  out = description;
  return true;
}

// False means undecided: the version or the registry value could not be read, or the word is none
// of the known ones. The output is then untouched. Systems other than Windows NT count as not a
// server, without a look at the registry.
bool QueryNtProductType(HostFacts& host, int32_t& server) {
  OsVersionInfo version;
  if (!host.GetVersion(version)) return false;
  if (version.PlatformId != platform::kPlatformWindowsNt) {
    server = 0;
    return true;
  }
  std::string type;
  if (!host.ReadRegistryText(kProductOptionsKey, kProductTypeValue, type)) return false;
  type.resize(std::min(type.size(), kRegistryTextCapacity - 1));
  if (type == kWorkstationWord) {
    server = 0;
    return true;
  }
  for (const char* word : kServerWords) {
    if (type == word) {
      server = 1;
      return true;
    }
  }
  return false;
}

// Returns false only when the version query fails. An architecture or level that no case covers
// still returns true, with kNoProcessorCode.
bool QueryProcessorType(HostFacts& host, int32_t& code) {
  OsVersionInfo version;
  if (!host.GetVersion(version)) return false;
  const platform::SystemInfo system = host.GetSystemInfo();
  int32_t result = kNoProcessorCode;
  switch (system.ProcessorArchitecture) {
    case platform::kArchitectureIntel:
      if (system.ProcessorLevel >= kIntelFirstLevel && system.ProcessorLevel <= kIntelLastLevel)
        result = system.ProcessorLevel * kIntelCodePerLevel + kIntelCodeBase;
      break;
    case platform::kArchitectureMips:
      result = kProcessorMipsR4000;
      break;
    case platform::kArchitectureAlpha:
      result = system.ProcessorLevel;
      break;
    case platform::kArchitecturePowerPc:
      for (const PowerPcLevel& entry : kPowerPcLevels) {
        if (entry.level == system.ProcessorLevel) result = entry.code;
      }
      break;
    case platform::kArchitectureAmd64:
      result = kProcessorX86_64;
      break;
    default:
      break;
  }
  code = result;
  return true;
}

bool QueryProcessorClock(HostFacts& host, uint32_t index, uint32_t& mhz) {
  OsVersionInfo version;
  if (!host.GetVersion(version)) return false;
  if (version.PlatformId == platform::kPlatformWindowsNt) {
    // The 16 spare bytes take the longest int, 11 characters with its sign, in place of "%d".
    char key[sizeof(kProcessorKeyFormat) + 16];
    std::snprintf(key, sizeof(key), kProcessorKeyFormat, static_cast<int>(index));
    uint32_t raw = 0;
    if (!host.ReadRegistryNumber(key, kProcessorSpeedValue, raw)) return false;
    mhz = raw;
    return true;
  }
  // The measuring functions take no processor index, so outside Windows NT only processor 0 gets
  // an answer.
  if (index > 0) return false;
  const ClockMeasurement measurement =
      host.GetSystemInfo().ProcessorArchitecture == platform::kArchitectureAmd64
          ? MeasureX86_64Clock(host)
          : MeasureProcessorClock(host);
  if (measurement.IsEmpty()) return false;
  mhz = measurement.RoundedMhz;
  return true;
}

bool QueryProcessorSpeed(HostFacts& host, uint32_t index, uint32_t& mhz) {
  uint32_t raw = 0;
  return QueryProcessorClock(host, index, raw) && SnapToStandardSpeed(raw, mhz);
}

bool SnapToStandardSpeed(uint32_t rawMhz, uint32_t& mhz) {
  uint32_t bestDistance = kNoSpeedDistance;
  bool found = false;
  for (uint32_t speed : kStandardSpeeds) {
    const uint32_t distance = rawMhz > speed ? rawMhz - speed : speed - rawMhz;
    // The strict comparison keeps the earlier table entry when two speeds are equally near. When
    // none qualifies, mhz is left as it was.
    if (distance < bestDistance) {
      bestDistance = distance;
      mhz = speed;
      found = true;
    }
  }
  return found;
}

void QueryMemorySize(HostFacts& host, uint32_t& totalMb, uint32_t& availableMb) {
  uint64_t total = 0, available = 0;
  host.GlobalMemoryStatus(total, available);
  // The shift drops any part of a megabyte and the 1 is added in every case: 133,677,056 bytes
  // give 127 + 1 = 128, and 0 bytes give 1.
  totalMb = static_cast<uint32_t>(total >> kMemoryShift) + 1;
  availableMb = static_cast<uint32_t>(available >> kMemoryShift) + 1;
}

// Does not check the index, which its callers do first: 2 gives "C:\", while 26 would give "[:\".
std::string DriveRootPath(int index) {
  return {static_cast<char>('A' + index), ':', '\\'};
}

bool QueryDriveKind(HostFacts& host, int index, uint32_t& driveType, std::string& fileSystem) {
  if (!ValidDriveIndex(index)) return false;
  const std::string root = DriveRootPath(index);
  const uint32_t type = host.GetDriveType(root);
  if (type == platform::kDriveUnknown || type == platform::kDriveNoRootDir) return false;
  platform::VolumeInformation volume;
  if (!host.GetVolumeInformation(root, volume)) return false;
  driveType = type;
  fileSystem = volume.FileSystem;
  return true;
}

bool QueryDriveSpace(HostFacts& host, int index, DriveSpace& out) {
  if (!ValidDriveIndex(index)) return false;
  const std::string root = DriveRootPath(index);
  platform::VolumeInformation volume;
  if (!host.GetVolumeInformation(root, volume)) return false;
  DriveSpace result;
  result.Label = volume.Label;
  result.SerialNumber = volume.SerialNumber;

  OsVersionInfo version;
  // Also false on Windows 95 or 98 up to build 1000: such a system goes straight to the cluster
  // count.
  const bool windows9x = host.GetVersion(version) &&
                         version.PlatformId == platform::kPlatformWindows &&
                         (version.BuildNumber & kBuildMask) > kExtendedQueryMinBuild;
  bool done = false;
  if (windows9x) {
    switch (host.GetDiskFreeSpaceEx(root, result.Capacity, result.FreeSpace)) {
      case platform::ExtendedFreeSpace::kDone:
        done = true;
        break;
      case platform::ExtendedFreeSpace::kFailed:
        return false;
      // Only a missing extended query falls back to the cluster count; one that ran and failed
      // ends the call above.
      case platform::ExtendedFreeSpace::kUnavailable:
        break;
    }
  }
  if (!done) {
    platform::DiskFreeSpace space;
    if (!host.GetDiskFreeSpace(root, space)) return false;
    const uint64_t cluster = space.SectorsPerCluster * space.BytesPerSector;
    // The 64-bit cluster size carries the product past 4 GB: 8 sectors of 512 bytes and 2,000,000
    // clusters give 8,192,000,000 bytes.
    result.Capacity = cluster * space.TotalClusters;
    result.FreeSpace = cluster * space.FreeClusters;
  }
  out = result;
  return true;
}

// Packs two answers into one number: the family and, as the kForeignVendor bit, whether the maker
// is not Intel. With CPUID both are read directly. Without it the vendor is judged by what a
// division does to the zero flag, and the family by which flag bits can be changed, from the
// oldest processor up; one that passes every test keeps the initial 486.
uint16_t DetectProcessorFamily(HostFacts& host) {
  bool foreign = false;
  uint16_t family = kFamily486;
  if (host.CanToggleIdFlag()) {
    foreign = !VendorIsIntel(host.Cpuid(0));
    // The family is bits 8 to 11: Eax 0x673 gives 6. The extended family bits are not added, so 15
    // is the highest result.
    family = static_cast<uint16_t>((host.Cpuid(1).Eax >> kFamilyShift) & kFamilyBits);
  } else {
    foreign = host.DivideSetsZeroFlag();
    if (host.FlagsHighBitsStaySet()) {
      family = kFamily8086;
    } else if (host.FlagsHighBitsStayClear()) {
      family = kFamily286;
    } else if (!host.CanToggleAlignmentCheck()) {
      family = kFamily386;
    }
  }
  return static_cast<uint16_t>(family | (foreign ? kForeignVendor : 0));
}

uint32_t DetectProcessorFeatures(HostFacts& host, bool* foreignVendor) {
  if (!host.CanToggleIdFlag()) return 0;
  const bool foreign = !VendorIsIntel(host.Cpuid(0));
  // Only ever set, never cleared, so a caller's earlier true survives. Without CPUID it is not
  // touched at all.
  if (foreignVendor != nullptr && foreign) *foreignVendor = true;
  return host.Cpuid(1).Edx;
}

std::string QueryProcessorBrand(HostFacts& host) {
  // Leaf 0x80000000 returns the highest extended leaf in Eax; the brand needs all three leaves up
  // to 0x80000004, 16 bytes each.
  if (!host.CanToggleIdFlag() || host.Cpuid(kExtendedLeafBase).Eax < kBrandLeafLast) return {};
  std::string raw;
  for (uint32_t leaf = kBrandLeafFirst; leaf <= kBrandLeafLast; ++leaf) {
    const platform::CpuidRegisters r = host.Cpuid(leaf);
    for (uint32_t word : {r.Eax, r.Ebx, r.Ecx, r.Edx}) {
      char bytes[4];
      std::memcpy(bytes, &word, sizeof(bytes));
      raw.append(bytes, sizeof(bytes));
    }
  }
  // Cuts the 48 bytes at the first NUL; if they hold none, the string's own terminator ends the
  // count.
  raw.resize(std::strlen(raw.c_str()));
  std::string brand;
  for (char c : raw) {
    const bool blank = c == ' ' || c == '\t';
    // Drops leading blanks and all but the first of a run. Tabs are stored as spaces, so comparing
    // with ' ' is enough, and at most one blank is left to trim at the end.
    if (blank && (brand.empty() || brand.back() == ' ')) continue;
    brand.push_back(blank ? ' ' : c);
  }
  while (!brand.empty() && brand.back() == ' ')
    brand.pop_back();
  return brand;
}

ClockMeasurement MeasureProcessorClock(HostFacts& host) {
  const uint16_t family = DetectProcessorFamily(host);
  // Seeded from the family detection because DetectProcessorFeatures cannot judge a processor
  // without CPUID.
  bool foreign = (family & kForeignVendor) != 0;
  const uint32_t features = DetectProcessorFeatures(host, &foreign);
  if (foreign) return {};
  if ((features & kFeatureTimeStampCounter) != 0) return MeasureClockByCounter(host);
  const uint16_t number = family & kFamilyMask;
  // Families beyond the loop cost table (only a processor with a
  // time-stamp counter can be one) have no known loop cost: no measurement.
  if (number < kFirstLoopFamily || number >= std::size(kLoopCostByFamily)) return {};
  return MeasureClockByLoop(host, kLoopCostByFamily[number] * platform::kTimingLoopIterations);
}

// At 10,000,000 ticks a second the divisor is 1,000,000, so 1000 ticks give 1000 x 100000 /
// 1,000,000 = 100 microseconds.
uint32_t TicksToMicroseconds(uint64_t ticks, uint32_t frequency) {
  const uint64_t divisor = frequency / kFrequencyDivisor;
  if (divisor == 0) return 0;
  return static_cast<uint32_t>(RoundedQuotient(ticks * kMicrosecondScale, divisor));
}

uint32_t RoundedMegahertz(uint64_t cycles, uint64_t microseconds) {
  if (microseconds == 0) return 0;
  return static_cast<uint32_t>(RoundedQuotient(cycles, microseconds));
}

ClockMeasurement MeasureClockByLoop(HostFacts& host, uint32_t loopCycles) {
  const uint32_t frequency = UsableFrequency(host);
  if (frequency == 0) return {};
  uint32_t smallest = UINT32_MAX;
  for (uint32_t run = 0; run < kLoopRuns; ++run) {
    const auto start = static_cast<uint32_t>(host.QueryPerformanceCounter());
    host.RunTimingLoop();
    const auto end = static_cast<uint32_t>(host.QueryPerformanceCounter());
    // Interruptions can only lengthen a run, so the shortest of the ten is nearest to the loop's
    // real time. The 32-bit difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
    // is 0x20 ticks.
    smallest = std::min(smallest, end - start);
  }
  const uint32_t microseconds = TicksToMicroseconds(smallest, frequency);
  // A loop that took no measurable time gives no measurement.
  if (microseconds == 0) return {};
  // The last two values are the truncated and the rounded quotient: 100,000 cycles in 600
  // microseconds give 166 and 167.
  return {loopCycles, microseconds, loopCycles / microseconds,
          RoundedMegahertz(loopCycles, microseconds)};
}

// Repeats short timed passes until three in a row agree or kMostPasses is reached. The result
// comes from the totals of all passes, the early ones included; the speeds of single passes only
// decide when to stop. With no usable frequency it returns at once and leaves |passes| unwritten.
ClockMeasurement MeasureClockByCounter(HostFacts& host, uint32_t* passes) {
  const uint32_t frequency = UsableFrequency(host);
  if (frequency == 0) return {};
  const uint64_t divisor = frequency / kFrequencyDivisor;
  uint32_t pass = 0;
  uint64_t totalCycles = 0;
  uint64_t totalMicroseconds = 0;
  uint32_t beforeLast = 0, last = 0, current = 0;
  for (;;) {
    ++pass;
    beforeLast = last;
    last = current;
    auto c0 = static_cast<uint32_t>(host.QueryPerformanceCounter());
    uint32_t c1 = c0;
    int priority = platform::kThreadPriorityNormal;
    // Raised so that other threads are less likely to run inside a pass. Without the old priority
    // there would be nothing to restore, so it is then left alone.
    const bool priorityRead = host.GetThreadPriority(priority);
    if (priorityRead) host.SetThreadPriority(platform::kThreadPriorityTimeCritical);
    uint32_t s0 = 0, s1 = 0;
    do {
      c1 = static_cast<uint32_t>(host.QueryPerformanceCounter());
      // Read right after the performance counter, so that the last c1 and s0 mark the same moment,
      // which becomes the start of the timed window.
      s0 = static_cast<uint32_t>(host.ReadTimeStampCounter());
    } while (c1 - c0 < kSettleTicks);
    c0 = c1;
    // c1 equals c0 on entry, so the loop runs at least once and s1 is always read. The window is
    // short enough for 32-bit differences: 1000 ticks at 10 MHz are 100 microseconds, or 300,000
    // cycles at 3 GHz.
    while (c1 - c0 < kPassTicks) {
      c1 = static_cast<uint32_t>(host.QueryPerformanceCounter());
      s1 = static_cast<uint32_t>(host.ReadTimeStampCounter());
    }
    if (priorityRead) host.SetThreadPriority(priority);

    const uint32_t ticks = c1 - c0;
    const uint32_t cycles = s1 - s0;
    totalMicroseconds += uint64_t{ticks} * kMicrosecondScale / divisor;
    totalCycles += cycles;
    current = RoundedMegahertz(cycles, TicksToMicroseconds(ticks, frequency));

    // Before the third pass some of the three speeds are still the initial 0.
    if (pass >= kAgreeingPasses) {
      const uint64_t sum = uint64_t{beforeLast} + last + current;
      const auto agrees = [sum](uint32_t speed) {
        const uint64_t tripled = uint64_t{speed} * kAgreeingPasses;
        // Comparing tripled speeds with the sum avoids dividing for the mean. 499, 500, 501 sum to
        // 1500 and are off by 3, 0, 3: agreed. 498, 500, 501 sum to 1499, and 1494 is off by 5:
        // another pass.
        return (tripled > sum ? tripled - sum : sum - tripled) <= kAgreement;
      };
      if (agrees(beforeLast) && agrees(last) && agrees(current)) break;
    }
    // Speeds that never settle end here, and the totals are used all the same.
    if (pass >= kMostPasses) break;
  }
  if (passes != nullptr) *passes = pass;
  // No time measured: no measurement (the quotients below would divide by 0).
  if (totalMicroseconds == 0) return {};
  // The quotients are taken from the 64-bit totals; only the stored values are cut to 32 bits.
  return {static_cast<uint32_t>(totalCycles), static_cast<uint32_t>(totalMicroseconds),
          static_cast<uint32_t>(totalCycles / totalMicroseconds),
          CounterRoundedMegahertz(totalCycles, totalMicroseconds)};
}

uint32_t CounterRoundedMegahertz(uint64_t cycles, uint64_t microseconds) {
  if (microseconds == 0) return 0;
  const uint64_t whole = cycles / microseconds;
  uint64_t tenths = cycles * kDecimal / microseconds;
  const uint64_t hundredths = cycles * kDecimal * kDecimal / microseconds;
  if (hundredths % kDecimal >= kRoundUpDigit) ++tenths;
  return static_cast<uint32_t>(tenths % kDecimal >= kRoundUpDigit ? whole + 1 : whole);
}

}  // namespace veltr
