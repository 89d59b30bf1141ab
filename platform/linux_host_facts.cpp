#include "platform/linux_host_facts.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/trim.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define VELTR_HOST_X86 1
#endif

namespace platform {
namespace {

// The mounts as this process sees them, in its own mount namespace.
constexpr char kMountTablePath[] = "/proc/self/mounts";
constexpr char kMemInfoPath[] = "/proc/meminfo";
constexpr char kBlockClassPath[] = "/sys/class/block/";
constexpr char kLabelFolder[] = "/dev/disk/by-label/";
constexpr char kDevicePrefix[] = "/dev/";
constexpr char kLoopDevicePrefix[] = "/dev/loop";
constexpr char kRootMountPoint[] = "/";
constexpr char kFirstLetter = 'C';
constexpr char kFirstOtherLetter = 'D';
constexpr char kLastLetter = 'Z';
constexpr uint64_t kKibibyte = 1024;
constexpr uint64_t kNanosecondsPerSecond = 1'000'000'000;
// Nice values run against priorities: the lowest number gets the most processor time.
constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;
constexpr uint32_t kFamilyShift = 8;
constexpr uint32_t kFamilyMask = 0xF;
constexpr uint32_t kExtendedFamilyShift = 20;
constexpr uint32_t kExtendedFamilyMask = 0xFF;
constexpr uint32_t kExtendedFamilyMarker = 0xF;
constexpr int kOctalEscapeDigits = 3;
constexpr int kOctalBase = 8;
constexpr int kHexBase = 16;

// File systems of optical discs, reported as CD-ROM drives.
constexpr std::string_view kOpticalFileSystems[] = {"iso9660", "udf"};

// A file that cannot be opened reads as empty, which the parsers take as a table with no entries.
// The content is streamed to its end because procfs files report a size of zero.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Undoes the octal escapes (\040 for a blank) of the mount table.
std::string UnescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // An escape needs three characters after the backslash; a shorter tail is copied as it stands.
    if (field[i] == '\\' && i + kOctalEscapeDigits < field.size()) {
      int value = 0;
      bool octal = true;
      for (int d = 1; d <= kOctalEscapeDigits; ++d) {
        const char c = field[i + static_cast<size_t>(d)];
        if (c < '0' || c > '7') octal = false;
        // For \040 the value goes 0, 4, 32, which is a blank. A character that is no octal digit
        // spoils the value, but then octal is false and the value is dropped.
        value = value * kOctalBase + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(value));
        i += kOctalEscapeDigits;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Undoes the \xNN escapes of udev's link names (a label "MY DISK" is the
// link "MY\x20DISK").
std::string UnescapeUdevName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      int value = 0;
      const auto [end, error] =
          std::from_chars(name.data() + i + 2, name.data() + i + 4, value, kHexBase);
      // Both digits must be used up: for \x2G the parse stops after the 2, and the text is kept
      // unchanged.
      if (error == std::errc() && end == name.data() + i + 4) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(name[i]);
  }
  return out;
}

// Follows every symbolic link to the final absolute path. The result is empty when the path does
// not exist, which the callers treat as an unknown device.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return {};
  return resolved;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the block device behind |source| is removable: its own removable
// attribute, or that of the disk a partition belongs to.
bool IsRemovableDevice(const std::string& source) {
  const std::string device = RealPath(source);
  if (device.empty()) return false;
  const std::string entry = RealPath(kBlockClassPath + BaseName(device));
  if (entry.empty()) return false;
  std::string flag(TrimWhiteSpace(ReadWholeFile(entry + "/removable")));
  if (flag.empty()) flag = TrimWhiteSpace(ReadWholeFile(entry + "/../removable"));
  return flag == "1";
}

// The label of the file system on |source|, from udev's label links.
std::string VolumeLabelOf(const std::string& source) {
  const std::string device = RealPath(source);
  if (device.empty()) return {};
  DIR* folder = opendir(kLabelFolder);
  if (folder == nullptr) return {};
  std::string label;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Both sides are resolved paths, so the match does not depend on which link name the mount
    // table used for the device.
    if (RealPath(kLabelFolder + name) == device) {
      label = UnescapeUdevName(name);
      // Leaves the loop instead of returning, so that the folder is still closed below.
      break;
    }
  }
  closedir(folder);
  // Keeps at most 260 bytes, leaving room for the terminating zero in a buffer of
  // kVolumeTextCapacity.
  return label.substr(0, kVolumeTextCapacity - 1);
}

// Gives no device for a missing path or for a mount point that is a file, as containers have for
// single bound files. LetterMounts then passes that mount over, unless it is the root.
std::optional<uint64_t> DirectoryDevice(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_dev);
}

bool StatFileSystem(const std::string& mountPoint, struct statvfs& info) {
  return statvfs(mountPoint.c_str(), &info) == 0;
}

// Linux keeps the nice value per thread, so the priority calls name the thread and not the
// process.
long ThreadId() {
  return syscall(SYS_gettid);
}

}  // namespace

// Takes the first three fields of each line (source, mount point, file-system type) and ignores
// the rest. Lines with fewer fields are skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> mounts;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a line break is still parsed; the text then becomes empty and ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::string_view fields[3];
    std::string_view rest = line;
    size_t count = 0;
    while (count < 3) {
      const size_t start = rest.find_first_not_of(' ');
      if (start == std::string_view::npos) break;
      rest = rest.substr(start);
      const size_t stop = rest.find(' ');
      fields[count++] = rest.substr(0, stop);
      rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
    }
    if (count < 3) continue;
    // Unescaping has to follow the split: a decoded blank would otherwise cut a mount point such
    // as "/my disk" in two.
    mounts.push_back({UnescapeMountField(fields[0]), UnescapeMountField(fields[1]),
                      UnescapeMountField(fields[2])});
  }
  return mounts;
}

// The root gets C wherever it stands in the table, and the others follow from D in table order.
// With "/" on /dev/sda2, /proc, and /home on /dev/sdb1, the root is C, /home is D and /proc gets
// no letter.
std::vector<LetteredMount> LetterMounts(
    const std::vector<MountEntry>& mounts,
    const std::function<std::optional<uint64_t>(const std::string&)>& deviceOf) {
  // A mount point mounted over: only its last mount is seen.
  std::vector<const MountEntry*> visible;
  for (size_t i = 0; i < mounts.size(); ++i) {
    bool hidden = false;
    for (size_t j = i + 1; j < mounts.size() && !hidden; ++j)
      hidden = mounts[j].MountPoint == mounts[i].MountPoint;
    if (!hidden) visible.push_back(&mounts[i]);
  }
  std::vector<LetteredMount> drives;
  std::set<uint64_t> devices;
  for (const MountEntry* mount : visible) {
    if (mount->MountPoint != kRootMountPoint) continue;
    drives.push_back({kFirstLetter, *mount});
    // Remembering the root's device keeps a second mount of the same file system from getting
    // another letter.
    if (const auto device = deviceOf(mount->MountPoint)) devices.insert(*device);
  }
  char next = kFirstOtherLetter;
  for (const MountEntry* mount : visible) {
    // D to Z leaves 23 letters besides the root's; mounts after that get none.
    if (next > kLastLetter) break;
    if (mount->MountPoint == kRootMountPoint) continue;
    // Passes over mounts whose source is not a device, such as proc, tmpfs and network shares, and
    // images mounted through a loop device.
    if (!mount->Source.starts_with(kDevicePrefix) || mount->Source.starts_with(kLoopDevicePrefix))
      continue;
    // Asked only after the source check, so that network mounts are not touched. A failed insert
    // means that the device already has a letter, as with a bind mount.
    const auto device = deviceOf(mount->MountPoint);
    if (!device || !devices.insert(*device).second) continue;
    drives.push_back({next++, *mount});
  }
  return drives;
}

// Reads up to three numbers separated by dots and stops at the first other character:
// "6.8.0-45-generic" gives 6, 8, 0 and "6.10-rc1" gives 6, 10, 0. Only a missing first number is a
// failure, and the outputs are then left alone.
bool ParseKernelRelease(std::string_view release, uint32_t& major, uint32_t& minor,
                        uint32_t& patch) {
  uint32_t numbers[3] = {0, 0, 0};
  const char* position = release.data();
  const char* end = release.data() + release.size();
  for (size_t i = 0; i < 3; ++i) {
    const auto [stop, error] = std::from_chars(position, end, numbers[i]);
    if (error != std::errc()) {
      if (i == 0) return false;
      break;
    }
    position = stop;
    if (position == end || *position != '.') break;
    ++position;
  }
  major = numbers[0];
  minor = numbers[1];
  patch = numbers[2];
  return true;
}

bool ParseMemInfo(std::string_view text, uint64_t& total, uint64_t& available) {
  std::optional<uint64_t> memTotal, memAvailable, memFree;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // For a value of nothing but blanks the search returns npos; the minimum limits the cut to the
    // length of the value.
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    uint64_t kib = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
    if (error != std::errc()) continue;
    // The file counts in units of 1024 bytes: "MemTotal: 2048 kB" becomes 2097152.
    const uint64_t bytes = kib * kKibibyte;
    if (key == "MemTotal") memTotal = bytes;
    if (key == "MemAvailable") memAvailable = bytes;
    if (key == "MemFree") memFree = bytes;
  }
  // The outputs are still untouched here, and the caller turns to sysinfo instead.
  if (!memTotal) return false;
  total = *memTotal;
  // Kernels that do not report MemAvailable are answered with MemFree, which leaves out
  // reclaimable cache and so tends to be lower.
  available = memAvailable.value_or(memFree.value_or(0));
  return true;
}

// ---- Operating system ----

bool LinuxHostFacts::GetVersion(OsVersionInfo& info) {
  utsname names{};
  if (uname(&names) != 0) return false;
  OsVersionInfo result;
  result.PlatformId = kPlatformLinux;
  result.CsdVersion = names.release;
  if (!ParseKernelRelease(names.release, result.MajorVersion, result.MinorVersion,
                          result.BuildNumber)) {
    // A release text without a leading number still counts as an answer: the text is kept and the
    // version is 0.0.0.
    result.MajorVersion = result.MinorVersion = result.BuildNumber = 0;
  }
  info = result;
  return true;
}

bool LinuxHostFacts::ReadRegistryText(std::string_view, std::string_view, std::string&) {
  return false;  // Linux keeps no registry
}

bool LinuxHostFacts::ReadRegistryNumber(std::string_view, std::string_view, uint32_t&) {
  return false;
}

SystemInfo LinuxHostFacts::GetSystemInfo() {
#if defined(__x86_64__)
  const CpuidRegisters leaf1 = Cpuid(1);
  uint32_t family = (leaf1.Eax >> kFamilyShift) & kFamilyMask;
  // The extended family counts only when the base field is full: EAX 0x00A20F12 gives 15 + 10 =
  // 25, while 0x000906EA stays at 6.
  if (family == kExtendedFamilyMarker)
    family += (leaf1.Eax >> kExtendedFamilyShift) & kExtendedFamilyMask;
  return {kArchitectureAmd64, static_cast<uint16_t>(family)};
#elif defined(__aarch64__)
  return {kArchitectureArm64, 0};
#else
  return {kArchitectureUnknown, 0};
#endif
}

void LinuxHostFacts::GlobalMemoryStatus(uint64_t& totalPhysical, uint64_t& availablePhysical) {
  if (ParseMemInfo(ReadWholeFile(kMemInfoPath), totalPhysical, availablePhysical)) return;
  struct sysinfo info {};
  if (sysinfo(&info) != 0) {
    totalPhysical = availablePhysical = 0;
    return;
  }
  // sysinfo counts in units of mem_unit bytes. Widening before the multiplication keeps large
  // totals from overflowing where the field is 32 bits wide.
  totalPhysical = static_cast<uint64_t>(info.totalram) * info.mem_unit;
  availablePhysical = static_cast<uint64_t>(info.freeram) * info.mem_unit;
}

// ---- Drives ----

std::vector<LetteredMount> LinuxHostFacts::Drives() const {
  return LetterMounts(ParseMountTable(ReadWholeFile(kMountTablePath)), DirectoryDevice);
}

std::optional<LetteredMount> LinuxHostFacts::DriveAt(std::string_view rootPath) const {
  // "C:\" (or "C:" or "C:/"), the letter in either case.
  if (rootPath.size() < 2 || rootPath[1] != ':') return std::nullopt;
  if (rootPath.size() > 3 || (rootPath.size() == 3 && rootPath[2] != '\\' && rootPath[2] != '/'))
    return std::nullopt;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
  for (const LetteredMount& drive : Drives()) {
    if (drive.Letter == letter) return drive;
  }
  return std::nullopt;
}

std::string LinuxHostFacts::DriveName(std::string_view rootPath) {
  const auto drive = DriveAt(rootPath);
  return drive ? drive->Mount.MountPoint : std::string();
}

uint32_t LinuxHostFacts::GetDriveType(std::string_view rootPath) {
  const auto drive = DriveAt(rootPath);
  if (!drive) return kDriveNoRootDir;
  const MountEntry& mount = drive->Mount;
  // Comes before the removable test, because optical drives also set the removable attribute and a
  // disc would otherwise be reported as a removable disk.
  for (std::string_view optical : kOpticalFileSystems) {
    if (mount.FileSystem == optical) return kDriveCdrom;
  }
  if (mount.Source.starts_with(kDevicePrefix) && IsRemovableDevice(mount.Source))
    return kDriveRemovable;
  // Fixed disks, and the root file system whatever holds it (the system
  // disk of a container is an overlay of its image, not a block device).
  return kDriveFixed;
}

bool LinuxHostFacts::GetVolumeInformation(std::string_view rootPath, VolumeInformation& info) {
  const auto drive = DriveAt(rootPath);
  struct statvfs system {};
  if (!drive || !StatFileSystem(drive->Mount.MountPoint, system)) return false;
  const uint64_t id = static_cast<uint64_t>(system.f_fsid);
  // Folds the 64-bit file-system id into 32 bits so that both halves count: 0x0000000200000001
  // gives 2 xor 1 = 3.
  info.SerialNumber = static_cast<uint32_t>(id ^ (id >> 32));
  info.FileSystem = drive->Mount.FileSystem.substr(0, kVolumeTextCapacity - 1);
  info.Label = drive->Mount.Source.starts_with(kDevicePrefix) ? VolumeLabelOf(drive->Mount.Source)
                                                              : std::string();
  return true;
}

bool LinuxHostFacts::GetDiskFreeSpace(std::string_view rootPath, DiskFreeSpace& space) {
  const auto drive = DriveAt(rootPath);
  struct statvfs system {};
  if (!drive || !StatFileSystem(drive->Mount.MountPoint, system)) return false;
  space.SectorsPerCluster = 1;
  // Both block counts below are in units of f_frsize, so this must not be f_bsize. One such block
  // stands for a cluster of one sector.
  space.BytesPerSector = system.f_frsize;
  space.TotalClusters = system.f_blocks;
  // f_bavail leaves out the blocks reserved for privileged users, so this is the space an ordinary
  // program can fill.
  space.FreeClusters = system.f_bavail;
  return true;
}

ExtendedFreeSpace LinuxHostFacts::GetDiskFreeSpaceEx(std::string_view rootPath,
                                                     uint64_t& totalBytes, uint64_t& freeBytes) {
  DiskFreeSpace space;
  // The query is built on the classic one and needs no run-time lookup, so kUnavailable is not
  // among its answers.
  if (!GetDiskFreeSpace(rootPath, space)) return ExtendedFreeSpace::kFailed;
  totalBytes = space.TotalClusters * space.BytesPerSector;
  freeBytes = space.FreeClusters * space.BytesPerSector;
  return ExtendedFreeSpace::kDone;
}

// ---- Timing ----

bool LinuxHostFacts::QueryPerformanceFrequency(uint64_t& frequency) {
  frequency = kPerformanceCounterFrequency;
  return true;
}

uint64_t LinuxHostFacts::QueryPerformanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds and nanoseconds are converted apart. The multiplication comes first because tv_nsec is
  // below one thousand million, and dividing first would give 0.
  return static_cast<uint64_t>(now.tv_sec) * kPerformanceCounterFrequency +
         static_cast<uint64_t>(now.tv_nsec) * kPerformanceCounterFrequency / kNanosecondsPerSecond;
}

bool LinuxHostFacts::GetThreadPriority(int& priority) {
  // -1 is also a valid nice value, so only errno tells a failure from an answer, and it must be
  // cleared before the call.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()));
  if (nice == -1 && errno != 0) return false;
  priority = -nice;
  return true;
}

void LinuxHostFacts::SetThreadPriority(int priority) {
  // Priority 15 or more becomes nice -20, 10 becomes -10, and -30 is limited to 19. Nice -20 reads
  // back as priority 20, and setting 20 gives -20 again, so a saved priority can be restored.
  const int nice = priority >= kThreadPriorityTimeCritical
                       ? kHighestNice
                       : std::clamp(-priority, kHighestNice, kLowestNice);
  // Raising the priority needs a privilege; without it the thread keeps its
  // priority, as the interface allows.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(ThreadId()), nice);
}

// ---- Processor instructions ----
//
// Every 64-bit x86 processor has CPUID and the time-stamp counter, so the
// host probe takes only the CPUID path and the counter method here. The ID
// bit, CPUID, the divide and the time-stamp counter are the real
// instructions. The tests of bits 12 to 15 and of the alignment-check bit
// that tell an 8086, a 286 and a 386 apart cannot be made from a program of
// a 64-bit system: POPF at user privilege leaves the I/O privilege bits
// alone, bit 15 is reserved, and setting the alignment-check bit turns on
// alignment checking for the whole thread. Their answers below are those of
// every processor that can run this program (a 486 or later).

bool LinuxHostFacts::CanToggleIdFlag() {
#if defined(__x86_64__)
  constexpr uint64_t kIdFlag = uint64_t{1} << 21;
  const uint64_t original = __readeflags();
  __writeeflags(original ^ kIdFlag);
  const uint64_t toggled = __readeflags();
  // The original flags go back once the toggled ones have been read, so the test leaves no changed
  // bit behind.
  __writeeflags(original);
  // The mask limits the comparison to bit 21; other flags may differ between the two readings.
  return ((original ^ toggled) & kIdFlag) != 0;
#else
  return false;
#endif
}

CpuidRegisters LinuxHostFacts::Cpuid(uint32_t leaf) {
  CpuidRegisters registers;
#if defined(VELTR_HOST_X86)
  // The sub-leaf is passed explicitly because some leaves take ECX as an input, and a leftover
  // value there would change their answer.
  __cpuid_count(leaf, 0, registers.Eax, registers.Ebx, registers.Ecx, registers.Edx);
#else
  (void)leaf;
#endif
  return registers;
}

bool LinuxHostFacts::DivideSetsZeroFlag() {
#if defined(VELTR_HOST_X86)
  // DX:AX holds 0x00005555, so the divide gives 10922 with remainder 1; both are dropped and only
  // the flag is kept. With DX at zero the quotient fits 16 bits, so the divide cannot fault.
  uint16_t dividend = 0x5555;
  uint16_t high = 0;
  const uint16_t divisor = 2;
  uint8_t zero = 0;
  // Clearing DX (the dividend's high half) sets the zero flag; a processor
  // whose divide leaves the flags alone shows it still set afterwards.
  asm volatile(
      "xorw %%dx, %%dx\n\t"
      "divw %w3\n\t"
      "setz %b0"
      : "=q"(zero), "+a"(dividend), "+d"(high)
      : "r"(divisor)
      : "cc");
  return zero != 0;
#else
  return false;
#endif
}

bool LinuxHostFacts::FlagsHighBitsStaySet() {
  return false;  // not an 8086 (see above)
}

bool LinuxHostFacts::FlagsHighBitsStayClear() {
  return false;  // not a 286 (see above)
}

bool LinuxHostFacts::CanToggleAlignmentCheck() {
  return true;  // not a 386 (see above)
}

uint64_t LinuxHostFacts::ReadTimeStampCounter() {
#if defined(VELTR_HOST_X86)
  return __rdtsc();
#else
  return 0;
#endif
}

void LinuxHostFacts::RunTimingLoop() {
#if defined(VELTR_HOST_X86)
  // CX counts down from 4000, and the branch is taken until the decrement sets the zero flag. Each
  // scan finds bit 31, the farthest from its start, and its result is dropped. The block has no
  // outputs, and volatile keeps it from being removed.
  asm volatile(
      "movw %[count], %%cx\n\t"
      "movl $0x80000000, %%edx\n\t"
      "1:\n\t"
      "bsfl %%edx, %%eax\n\t"
      "decw %%cx\n\t"
      "jnz 1b"
      :
      : [count] "i"(kTimingLoopIterations)
      : "eax", "ecx", "edx", "cc");
#endif
}

HostFacts& RunningHost() {
  // Made on the first call, with initialisation that is thread-safe by the language's rules; later
  // calls return the same object.
  static LinuxHostFacts host;
  return host;
}

}  // namespace platform
