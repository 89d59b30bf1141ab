// The host facts of a Linux computer.
//
// - Version: platform kPlatformLinux; major, minor and build from the kernel
//   release ("6.1.0-18-amd64" gives 6, 1, 0); the release itself as the
//   service pack text.
// - No registry: every registry read fails.
// - Processor: 64-bit x86 reports kArchitectureAmd64 with the CPUID family as
//   its level; other processors kArchitectureArm64 or kArchitectureUnknown.
// - Memory: MemTotal and MemAvailable of /proc/meminfo (the system's own
//   figures from sysinfo() when that file cannot be read).
// - Drives: the mounted file systems of block devices, lettered in mount
//   order: C: the root file system, then D:, E:, ... (see LetterMounts).
//   Capacity and free space from statvfs (free space: the blocks available to
//   the user).
// - Performance counter: 3,579,545 ticks per second (the counter rate of the
//   PC hardware), derived from the monotonic clock.
// - Thread priority: the thread's nice value (priority = -nice; time-critical
//   asks for nice -20, which needs the privilege to raise priority).
// - Processor instructions: the real ones on x86; see the .cpp for which of
//   the flag-register tests a 64-bit x86 processor can answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_facts.h"

namespace platform {

// The performance counter's rate.
inline constexpr uint64_t kPerformanceCounterFrequency = 3579545;

// One line of the mount table.
struct MountEntry {
  std::string Source;      // e.g. /dev/sda1
  std::string MountPoint;  // with the table's octal escapes undone
  std::string FileSystem;  // e.g. ext4
};

// A mounted file system with its drive letter.
struct LetteredMount {
  char Letter = 0;
  MountEntry Mount;
};

// Parses the mount table format of /proc/self/mounts.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// Letters the mounted file systems: the root file system ("/") is C:; then,
// in table order, every other file system whose source is a block device
// ("/dev/..."), from D: to Z:. |deviceOf| gives the device number of a mount
// point that is a directory (nothing otherwise); a mount point that is not a
// directory, or whose device is already lettered (a bind mount, a second
// mount of the same file system), gets no letter. When a mount point is
// mounted over, the last mount counts.
std::vector<LetteredMount> LetterMounts(
    const std::vector<MountEntry>& mounts,
    const std::function<std::optional<uint64_t>(const std::string&)>& deviceOf);

// Major, minor and patch numbers of a kernel release text; missing numbers
// are 0. Returns false when the text does not start with a number.
[[nodiscard]] bool ParseKernelRelease(std::string_view release, uint32_t& major, uint32_t& minor,
                                      uint32_t& patch);

// MemTotal and MemAvailable (bytes) of a /proc/meminfo text. Returns false
// when MemTotal is missing; a missing MemAvailable falls back to MemFree.
[[nodiscard]] bool ParseMemInfo(std::string_view text, uint64_t& total, uint64_t& available);

class LinuxHostFacts final : public HostFacts {
 public:
  bool GetVersion(OsVersionInfo& info) override;
  bool ReadRegistryText(std::string_view key, std::string_view value, std::string& text) override;
  bool ReadRegistryNumber(std::string_view key, std::string_view value, uint32_t& number) override;
  SystemInfo GetSystemInfo() override;
  void GlobalMemoryStatus(uint64_t& totalPhysical, uint64_t& availablePhysical) override;

  uint32_t GetDriveType(std::string_view rootPath) override;
  // The mount point of the file system lettered |rootPath|.
  std::string DriveName(std::string_view rootPath) override;
  bool GetVolumeInformation(std::string_view rootPath, VolumeInformation& info) override;
  bool GetDiskFreeSpace(std::string_view rootPath, DiskFreeSpace& space) override;
  ExtendedFreeSpace GetDiskFreeSpaceEx(std::string_view rootPath, uint64_t& totalBytes,
                                       uint64_t& freeBytes) override;

  bool QueryPerformanceFrequency(uint64_t& frequency) override;
  uint64_t QueryPerformanceCounter() override;
  bool GetThreadPriority(int& priority) override;
  void SetThreadPriority(int priority) override;

  bool CanToggleIdFlag() override;
  CpuidRegisters Cpuid(uint32_t leaf) override;
  bool DivideSetsZeroFlag() override;
  bool FlagsHighBitsStaySet() override;
  bool FlagsHighBitsStayClear() override;
  bool CanToggleAlignmentCheck() override;
  uint64_t ReadTimeStampCounter() override;
  void RunTimingLoop() override;

  // The lettered file systems now (the mount table is read at every call).
  std::vector<LetteredMount> Drives() const;

 private:
  // The mounted file system of the drive whose root path is |rootPath|.
  std::optional<LetteredMount> DriveAt(std::string_view rootPath) const;
};

}  // namespace platform
