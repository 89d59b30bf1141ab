// Facts about the computer the program runs on, in the shape of the system
// queries the host probe was written for: the version query with its platform
// id, the machine registry, the processor architecture and level, the memory
// status, the drive letters with their volume and free-space queries, the
// high-resolution performance counter with the thread priority, and the
// processor's own instructions (flag-register tests, CPUID, the time-stamp
// counter and the timing loop).
//
// The running host answers through LinuxHostFacts (linux_host_facts.h); tests
// answer with FakeHostFacts (fake_host_facts.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Platform ids of the version query.
inline constexpr uint32_t kPlatformWin32s = 0;
inline constexpr uint32_t kPlatformWindows = 1;  // Windows 95 and 98
inline constexpr uint32_t kPlatformWindowsNt = 2;
inline constexpr uint32_t kPlatformLinux = 100;  // a Linux kernel

// What the version query answers.
struct OsVersionInfo {
  uint32_t MajorVersion = 0;
  uint32_t MinorVersion = 0;
  uint32_t BuildNumber = 0;  // the low 16 bits are the build on Windows 95/98
  uint32_t PlatformId = 0;
  // Windows NT: the service pack text. Linux: the kernel release.
  std::string CsdVersion;
};

// Processor architectures of the system information.
inline constexpr uint16_t kArchitectureIntel = 0;
inline constexpr uint16_t kArchitectureMips = 1;
inline constexpr uint16_t kArchitectureAlpha = 2;
inline constexpr uint16_t kArchitecturePowerPc = 3;
inline constexpr uint16_t kArchitectureAmd64 = 9;  // 64-bit x86
inline constexpr uint16_t kArchitectureArm64 = 12;
inline constexpr uint16_t kArchitectureUnknown = 0xFFFF;

struct SystemInfo {
  uint16_t ProcessorArchitecture = kArchitectureUnknown;
  uint16_t ProcessorLevel = 0;
};

// Drive types of the drive-type query.
inline constexpr uint32_t kDriveUnknown = 0;
inline constexpr uint32_t kDriveNoRootDir = 1;
inline constexpr uint32_t kDriveRemovable = 2;
inline constexpr uint32_t kDriveFixed = 3;
inline constexpr uint32_t kDriveRemote = 4;
inline constexpr uint32_t kDriveCdrom = 5;
inline constexpr uint32_t kDriveRamDisk = 6;

// The label and file-system buffers of the volume query hold this many bytes
// with the terminating zero.
inline constexpr size_t kVolumeTextCapacity = 261;

struct VolumeInformation {
  std::string Label;
  uint32_t SerialNumber = 0;
  std::string FileSystem;
};

// The classic free-space query: the disk in clusters.
struct DiskFreeSpace {
  uint64_t SectorsPerCluster = 0;
  uint64_t BytesPerSector = 0;
  uint64_t FreeClusters = 0;
  uint64_t TotalClusters = 0;
};

// Outcome of the extended free-space query, which is looked up at run time.
enum class ExtendedFreeSpace {
  kUnavailable,  // the system library or its entry point is missing
  kFailed,       // the call itself failed
  kDone,
};

// Thread priorities.
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityTimeCritical = 15;

// The four registers CPUID answers in.
struct CpuidRegisters {
  uint32_t Eax = 0;
  uint32_t Ebx = 0;
  uint32_t Ecx = 0;
  uint32_t Edx = 0;
};

// Iterations of the timing loop and the value it scans.
inline constexpr uint32_t kTimingLoopIterations = 4000;

class HostFacts {
 public:
  virtual ~HostFacts() = default;

  // ---- Operating system ----

  // The version query. Returns false when the system does not answer.
  [[nodiscard]] virtual bool GetVersion(OsVersionInfo& info) = 0;
  // Reads the text value |value| of the machine registry key |key| (at most
  // 260 characters). Returns false when the key or the value cannot be read.
  [[nodiscard]] virtual bool ReadRegistryText(std::string_view key, std::string_view value,
                                              std::string& text) = 0;
  // Reads the 32-bit value |value| of the machine registry key |key|.
  [[nodiscard]] virtual bool ReadRegistryNumber(std::string_view key, std::string_view value,
                                                uint32_t& number) = 0;
  // The processor architecture and level.
  virtual SystemInfo GetSystemInfo() = 0;
  // Total and available physical memory in bytes (0 when unknown).
  virtual void GlobalMemoryStatus(uint64_t& totalPhysical, uint64_t& availablePhysical) = 0;

  // ---- Drives, by root path ("C:\") ----

  // The drive type (kDrive...) of the drive at |rootPath|.
  virtual uint32_t GetDriveType(std::string_view rootPath) = 0;
  // The name the system's users know the drive at |rootPath| by, where that
  // is not its letter (a mount point such as "/home"); empty: the letter.
  virtual std::string DriveName(std::string_view /*rootPath*/) { return {}; }
  // The volume's label, serial number and file-system name.
  [[nodiscard]] virtual bool GetVolumeInformation(std::string_view rootPath,
                                                  VolumeInformation& info) = 0;
  // The classic free-space query.
  [[nodiscard]] virtual bool GetDiskFreeSpace(std::string_view rootPath, DiskFreeSpace& space) = 0;
  // The extended free-space query: total bytes and free bytes, 64 bits each.
  [[nodiscard]] virtual ExtendedFreeSpace GetDiskFreeSpaceEx(std::string_view rootPath,
                                                             uint64_t& totalBytes,
                                                             uint64_t& freeBytes) = 0;

  // ---- Timing ----

  // Ticks per second of the performance counter; false when there is none.
  [[nodiscard]] virtual bool QueryPerformanceFrequency(uint64_t& frequency) = 0;
  // The performance counter now.
  virtual uint64_t QueryPerformanceCounter() = 0;
  // The calling thread's priority; false when it cannot be read.
  [[nodiscard]] virtual bool GetThreadPriority(int& priority) = 0;
  // Sets the calling thread's priority; a refusal is silent.
  virtual void SetThreadPriority(int priority) = 0;

  // ---- Processor instructions ----

  // Whether the ID bit (21) of the flags register can be toggled, which
  // tells that the processor has CPUID.
  virtual bool CanToggleIdFlag() = 0;
  // CPUID of |leaf| (sub-leaf 0).
  virtual CpuidRegisters Cpuid(uint32_t leaf) = 0;
  // Whether the zero flag is set after the 16-bit unsigned divide of 0x5555
  // by 2.
  virtual bool DivideSetsZeroFlag() = 0;
  // Whether bits 12 to 15 of the flags register read back set after being
  // cleared.
  virtual bool FlagsHighBitsStaySet() = 0;
  // Whether bits 12 to 15 of the flags register read back clear after being
  // set.
  virtual bool FlagsHighBitsStayClear() = 0;
  // Whether the alignment-check bit (18) of the flags register can be
  // toggled.
  virtual bool CanToggleAlignmentCheck() = 0;
  // The time-stamp counter.
  virtual uint64_t ReadTimeStampCounter() = 0;
  // Runs the timing loop: kTimingLoopIterations times a bit-scan-forward of
  // 0x80000000, a 16-bit decrement of the counter and a branch back.
  virtual void RunTimingLoop() = 0;
};

// The running host's facts (a LinuxHostFacts shared by the whole program).
HostFacts& RunningHost();

}  // namespace platform
