// The host probe's rules on injected system answers: operating systems of
// the Windows family and their product types, processor architectures and
// levels, the speed table, memory rounding and the drive queries.
#include <gtest/gtest.h>

#include <string>

#include "app/host/host_probe.h"
#include "platform/fake_host_facts.h"

namespace {

using namespace veltr;
using platform::FakeHostFacts;

constexpr char kNotApplicable[] = "N/A";
constexpr char kProductKey[] = "SYSTEM\\CurrentControlSet\\Control\\ProductOptions";
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// A host answering the version query with |platformId| and the version.
FakeHostFacts HostOn(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t build = 0,
                     std::string csd = {}) {
  FakeHostFacts host;
  host.Version = {major, minor, build, platformId, std::move(csd)};
  return host;
}

void SetProductType(FakeHostFacts& host, const std::string& type) {
  host.RegistryTexts[FakeHostFacts::Key(kProductKey, "ProductType")] = type;
}

// ---- Operating system ----

struct OsCase {
  const char* name;
  uint32_t platformId, major, minor;
  const char* csd;
  const char* productType;  // null: the registry value is missing
  OsKind kind;
  const char* servicePack;
};

TEST(DescribeOperatingSystem, KindAndServicePackByPlatformAndVersion) {
  const OsCase cases[] = {
      {"Win32s", platform::kPlatformWin32s, 3, 10, "", nullptr, OsKind::kWindows31, "N/A"},
      {"Windows 95", platform::kPlatformWindows, 4, 0, "", nullptr, OsKind::kWindows95, "N/A"},
      {"Windows 98", platform::kPlatformWindows, 4, 10, "", nullptr, OsKind::kWindows98, "N/A"},
      {"Windows Me", platform::kPlatformWindows, 4, 90, "", nullptr, OsKind::kNone, ""},
      {"NT workstation", platform::kPlatformWindowsNt, 4, 0, "Service Pack 6", "WinNT",
       OsKind::kWindowsNtWorkstation, "Service Pack 6"},
      {"NT LanmanNT", platform::kPlatformWindowsNt, 4, 0, "Service Pack 3", "LanmanNT",
       OsKind::kWindowsNtServer, "Service Pack 3"},
      {"NT ServerNT", platform::kPlatformWindowsNt, 3, 51, "", "ServerNT", OsKind::kWindowsNtServer,
       ""},
      {"NT lower-case word", platform::kPlatformWindowsNt, 4, 0, "Service Pack 5", "winnt",
       OsKind::kNone, "Service Pack 5"},
      {"NT without the value", platform::kPlatformWindowsNt, 4, 0, "Service Pack 5", nullptr,
       OsKind::kNone, "Service Pack 5"},
      {"Linux", platform::kPlatformLinux, 6, 1, "6.1.0-18-amd64", nullptr, OsKind::kLinux,
       "6.1.0-18-amd64"},
      {"unknown platform", 7, 1, 0, "x", nullptr, OsKind::kNone, ""},
  };
  for (const OsCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFacts host = HostOn(c.platformId, c.major, c.minor, 0, c.csd);
    if (c.productType != nullptr) SetProductType(host, c.productType);
    OsDescription description;
    ASSERT_TRUE(DescribeOperatingSystem(host, kNotApplicable, description));
    EXPECT_EQ(description.Kind, c.kind);
    EXPECT_EQ(description.ServicePack, c.servicePack);
    EXPECT_EQ(description.Major, c.major);
    EXPECT_EQ(description.Minor, c.minor);
  }
}

TEST(DescribeOperatingSystem, FailsAndLeavesItsOutputWhenTheVersionQueryFails) {
  FakeHostFacts host = HostOn(platform::kPlatformWindows, 4, 10);
  host.VersionAnswers = false;
  OsDescription description{OsKind::kWindows95, 9, 9, "before"};
  EXPECT_FALSE(DescribeOperatingSystem(host, kNotApplicable, description));
  EXPECT_EQ(description.Kind, OsKind::kWindows95);
  EXPECT_EQ(description.ServicePack, "before");
}

TEST(QueryNtProductType, ServerWorkstationAndFailures) {
  struct Case {
    uint32_t platformId;
    const char* productType;
    bool succeeds;
    int32_t server;
  };
  const Case cases[] = {
      {platform::kPlatformWindows, nullptr, true, 0},  // not NT: no registry read
      {platform::kPlatformLinux, nullptr, true, 0},
      {platform::kPlatformWindowsNt, "WinNT", true, 0},
      {platform::kPlatformWindowsNt, "LanmanNT", true, 1},
      {platform::kPlatformWindowsNt, "ServerNT", true, 1},
      {platform::kPlatformWindowsNt, "winnt", false, 42},
      {platform::kPlatformWindowsNt, "ServerNT ", false, 42},
      {platform::kPlatformWindowsNt, nullptr, false, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productType != nullptr ? c.productType : "(missing)");
    FakeHostFacts host = HostOn(c.platformId, 4, 0);
    if (c.productType != nullptr) SetProductType(host, c.productType);
    int32_t server = 42;
    EXPECT_EQ(QueryNtProductType(host, server), c.succeeds);
    EXPECT_EQ(server, c.server);
  }
  FakeHostFacts silent = HostOn(platform::kPlatformWindowsNt, 4, 0);
  silent.VersionAnswers = false;
  SetProductType(silent, "WinNT");
  int32_t server = 42;
  EXPECT_FALSE(QueryNtProductType(silent, server));
  EXPECT_EQ(server, 42);
}

// ---- Processor type ----

TEST(QueryProcessorType, CodesByArchitectureAndLevel) {
  struct Case {
    uint16_t architecture, level;
    int32_t code;
  };
  const Case cases[] = {
      {platform::kArchitectureIntel, 2, kNoProcessorCode},
      {platform::kArchitectureIntel, 3, 386},
      {platform::kArchitectureIntel, 4, 486},
      {platform::kArchitectureIntel, 5, 586},
      {platform::kArchitectureIntel, 6, 686},
      {platform::kArchitectureIntel, 15, kNoProcessorCode},
      {platform::kArchitectureMips, 4, 4000},
      {platform::kArchitectureMips, 0, 4000},
      {platform::kArchitectureAlpha, 21064, 21064},
      {platform::kArchitectureAlpha, 21164, 21164},
      {platform::kArchitecturePowerPc, 1, 601},
      {platform::kArchitecturePowerPc, 3, 603},
      {platform::kArchitecturePowerPc, 4, 604},
      {platform::kArchitecturePowerPc, 6, 606},
      {platform::kArchitecturePowerPc, 9, 609},
      {platform::kArchitecturePowerPc, 20, 620},
      {platform::kArchitecturePowerPc, 5, kNoProcessorCode},
      {platform::kArchitectureAmd64, 6, kProcessorX86_64},
      {platform::kArchitectureArm64, 8, kNoProcessorCode},
      {platform::kArchitectureUnknown, 0, kNoProcessorCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.architecture << "/" << c.level);
    FakeHostFacts host = HostOn(platform::kPlatformWindowsNt, 4, 0);
    host.System = {c.architecture, c.level};
    int32_t code = -7;
    ASSERT_TRUE(QueryProcessorType(host, code));
    EXPECT_EQ(code, c.code);
  }
  FakeHostFacts silent;
  silent.VersionAnswers = false;
  int32_t code = -7;
  EXPECT_FALSE(QueryProcessorType(silent, code));
  EXPECT_EQ(code, -7);
}

// ---- Speeds ----

TEST(SnapToStandardSpeed, NearestStandardSpeedTiesGoLow) {
  struct Case {
    uint32_t raw;
    bool found;
    uint32_t speed;
  };
  const Case cases[] = {
      {449, true, 450},       {416, true, 400}, {425, true, 400},   {1000, true, 450},
      {198, true, 200},       {18, true, 16},   {0, true, 16},      {16, true, 16},
      {216, true, 200},       {217, true, 233}, {65984, true, 450}, {65985, false, 0},
      {UINT32_MAX, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    uint32_t speed = 0;
    EXPECT_EQ(SnapToStandardSpeed(c.raw, speed), c.found);
    EXPECT_EQ(speed, c.speed);
  }
}

constexpr char kProcessor0Key[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
constexpr char kProcessor1Key[] = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1";

TEST(QueryProcessorSpeed, WindowsNtReadsTheRegistryOfTheProcessor) {
  FakeHostFacts host = HostOn(platform::kPlatformWindowsNt, 4, 0);
  host.RegistryNumbers[FakeHostFacts::Key(kProcessor0Key, "~MHz")] = 198;
  host.RegistryNumbers[FakeHostFacts::Key(kProcessor1Key, "~MHz")] = 449;
  uint32_t speed = 0;
  ASSERT_TRUE(QueryProcessorSpeed(host, 0, speed));
  EXPECT_EQ(speed, 200u);
  ASSERT_TRUE(QueryProcessorSpeed(host, 1, speed));
  EXPECT_EQ(speed, 450u);
  uint32_t raw = 0;
  ASSERT_TRUE(QueryProcessorClock(host, 0, raw));
  EXPECT_EQ(raw, 198u);
  EXPECT_EQ(host.CounterReadings, 0);  // nothing measured

  // No key for processor 2: the speed stays as the caller set it.
  speed = 77;
  EXPECT_FALSE(QueryProcessorSpeed(host, 2, speed));
  EXPECT_EQ(speed, 77u);
}

// A Windows 95/98 host on an Intel processor with a time-stamp counter.
FakeHostFacts Windows98On(const std::string& vendor, uint64_t hz) {
  FakeHostFacts host = HostOn(platform::kPlatformWindows, 4, 10, 1998);
  host.System = {platform::kArchitectureIntel, 6};
  host.Vendor = vendor;
  host.Signature = 6 << 8;
  host.Features = kFeatureTimeStampCounter;
  host.ProcessorHz = hz;
  return host;
}

TEST(QueryProcessorSpeed, Windows9xMeasuresTheFirstProcessorOfIntelOnly) {
  FakeHostFacts intel = Windows98On("GenuineIntel", 266'000'000);
  uint32_t speed = 0;
  ASSERT_TRUE(QueryProcessorSpeed(intel, 0, speed));
  EXPECT_EQ(speed, 266u);
  EXPECT_GT(intel.CounterReadings, 0);
  speed = 5;
  EXPECT_FALSE(QueryProcessorSpeed(intel, 1, speed));  // only processor 0
  EXPECT_EQ(speed, 5u);

  FakeHostFacts other = Windows98On("AuthenticAMD", 266'000'000);
  EXPECT_FALSE(QueryProcessorSpeed(other, 0, speed));
  EXPECT_EQ(speed, 5u);
  EXPECT_EQ(other.CounterReadings, 0);
}

TEST(QueryProcessorClock, A64BitX86ProcessorIsMeasuredWhateverItsMaker) {
  FakeHostFacts host = HostOn(platform::kPlatformLinux, 6, 1);
  host.System = {platform::kArchitectureAmd64, 23};
  host.Vendor = "AuthenticAMD";
  host.Signature = 0xF << 8;
  host.Features = kFeatureTimeStampCounter;
  host.ProcessorHz = 2'995'000'000;
  uint32_t mhz = 0;
  ASSERT_TRUE(QueryProcessorClock(host, 0, mhz));
  // Not snapped. Each 1000-tick pass counts as 279 microseconds (279.37
  // truncated), so 2995 MHz reads 0.13 % high.
  EXPECT_EQ(mhz, 2999u);
  uint32_t snapped = 0;
  ASSERT_TRUE(QueryProcessorSpeed(host, 0, snapped));
  EXPECT_EQ(snapped, 450u);

  host.Features = 0;  // no time-stamp counter: nothing to measure with
  EXPECT_FALSE(QueryProcessorClock(host, 0, mhz));
}

// ---- Memory ----

TEST(QueryMemorySize, AddsOneMegabyteAlways) {
  struct Case {
    uint64_t bytes;
    uint32_t megabytes;
  };
  const Case cases[] = {
      {64 * kMiB, 65}, {64 * kMiB - kMiB / 2, 64}, {0, 1}, {kMiB - 1, 1}, {24 * kGiB, 24577},
  };
  for (const Case& c : cases) {
    FakeHostFacts host;
    host.TotalMemory = c.bytes;
    host.AvailableMemory = c.bytes / 2;
    uint32_t total = 0, available = 0;
    QueryMemorySize(host, total, available);
    EXPECT_EQ(total, c.megabytes) << c.bytes;
    EXPECT_EQ(available, static_cast<uint32_t>((c.bytes / 2) >> 20) + 1) << c.bytes;
  }
}

// ---- Drives ----

FakeHostFacts::Drive FixedDrive(uint64_t capacity, uint64_t free) {
  FakeHostFacts::Drive drive;
  drive.Volume = {"SYSTEM", 0x1234ABCD, "FAT32"};
  drive.Space = {8, 512, free / 4096, capacity / 4096};
  drive.ExtendedTotal = capacity;
  drive.ExtendedFree = free;
  return drive;
}

TEST(QueryDrives, IndexesOutsideBToZFailWithoutTouchingAnyDrive) {
  FakeHostFacts host = HostOn(platform::kPlatformWindows, 4, 10, 1998);
  host.Drives['A'] = FixedDrive(kMiB, kMiB);
  for (int index : {-1, 0, 26, 27}) {
    uint32_t type = 99;
    std::string fileSystem = "x";
    DriveSpace space;
    EXPECT_FALSE(QueryDriveKind(host, index, type, fileSystem)) << index;
    EXPECT_FALSE(QueryDriveSpace(host, index, space)) << index;
    EXPECT_EQ(type, 99u);
  }
  EXPECT_TRUE(host.DrivesTouched.empty());
  EXPECT_EQ(host.ClassicQueries + host.ExtendedQueries, 0);
}

TEST(QueryDriveKind, TypeAndFileSystemOrFailure) {
  FakeHostFacts host = HostOn(platform::kPlatformWindowsNt, 4, 0);
  host.Drives['C'] = FixedDrive(kGiB, kGiB);
  host.Drives['D'] = FixedDrive(kGiB, 0);
  host.Drives['D'].Type = platform::kDriveCdrom;
  host.Drives['D'].Volume.FileSystem = "CDFS";
  host.Drives['E'] = FixedDrive(kGiB, 0);
  host.Drives['E'].Type = platform::kDriveUnknown;
  host.Drives['F'] = FixedDrive(kGiB, 0);
  host.Drives['F'].Type = platform::kDriveRemovable;
  host.Drives['F'].VolumeReadable = false;  // an empty floppy drive
  struct Case {
    char letter;
    bool succeeds;
    uint32_t type;
    const char* fileSystem;
  };
  const Case cases[] = {{'C', true, platform::kDriveFixed, "FAT32"},
                        {'D', true, platform::kDriveCdrom, "CDFS"},
                        {'E', false, 0, ""},
                        {'F', false, 0, ""},
                        {'G', false, 0, ""}};  // no root directory
  for (const Case& c : cases) {
    uint32_t type = 0;
    std::string fileSystem;
    EXPECT_EQ(QueryDriveKind(host, c.letter - 'A', type, fileSystem), c.succeeds) << c.letter;
    EXPECT_EQ(type, c.type) << c.letter;
    EXPECT_EQ(fileSystem, c.fileSystem) << c.letter;
  }
  EXPECT_EQ(DriveRootPath(2), "C:\\");
}

TEST(QueryDriveSpace, Windows98UsesTheExtendedQueryForLargeDrives) {
  FakeHostFacts host = HostOn(platform::kPlatformWindows, 4, 10, 0x040A07CE);  // build 1998
  FakeHostFacts::Drive drive = FixedDrive(6 * kGiB, 1500 * kMiB);
  drive.Space = {64, 512, 65535, 65535};  // what the classic query can say: under 2 GB
  host.Drives['C'] = drive;
  DriveSpace space;
  ASSERT_TRUE(QueryDriveSpace(host, 2, space));
  EXPECT_EQ(space.Capacity, 6 * kGiB);
  EXPECT_EQ(space.FreeSpace, 1500 * kMiB);
  EXPECT_EQ(space.Label, "SYSTEM");
  EXPECT_EQ(space.SerialNumber, 0x1234ABCDu);
  EXPECT_EQ(host.ExtendedQueries, 1);
  EXPECT_EQ(host.ClassicQueries, 0);
}

TEST(QueryDriveSpace, TheClassicQueryElsewhere) {
  struct Case {
    const char* name;
    uint32_t platformId, major, minor, build;
    bool extendedPresent;
  };
  const Case cases[] = {
      {"Windows 95 build 950", platform::kPlatformWindows, 4, 0, 950, true},
      {"Windows 98 without the entry point", platform::kPlatformWindows, 4, 10, 1998, false},
      {"Windows NT", platform::kPlatformWindowsNt, 4, 0, 1381, true},
      {"Linux", platform::kPlatformLinux, 6, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHostFacts host = HostOn(c.platformId, c.major, c.minor, c.build);
    host.ExtendedQueryPresent = c.extendedPresent;
    FakeHostFacts::Drive drive = FixedDrive(0, 0);
    drive.Space = {2, 512, 3'000'000, 8'000'000};  // products beyond 32 bits
    host.Drives['D'] = drive;
    DriveSpace space;
    ASSERT_TRUE(QueryDriveSpace(host, 3, space));
    EXPECT_EQ(space.Capacity, 8'192'000'000u);
    EXPECT_EQ(space.FreeSpace, 3'072'000'000u);
    EXPECT_EQ(host.ClassicQueries, 1);
    EXPECT_EQ(host.ExtendedQueries, 0);
  }
}

TEST(QueryDriveSpace, FailuresLeaveTheOutputAlone) {
  FakeHostFacts host = HostOn(platform::kPlatformWindows, 4, 10, 1998);
  host.Drives['C'] = FixedDrive(kGiB, kGiB);
  host.Drives['C'].Extended = platform::ExtendedFreeSpace::kFailed;
  host.Drives['D'] = FixedDrive(kGiB, kGiB);
  host.Drives['D'].VolumeReadable = false;
  const DriveSpace before{"keep", 7, 1, 2};
  for (int index : {2, 3, 4}) {
    DriveSpace space = before;
    EXPECT_FALSE(QueryDriveSpace(host, index, space)) << index;
    EXPECT_EQ(space.Label, "keep");
    EXPECT_EQ(space.Capacity, 1u);
  }
  // A failed extended call does not fall back to the classic query.
  EXPECT_EQ(host.ClassicQueries, 0);

  FakeHostFacts nt = HostOn(platform::kPlatformWindowsNt, 4, 0);
  nt.Drives['C'] = FixedDrive(kGiB, kGiB);
  nt.Drives['C'].SpaceReadable = false;
  DriveSpace space = before;
  EXPECT_FALSE(QueryDriveSpace(nt, 2, space));
  EXPECT_EQ(space.SerialNumber, 7u);
}

}  // namespace
