// The host facts of the Linux computer the tests run on, checked against
// what the system itself says (uname, /proc/meminfo, statvfs, /proc/cpuinfo),
// and the parsers behind them on given texts.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/host/host_probe.h"
#include "app/host/host_texts.h"
#include "platform/linux_host_facts.h"

namespace {

using namespace veltr;
using platform::LinuxHostFacts;

constexpr char kNotApplicable[] = "N/A";

std::string ReadFile(const char* path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The first value of |key| in /proc/cpuinfo.
std::string CpuInfo(const std::string& key) {
  std::istringstream lines(ReadFile("/proc/cpuinfo"));
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
      name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return {};
}

// ---- The real host ----

TEST(LinuxHost, OperatingSystemIsLinuxWithTheKernelRelease) {
  LinuxHostFacts host;
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  OsDescription os;
  ASSERT_TRUE(DescribeOperatingSystem(host, kNotApplicable, os));
  EXPECT_EQ(os.Kind, OsKind::kLinux);
  EXPECT_EQ(os.ServicePack, names.release);
  uint32_t major = 0, minor = 0, patch = 0;
  ASSERT_TRUE(platform::ParseKernelRelease(names.release, major, minor, patch));
  EXPECT_EQ(OperatingSystemText(os),
            "Linux " + std::to_string(major) + "." + std::to_string(minor));
  EXPECT_GE(os.Major, 2u);
  int32_t server = -1;
  ASSERT_TRUE(QueryNtProductType(host, server));
  EXPECT_EQ(server, 0);
}

TEST(LinuxHost, MemoryWithinOneMegabyteOfProcMeminfo) {
  LinuxHostFacts host;
  uint32_t total = 0, available = 0;
  QueryMemorySize(host, total, available);
  uint64_t totalBytes = 0, availableBytes = 0;
  ASSERT_TRUE(platform::ParseMemInfo(ReadFile("/proc/meminfo"), totalBytes, availableBytes));
  const int64_t fromSystem = static_cast<int64_t>(totalBytes >> 20);
  EXPECT_LE(std::abs(static_cast<int64_t>(total) - fromSystem), 1) << total;
  EXPECT_GT(total, 16u);
  EXPECT_LE(available, total);
}

TEST(LinuxHost, TheRootFileSystemIsDriveC) {
  LinuxHostFacts host;
  const auto drives = host.Drives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].Letter, 'C');
  EXPECT_EQ(drives[0].Mount.MountPoint, "/");

  uint32_t type = 0;
  std::string fileSystem;
  ASSERT_TRUE(QueryDriveKind(host, 2, type, fileSystem));
  EXPECT_EQ(fileSystem, drives[0].Mount.FileSystem);
  DriveSpace space;
  ASSERT_TRUE(QueryDriveSpace(host, 2, space));
  struct statvfs root {};
  ASSERT_EQ(statvfs("/", &root), 0);
  EXPECT_EQ(space.Capacity, static_cast<uint64_t>(root.f_blocks) * root.f_frsize);
  EXPECT_LE(space.FreeSpace, space.Capacity);

  // The Computer page lists it by its mount point (when the root is a
  // fixed disk, as here).
  EXPECT_EQ(host.DriveName("C:\\"), "/");
  EXPECT_EQ(host.DriveName("Z:\\").empty(), drives.back().Letter != 'Z');
  if (type == platform::kDriveFixed) {
    const ComputerFacts facts = GatherComputerFacts(host, kNotApplicable);
    ASSERT_FALSE(facts.Drives.empty());
    EXPECT_EQ(facts.Drives[0].Capacity.substr(0, 2), "/ ");
  }
  // Letters beyond the mounted ones have no root directory.
  const int unused = drives.back().Letter - 'A' + 1;
  if (unused <= kLastDriveIndex) {
    EXPECT_FALSE(QueryDriveKind(host, unused, type, fileSystem));
  }
}

TEST(LinuxHost, PerformanceCounterRunsAtThePcRateFromTheMonotonicClock) {
  LinuxHostFacts host;
  uint64_t frequency = 0;
  ASSERT_TRUE(host.QueryPerformanceFrequency(frequency));
  EXPECT_EQ(frequency, 3'579'545u);
  // Each reading is the monotonic clock in ticks of 1/3,579,545 s: a reading
  // taken just before the clock is at most the clock's value in ticks, and
  // of all samples at least one pair is read without the thread being
  // preempted in between (a few ticks apart).
  uint64_t last = 0;
  int64_t closest = INT64_MAX;
  for (int sample = 0; sample < 50; ++sample) {
    const uint64_t counter = host.QueryPerformanceCounter();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t clockTicks = static_cast<uint64_t>(now.tv_sec) * frequency +
                                static_cast<uint64_t>(now.tv_nsec) * frequency / 1'000'000'000;
    ASSERT_GE(counter, last);
    ASSERT_LE(counter, clockTicks);
    closest = std::min(closest, static_cast<int64_t>(clockTicks - counter));
    last = counter;
  }
  EXPECT_LE(closest, 36);  // 10 microseconds
}

TEST(LinuxHost, ThreadPriorityReadsAndComesBack) {
  LinuxHostFacts host;
  int before = 99;
  ASSERT_TRUE(host.GetThreadPriority(before));
  host.SetThreadPriority(platform::kThreadPriorityTimeCritical);  // may be refused
  host.SetThreadPriority(before);
  int after = 99;
  ASSERT_TRUE(host.GetThreadPriority(after));
  EXPECT_EQ(after, before);
}

#if defined(__x86_64__)
TEST(LinuxHost, A64BitX86ProcessorIsNamedByItsBrandAndMeasured) {
  LinuxHostFacts host;
  EXPECT_TRUE(host.CanToggleIdFlag());
  int32_t code = 0;
  ASSERT_TRUE(QueryProcessorType(host, code));
  EXPECT_EQ(code, kProcessorX86_64);

  // The family and vendor as the kernel saw them.
  const int cpuFamily = std::stoi(CpuInfo("cpu family"));
  const uint16_t family = DetectProcessorFamily(host);
  EXPECT_EQ(family & kFamilyMask, cpuFamily >= 15 ? 15 : cpuFamily);
  EXPECT_EQ((family & kForeignVendor) != 0, CpuInfo("vendor_id") != "GenuineIntel");
  EXPECT_NE(DetectProcessorFeatures(host) & kFeatureTimeStampCounter, 0u);

  // The brand string (which a virtual machine may word otherwise than the
  // kernel's processor table): printable, trimmed, single blanks.
  const std::string brand = QueryProcessorBrand(host);
  ASSERT_FALSE(brand.empty());
  EXPECT_NE(brand.front(), ' ');
  EXPECT_NE(brand.back(), ' ');
  EXPECT_EQ(brand.find("  "), std::string::npos);
  for (char c : brand)
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << brand;

  // One measurement (at most 20 passes of about 0.3 ms): a plausible speed,
  // shown unsnapped with the brand.
  const ProcessorFacts processor = QueryProcessorFacts(host);
  ASSERT_TRUE(processor.SpeedMhz.has_value());
  EXPECT_GT(*processor.SpeedMhz, 100u);
  EXPECT_LT(*processor.SpeedMhz, 10000u);
  EXPECT_EQ(ProcessorText(processor), brand + " " + std::to_string(*processor.SpeedMhz) + " MHz");
}

TEST(LinuxHost, TimingLoopAndDivideRun) {
  LinuxHostFacts host;
  const ClockMeasurement loop = MeasureClockByLoop(host, 38 * platform::kTimingLoopIterations);
  EXPECT_EQ(loop.Cycles, 38 * platform::kTimingLoopIterations);
  (void)host.DivideSetsZeroFlag();  // runs; its answer is the processor's own
  EXPECT_FALSE(host.FlagsHighBitsStaySet());
  EXPECT_FALSE(host.FlagsHighBitsStayClear());
  EXPECT_TRUE(host.CanToggleAlignmentCheck());
}
#endif

// ---- Parsers ----

TEST(ParseMountTable, FieldsWithEscapes) {
  const auto mounts = platform::ParseMountTable(
      "/dev/sda2 / ext4 rw,relatime 0 0\n"
      "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n"
      "broken-line\n"
      "tmpfs /run tmpfs rw 0 0");
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].Source, "/dev/sda2");
  EXPECT_EQ(mounts[1].MountPoint, "/media/My Disk");
  EXPECT_EQ(mounts[1].FileSystem, "vfat");
  EXPECT_EQ(mounts[2].MountPoint, "/run");
}

TEST(LetterMounts, RootIsCThenBlockDevicesInMountOrder) {
  const auto mounts = platform::ParseMountTable(
      "proc /proc proc rw 0 0\n"
      "/dev/sda2 / ext4 rw 0 0\n"
      "/dev/sda1 /boot vfat rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sda2 /srv/bind ext4 rw 0 0\n"  // a bind mount of the root file system
      "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
      "/dev/sdb1 /etc/hosts ext4 rw 0 0\n"  // a file, not a directory
      "/dev/sdc1 /data xfs rw 0 0\n"
      "/dev/sdd1 /data ext4 rw 0 0\n"  // mounted over /data
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n");
  const std::map<std::string, uint64_t> devices = {
      {"/", 1},     {"/boot", 2},       {"/tmp", 3}, {"/srv/bind", 1}, {"/snap/core/1", 4},
      {"/data", 6}, {"/media/cdrom", 7}};
  const auto deviceOf = [&](const std::string& path) -> std::optional<uint64_t> {
    const auto it = devices.find(path);
    if (it == devices.end()) return std::nullopt;
    return it->second;
  };
  const auto drives = platform::LetterMounts(mounts, deviceOf);
  std::string letters, points;
  for (const auto& drive : drives) {
    letters += drive.Letter;
    points += drive.Mount.MountPoint + " ";
  }
  EXPECT_EQ(letters, "CDEF");
  EXPECT_EQ(points, "/ /boot /data /media/cdrom ");
  EXPECT_EQ(drives[2].Mount.Source, "/dev/sdd1");
}

TEST(LetterMounts, StopsAtZ) {
  std::string table = "overlay / overlay rw 0 0\n";
  std::map<std::string, uint64_t> devices = {{"/", 0}};
  for (int i = 1; i <= 30; ++i) {
    table += "/dev/vd" + std::to_string(i) + " /m" + std::to_string(i) + " ext4 rw 0 0\n";
    devices["/m" + std::to_string(i)] = static_cast<uint64_t>(i);
  }
  const auto drives = platform::LetterMounts(
      platform::ParseMountTable(table),
      [&](const std::string& path) -> std::optional<uint64_t> { return devices.at(path); });
  ASSERT_EQ(drives.size(), 24u);  // C: to Z:
  EXPECT_EQ(drives.front().Mount.Source, "overlay");
  EXPECT_EQ(drives.back().Letter, 'Z');
  EXPECT_EQ(drives.back().Mount.MountPoint, "/m23");
}

TEST(ParseKernelRelease, Numbers) {
  struct Case {
    const char* release;
    bool ok;
    uint32_t major, minor, patch;
  };
  const Case cases[] = {
      {"6.1.0-18-amd64", true, 6, 1, 0},
      {"6.18.44-fc-v2633", true, 6, 18, 44},
      {"5.15", true, 5, 15, 0},
      {"4", true, 4, 0, 0},
      {"2.6.32.9-xyz", true, 2, 6, 32},
      {"linux", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t major = 0, minor = 0, patch = 0;
    EXPECT_EQ(platform::ParseKernelRelease(c.release, major, minor, patch), c.ok) << c.release;
    EXPECT_EQ(major, c.major) << c.release;
    EXPECT_EQ(minor, c.minor) << c.release;
    EXPECT_EQ(patch, c.patch) << c.release;
  }
}

TEST(ParseMemInfo, TotalAndAvailable) {
  uint64_t total = 0, available = 0;
  ASSERT_TRUE(platform::ParseMemInfo(
      "MemTotal:       24683500 kB\nMemFree:        23054212 kB\nMemAvailable:   23558432 kB\n",
      total, available));
  EXPECT_EQ(total, 24683500ull * 1024);
  EXPECT_EQ(available, 23558432ull * 1024);
  ASSERT_TRUE(platform::ParseMemInfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n", total, available));
  EXPECT_EQ(available, 1024ull * 1024);  // an older kernel: the free memory
  EXPECT_FALSE(platform::ParseMemInfo("MemFree: 1024 kB\n", total, available));
}

}  // namespace
