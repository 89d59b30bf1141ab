// The texts made from host facts: sizes, processor and operating system
// texts, the drive list, the Computer page's facts, and the identity report's
// host lines with their place in HostDescription.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "app/host/host_texts.h"
#include "platform/fake_host_facts.h"

namespace {

using namespace veltr;
using platform::FakeHostFacts;

constexpr char kNotApplicable[] = "N/A";
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;
constexpr size_t kHostDescriptionOffset = 303;

TEST(SizeText, UnitByThresholdWithTheLetterFirst) {
  struct Case {
    char letter;
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {'C', 6 * kGiB, "C: 6.00 GB"},
      {'C', 1500 * kMiB, "C: 1.46 GB"},
      {'C', kGiB, "C: 1.00 GB"},
      {'C', kGiB - 1, "C: 1024 MB"},
      {'C', 3 * kGiB, "C: 3.00 GB"},
      {'D', 5 * kMiB, "D:    5 MB"},
      {'B', 1474560, "B:    1 MB"},
      {'C', kMiB - 1, "C: 1024 KB"},
      {'C', 512 * kKiB, "C: 512 KB"},
      {'C', 0, "C:   0 KB"},
      {'Z', 12345 * kGiB, "Z: 12345.00 GB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SizeText(c.letter, c.bytes), c.text) << c.bytes;
}

TEST(ProcessorText, NameAndSpeedByCode) {
  struct Case {
    int32_t code;
    std::optional<uint32_t> speed;
    const char* brand;
    const char* text;
  };
  const Case cases[] = {
      {386, 33, "", "Intel 386 33 MHz"},
      {486, 66, "", "Intel 486 66 MHz"},
      {586, 133, "", "Intel Pentium 133 MHz"},
      {686, 400, "", "Intel Pentium II 400 MHz"},
      {601, 66, "", "PowerPC 601 66 MHz"},
      {603, 100, "", "PowerPC 603 100 MHz"},
      {604, 133, "", "PowerPC 604 133 MHz"},
      {606, 200, "", "PowerPC 603+ 200 MHz"},
      {609, 233, "", "PowerPC 604+ 233 MHz"},
      {620, 133, "", "PowerPC 620 133 MHz"},
      {4000, 100, "", "MIPS R4000 100 MHz"},
      {21064, 150, "", "Alpha 21064 150 MHz"},
      {21066, 166, "", "Alpha 21066 166 MHz"},
      {21164, 300, "", "Alpha 21164 300 MHz"},
      {kProcessorX86_64, 2995, "AMD EPYC 7B13", "AMD EPYC 7B13 2995 MHz"},
      {kProcessorX86_64, 2995, "", "x86-64 processor 2995 MHz"},
      {kProcessorX86_64, std::nullopt, "AMD EPYC 7B13", "AMD EPYC 7B13"},
      {586, std::nullopt, "", "Intel Pentium"},
      {kNoProcessorCode, 200, "", "UNKNOWN"},
      {687, 200, "", "UNKNOWN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorText({c.code, c.speed, c.brand}), c.text) << c.code;
  }
}

TEST(OperatingSystemText, FormatByKind) {
  struct Case {
    OsKind kind;
    uint32_t major, minor;
    const char* text;
  };
  const Case cases[] = {
      {OsKind::kWindows31, 3, 10, "Windows 3.1 3.10"},
      {OsKind::kWindows95, 4, 0, "Windows 95 4.0"},
      {OsKind::kWindows98, 4, 10, "Windows 98 4.10"},
      {OsKind::kWindowsNtServer, 4, 0, "WinNT Server 4.0"},
      {OsKind::kWindowsNtWorkstation, 3, 51, "WinNT Workstation 3.51"},
      {OsKind::kLinux, 6, 1, "Linux 6.1"},
      {OsKind::kNone, 4, 90, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OperatingSystemText({c.kind, c.major, c.minor, ""}), c.text) << c.text;
}

// A Windows 98 machine: Pentium II at 400 MHz, 64 MB (63 free), a floppy in
// B:, a fixed C:, a CD-ROM D: with a disc, an empty removable E:, a network
// drive F:.
FakeHostFacts Windows98Machine() {
  FakeHostFacts host;
  host.Version = {4, 10, 0x040A07CE, platform::kPlatformWindows, " A "};
  host.System = {platform::kArchitectureIntel, 6};
  host.Signature = 6 << 8;
  host.Features = kFeatureTimeStampCounter;
  host.ProcessorHz = 400'000'000;
  host.TotalMemory = 64 * kMiB;
  host.AvailableMemory = 32 * kMiB + 1;
  auto drive = [](uint32_t type, uint64_t capacity, uint64_t free) {
    FakeHostFacts::Drive d;
    d.Type = type;
    d.Volume = {"LABEL", 1, "FAT"};
    d.Space = {1, 512, free / 512, capacity / 512};
    d.ExtendedTotal = capacity;
    d.ExtendedFree = free;
    return d;
  };
  host.Drives['B'] = drive(platform::kDriveRemovable, 1474560, 512 * kKiB);
  host.Drives['C'] = drive(platform::kDriveFixed, 6 * kGiB, 1500 * kMiB);
  host.Drives['D'] = drive(platform::kDriveCdrom, 650 * kMiB, 0);
  host.Drives['E'] = drive(platform::kDriveRemovable, 100 * kMiB, 0);
  host.Drives['E'].VolumeReadable = false;
  host.Drives['F'] = drive(platform::kDriveRemote, 100 * kGiB, 10 * kGiB);
  return host;
}

TEST(ListHostDrives, FixedDisksAndDriveB) {
  FakeHostFacts host = Windows98Machine();
  const std::vector<ListedDrive> drives = ListHostDrives(host);
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].Letter, 'B');
  EXPECT_EQ(drives[0].Capacity, 1474560u);
  EXPECT_EQ(drives[1].Letter, 'C');
  EXPECT_EQ(drives[1].FreeSpace, 1500 * kMiB);
  // Every letter from B: was asked about (A: never), the CD-ROM and the
  // empty removable drive included.
  for (const char* root : {"B:\\", "D:\\", "E:\\", "Z:\\"}) {
    EXPECT_NE(std::find(host.DrivesTouched.begin(), host.DrivesTouched.end(), root),
              host.DrivesTouched.end())
        << root;
  }
  EXPECT_EQ(std::find(host.DrivesTouched.begin(), host.DrivesTouched.end(), "A:\\"),
            host.DrivesTouched.end());
}

TEST(GatherComputerFacts, Windows98Machine) {
  FakeHostFacts host = Windows98Machine();
  const ComputerFacts facts = GatherComputerFacts(host, kNotApplicable);
  EXPECT_EQ(facts.OperatingSystem, "Windows 98 4.10");
  EXPECT_EQ(facts.ServicePack, "N/A");
  EXPECT_EQ(facts.Processor, "Intel Pentium II 400 MHz");
  EXPECT_EQ(facts.TotalMemory, "65 MB");
  EXPECT_EQ(facts.AvailableMemory, "33 MB");
  ASSERT_EQ(facts.Drives.size(), 2u);
  EXPECT_EQ(facts.Drives[0].Capacity, "B:    1 MB");
  EXPECT_EQ(facts.Drives[0].FreeSpace, "B: 512 KB");
  EXPECT_EQ(facts.Drives[1].Capacity, "C: 6.00 GB");
  EXPECT_EQ(facts.Drives[1].FreeSpace, "C: 1.46 GB");
}

TEST(GatherComputerFacts, OperatingSystemTextsStayEmptyWhereNothingIsKnown) {
  struct Case {
    const char* name;
    bool versionAnswers;
    uint32_t platformId, major, minor;
    const char* os;
    const char* servicePack;
  };
  const Case cases[] = {
      {"no version", false, platform::kPlatformWindows, 4, 10, "", ""},
      {"Windows 4.90", true, platform::kPlatformWindows, 4, 90, "", ""},
      {"NT without product type", true, platform::kPlatformWindowsNt, 4, 0, "", "Service Pack 6"},
  };
  for (const Case& c : cases) {
    FakeHostFacts host;
    host.VersionAnswers = c.versionAnswers;
    host.Version = {c.major, c.minor, 0, c.platformId, "Service Pack 6"};
    const ComputerFacts facts = GatherComputerFacts(host, kNotApplicable);
    EXPECT_EQ(facts.OperatingSystem, c.os) << c.name;
    EXPECT_EQ(facts.ServicePack, c.servicePack) << c.name;
    EXPECT_EQ(facts.Processor, "UNKNOWN") << c.name;
  }
}

std::vector<std::string> Texts(const std::vector<HostLine>& lines) {
  std::vector<std::string> texts;
  for (const HostLine& line : lines)
    texts.push_back(line.Text);
  return texts;
}

TEST(HostReportLines, Windows98Machine) {
  FakeHostFacts host = Windows98Machine();
  EXPECT_EQ(Texts(HostReportLines(host, kNotApplicable)),
            (std::vector<std::string>{
                "OS VERSION:  Windows 98 4.10",
                "Patch Level:  N/A",
                "Processor:  Intel Pentium II 400 Mhz",
                "Total Physical Memory:  65 Mb",
                "Available Physical Memory:  33 Mb",
                "Total Disk Capacity B:    1 MB",
                "Total Free Disk Space B: 512 KB",
                "Total Disk Capacity C: 6.00 GB",
                "Total Free Disk Space C: 1.46 GB",
            }));
}

TEST(HostReportLines, DisksWithMountPointsAreNamedByThem) {
  // The same machine on a system that mounts its disks: the page and the
  // log lines name "/" and "/home" where the letters stood, in the same
  // order and with the same texts around them.
  FakeHostFacts host = Windows98Machine();
  host.Drives['C'].MountPoint = "/";
  host.Drives['B'].MountPoint = "/home";
  const ComputerFacts facts = GatherComputerFacts(host, kNotApplicable);
  ASSERT_EQ(facts.Drives.size(), 2u);
  EXPECT_EQ(facts.Drives[0].Capacity, "/home    1 MB");
  EXPECT_EQ(facts.Drives[1].FreeSpace, "/ 1.46 GB");
  const std::vector<std::string> lines = Texts(HostReportLines(host, kNotApplicable));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{
                "Total Disk Capacity /home    1 MB", "Total Free Disk Space /home 512 KB",
                "Total Disk Capacity / 6.00 GB", "Total Free Disk Space / 1.46 GB"}));
}

TEST(HostReportLines, OperatingSystemLinesByPlatform) {
  struct Case {
    const char* name;
    uint32_t platformId, major, minor;
    const char* productType;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"NT server",
       platform::kPlatformWindowsNt,
       4,
       0,
       "LanmanNT",
       {"Patch Level: Service Pack 6", "OS VERSION:  WinNT Server 4.0"}},
      {"NT workstation",
       platform::kPlatformWindowsNt,
       4,
       0,
       "WinNT",
       {"Patch Level: Service Pack 6", "OS VERSION:  WinNT Workstation 4.0"}},
      {"NT, product type unreadable",
       platform::kPlatformWindowsNt,
       4,
       0,
       nullptr,
       {"Patch Level: Service Pack 6"}},
      {"Windows 95",
       platform::kPlatformWindows,
       4,
       0,
       nullptr,
       {"OS VERSION:  Windows 95 4.0", "Patch Level:  N/A"}},
      {"Windows 4.90", platform::kPlatformWindows, 4, 90, nullptr, {}},
      {"Win32s",
       platform::kPlatformWin32s,
       3,
       11,
       nullptr,
       {"OS VERSION:  Windows 3.1 3.11", "Patch Level:  N/A"}},
      {"Linux",
       platform::kPlatformLinux,
       6,
       1,
       nullptr,
       {"OS VERSION:  Linux 6.1", "Patch Level:  Service Pack 6"}},
      {"other", 9, 1, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    FakeHostFacts host;
    host.Version = {c.major, c.minor, 0, c.platformId, "Service Pack 6"};
    if (c.productType != nullptr) {
      host.RegistryTexts[FakeHostFacts::Key("SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                            "ProductType")] = c.productType;
    }
    std::vector<std::string> texts = Texts(HostReportLines(host, kNotApplicable));
    texts.resize(c.lines.size() <= texts.size() ? c.lines.size() : texts.size());
    EXPECT_EQ(texts, c.lines) << c.name;
  }
  FakeHostFacts silent;
  silent.VersionAnswers = false;
  EXPECT_EQ(Texts(HostReportLines(silent, kNotApplicable)),
            (std::vector<std::string>{"Processor:  UNKNOWN", "Total Physical Memory:  1 Mb",
                                      "Available Physical Memory:  1 Mb"}));
}

TEST(HostReportLines, AKnownProcessorWithoutSpeedLogsZero) {
  FakeHostFacts host = Windows98Machine();
  host.Vendor = "CyrixInstead";  // no measurement on a foreign processor
  const std::vector<std::string> texts = Texts(HostReportLines(host, kNotApplicable));
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[2], "Processor:  Intel Pentium II 0 Mhz");
}

// ---- HostDescription ----

std::string TextAt(const DriveRecord& record, size_t recordOffset) {
  const char* start = reinterpret_cast<const char*>(&record) + recordOffset;
  return std::string(start, strnlen(start, kDriveRecordSize - recordOffset));
}

std::span<char, kHostDescriptionSize> Area(DriveRecord& record) {
  return std::span<char, kHostDescriptionSize>(record.HostDescription);
}

TEST(WriteHostDescription, EachTextAtItsFieldLaterTextsOverwriteWhatRanOn) {
  FakeHostFacts host = Windows98Machine();
  host.Drives.erase('B');
  host.Drives['D'].Type = platform::kDriveRemovable;  // only C: is listed
  DriveRecord record{};
  WriteHostDescription(Area(record), HostReportLines(host, kNotApplicable));
  EXPECT_EQ(TextAt(record, 303), "OS VERSION:  Windows 98 4.10");
  // "Patch Level:  N/A" is 17 bytes: its end ran into the processor field,
  // which the processor line then took over.
  EXPECT_EQ(std::string(record.HostDescription + 40, 15), "Patch Level:  N");
  // The processor line ran on into the memory fields, which took them over.
  EXPECT_EQ(std::string(record.HostDescription + 55, 30), "Processor:  Intel Pentium II 4");
  EXPECT_EQ(std::string(record.HostDescription + 85, 10), "Total Phys");
  EXPECT_EQ(std::string(record.HostDescription + 95, 10), "Available ");
  // Disk slot 0 is C:.
  EXPECT_EQ(std::string(record.HostDescription + 105, 15), "Total Disk Capa");
  EXPECT_EQ(TextAt(record, 423), "Total Free Disk Space C: 1.46 GB");
  EXPECT_EQ(TextAt(record, 438), " Space C: 1.46 GB");  // no second disk: C:'s line ran on
}

TEST(WriteHostDescription, NeverWritesPastTheArea) {
  DriveRecord record{};
  std::memset(record.UsageCounters2, 0x5A, sizeof(record.UsageCounters2));
  const std::string longText(200, 'x');
  const std::vector<HostLine> lines = {
      {HostField::kDiskCapacity, 25, longText},
      {HostField::kDiskFreeSpace, 25, longText},
      {HostField::kDiskFreeSpace, 26, longText},  // no such slot
      {HostField::kDiskFreeSpace, -1, longText},
  };
  WriteHostDescription(Area(record), lines);
  EXPECT_EQ(record.HostDescription[kHostDescriptionSize - 1], '\0');
  EXPECT_EQ(TextAt(record, kHostDescriptionOffset + 870), std::string(14, 'x'));
  EXPECT_EQ(std::string(record.HostDescription + 855, 15), std::string(15, 'x'));
  for (uint8_t byte : std::span(reinterpret_cast<const uint8_t*>(record.UsageCounters2),
                                sizeof(record.UsageCounters2)))
    ASSERT_EQ(byte, 0x5A);
  EXPECT_EQ(record.HostDescription[0], '\0');  // slot -1 wrote nothing
}

TEST(HostFieldOffset, FieldsAndDiskSlots) {
  EXPECT_EQ(HostFieldOffset(HostField::kOperatingSystem, 0) + kHostDescriptionOffset, 303u);
  EXPECT_EQ(HostFieldOffset(HostField::kPatchLevel, 0) + kHostDescriptionOffset, 343u);
  EXPECT_EQ(HostFieldOffset(HostField::kProcessor, 0) + kHostDescriptionOffset, 358u);
  EXPECT_EQ(HostFieldOffset(HostField::kTotalMemory, 0) + kHostDescriptionOffset, 388u);
  EXPECT_EQ(HostFieldOffset(HostField::kAvailableMemory, 0) + kHostDescriptionOffset, 398u);
  EXPECT_EQ(HostFieldOffset(HostField::kDiskCapacity, 3) + kHostDescriptionOffset, 408u + 90);
  EXPECT_EQ(HostFieldOffset(HostField::kDiskFreeSpace, 25) + kHostDescriptionOffset, 423u + 750);
  EXPECT_EQ(HostFieldOffset(HostField::kDiskFreeSpace, 26), -1);
}

}  // namespace
