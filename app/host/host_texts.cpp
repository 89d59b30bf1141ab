#include "app/host/host_texts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace veltr {
namespace {

using platform::HostFacts;

constexpr uint64_t kGigabyte = uint64_t{1} << 30;
constexpr uint64_t kMegabyte = uint64_t{1} << 20;
constexpr double kKilobyte = 1024.0;

constexpr char kGigabyteFormat[] = "%c: %2.2f GB";
constexpr char kMegabyteFormat[] = "%c: %4.f MB";
constexpr char kKilobyteFormat[] = "%c: %3.f KB";
// The Computer page's words for the clock and the memory.
constexpr char kSpeedFormat[] = "%s %u MHz";
constexpr char kMemoryFormat[] = "%u MB";
constexpr char kVersionFormat[] = "%s %u.%u";
constexpr char kUnknownProcessor[] = "UNKNOWN";
constexpr char kUnnamedX86_64[] = "x86-64 processor";

constexpr char kOsLinePrefix[] = "OS VERSION:  ";
constexpr char kNtPatchLinePrefix[] = "Patch Level: ";
constexpr char kPatchLinePrefix[] = "Patch Level:  ";
constexpr char kProcessorLinePrefix[] = "Processor:  ";
// The test log's lines keep their words: support staff and their tools read
// them as they always were.
constexpr char kLogSpeedFormat[] = "%s %u Mhz";
constexpr char kTotalMemoryLineFormat[] = "Total Physical Memory:  %u Mb";
constexpr char kAvailableMemoryLineFormat[] = "Available Physical Memory:  %u Mb";
constexpr char kCapacityLinePrefix[] = "Total Disk Capacity ";
constexpr char kFreeSpaceLinePrefix[] = "Total Free Disk Space ";

constexpr int kFloppyIndex = 1;  // B:, listed whatever its type
constexpr int kLetterCount = 26;

// Offsets inside HostDescription and the spacing of the disk slots.
constexpr int kOperatingSystemOffset = 0;
constexpr int kPatchLevelOffset = 40;
constexpr int kProcessorOffset = 55;
constexpr int kTotalMemoryOffset = 85;
constexpr int kAvailableMemoryOffset = 95;
constexpr int kDiskCapacityOffset = 105;
constexpr int kDiskFreeSpaceOffset = 120;
// One slot holds a capacity field and a free-space field of 15 bytes each: slot 0 covers 105 to
// 134 and slot 1 starts at 135.
constexpr int kDiskSlotSpacing = 30;

struct ProcessorNameEntry {
  int32_t code;
  const char* name;
};
// Searched by code, so the order of entries does not matter. kProcessorX86_64 has no entry because
// ProcessorName answers it from the brand string.
constexpr ProcessorNameEntry kProcessorNames[] = {
    {kProcessor386, "Intel 386"},           {kProcessor486, "Intel 486"},
    {kProcessor586, "Intel Pentium"},       {kProcessor686, "Intel Pentium II"},
    {kProcessorPpc601, "PowerPC 601"},      {kProcessorPpc603, "PowerPC 603"},
    {kProcessorPpc604, "PowerPC 604"},      {kProcessorPpc603Plus, "PowerPC 603+"},
    {kProcessorPpc604Plus, "PowerPC 604+"}, {kProcessorPpc620, "PowerPC 620"},
    {kProcessorMipsR4000, "MIPS R4000"},    {kProcessorAlpha21064, "Alpha 21064"},
    {kProcessorAlpha21066, "Alpha 21066"},  {kProcessorAlpha21164, "Alpha 21164"},
};

// Formats twice with the same arguments: the first pass only measures, the second writes. The
// arguments must match the conversions in |format| and be plain C values, which is why callers
// pass c_str() for a string. A failed or empty result gives an empty string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return {};
  // The extra character makes room for the terminating zero that snprintf writes; the resize below
  // drops it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(length));
  return text;
}

std::string MemoryText(uint32_t megabytes) {
  return Format(kMemoryFormat, megabytes);
}

}  // namespace

std::string SizeText(char letter, uint64_t bytes) {
  // The unit is chosen from the exact byte count, before rounding. One byte less than a gigabyte
  // is therefore still shown in megabytes, as "1024 MB", and zero bytes fall through to kilobytes.
  if (bytes >= kGigabyte)
    return Format(kGigabyteFormat, letter,
                  static_cast<double>(bytes) / static_cast<double>(kGigabyte));
  if (bytes >= kMegabyte)
    return Format(kMegabyteFormat, letter,
                  static_cast<double>(bytes) / static_cast<double>(kMegabyte));
  return Format(kKilobyteFormat, letter, static_cast<double>(bytes) / kKilobyte);
}

ProcessorFacts QueryProcessorFacts(HostFacts& host) {
  ProcessorFacts facts;
  uint32_t raw = 0;
  // The unsnapped clock is read once and snapped below where needed, because QueryProcessorSpeed
  // would hide the raw value that a 64-bit x86 processor keeps.
  const bool measured = QueryProcessorClock(host, 0, raw);
  int32_t code = kNoProcessorCode;
  if (QueryProcessorType(host, code)) facts.Code = code;
  if (facts.Code == kProcessorX86_64) {
    facts.Brand = QueryProcessorBrand(host);
    // Snapping would cap the speed at the highest standard one: 3200 MHz would turn into 450.
    if (measured) facts.SpeedMhz = raw;
  } else if (uint32_t snapped = 0; measured && SnapToStandardSpeed(raw, snapped)) {
    facts.SpeedMhz = snapped;
  }
  return facts;
}

std::string ProcessorName(const ProcessorFacts& processor) {
  // Handled before the table search, and with a fallback name, so a 64-bit x86 processor without a
  // brand string is not taken for an unknown one.
  if (processor.Code == kProcessorX86_64)
    return processor.Brand.empty() ? kUnnamedX86_64 : processor.Brand;
  for (const ProcessorNameEntry& entry : kProcessorNames) {
    if (entry.code == processor.Code) return entry.name;
  }
  return {};
}

std::string ProcessorText(const ProcessorFacts& processor) {
  const std::string name = ProcessorName(processor);
  if (name.empty()) return kUnknownProcessor;
  // A known processor whose speed could not be had shows its name alone.
  if (!processor.SpeedMhz) return name;
  return Format(kSpeedFormat, name.c_str(), *processor.SpeedMhz);
}

// The minor version is printed without padding, so 4 and 10 give "4.10" and 4 and 0 give "4.0".
// Every kind must set |name| or return inside the switch: a new kind without a case would pass a
// null pointer to the "%s" conversion.
std::string OperatingSystemText(const OsDescription& description) {
  const char* name = nullptr;
  switch (description.Kind) {
    case OsKind::kNone:
      return {};
    case OsKind::kWindows31:
      name = "Windows 3.1";
      break;
    case OsKind::kWindows95:
      name = "Windows 95";
      break;
    case OsKind::kWindows98:
      name = "Windows 98";
      break;
    case OsKind::kWindowsNtServer:
      name = "WinNT Server";
      break;
    case OsKind::kWindowsNtWorkstation:
      name = "WinNT Workstation";
      break;
    case OsKind::kLinux:
      name = "Linux";
      break;
  }
  return Format(kVersionFormat, name, description.Major, description.Minor);
}

// Relies on the letter form starting with exactly two characters, the letter and its colon, which
// are what gets replaced; the blank after them stays as the separator.
std::string SizeText(const ListedDrive& drive, uint64_t bytes) {
  std::string text = SizeText(drive.Letter, bytes);
  // "C: 6.00 GB" becomes "/home 6.00 GB".
  if (!drive.Name.empty()) text.replace(0, 2, drive.Name);
  return text;
}

std::vector<ListedDrive> ListHostDrives(HostFacts& host) {
  std::vector<ListedDrive> drives;
  // Index 0 stands for A:, which both queries refuse, so the list can start at B: at the earliest
  // and holds at most 25 drives.
  for (int index = 0; index < kLetterCount; ++index) {
    uint32_t type = platform::kDriveUnknown;
    std::string fileSystem;
    DriveSpace space;
    // Both queries run for every letter before the drive is judged.
    const bool kindKnown = QueryDriveKind(host, index, type, fileSystem);
    const bool spaceKnown = QueryDriveSpace(host, index, space);
    if (!kindKnown || !spaceKnown) continue;
    // B: is excused from the fixed-disk test only; it still needs both queries to have succeeded.
    if (type != platform::kDriveFixed && index != kFloppyIndex) continue;
    drives.push_back({static_cast<char>('A' + index), host.DriveName(DriveRootPath(index)),
                      space.Capacity, space.FreeSpace});
  }
  return drives;
}

ComputerFacts GatherComputerFacts(HostFacts& host, std::string_view notApplicable) {
  ComputerFacts facts;
  // When the query fails, both texts stay empty and the remaining facts are still gathered.
  if (OsDescription os; DescribeOperatingSystem(host, notApplicable, os)) {
    facts.OperatingSystem = OperatingSystemText(os);
    facts.ServicePack = os.ServicePack;
  }
  facts.Processor = ProcessorText(QueryProcessorFacts(host));
  uint32_t total = 0, available = 0;
  QueryMemorySize(host, total, available);
  facts.TotalMemory = MemoryText(total);
  facts.AvailableMemory = MemoryText(available);
  for (const ListedDrive& drive : ListHostDrives(host)) {
    facts.Drives.push_back({SizeText(drive, drive.Capacity), SizeText(drive, drive.FreeSpace)});
  }
  return facts;
}

std::vector<HostLine> HostReportLines(HostFacts& host, std::string_view notApplicable) {
  std::vector<HostLine> lines;
  // Operating system lines (none when the version query fails).
  platform::OsVersionInfo version;
  OsDescription os;
  if (host.GetVersion(version) && DescribeOperatingSystem(host, notApplicable, os)) {
    const std::string osLine = kOsLinePrefix + OperatingSystemText(os);
    if (version.PlatformId == platform::kPlatformWindowsNt) {
      lines.push_back({HostField::kPatchLevel, 0, kNtPatchLinePrefix + os.ServicePack});
      if (os.Kind != OsKind::kNone) lines.push_back({HostField::kOperatingSystem, 0, osLine});
    } else if (os.Kind != OsKind::kNone) {
      lines.push_back({HostField::kOperatingSystem, 0, osLine});
      lines.push_back({HostField::kPatchLevel, 0, kPatchLinePrefix + os.ServicePack});
    }
  }
  // The processor: speed 0 when it could not be had.
  const ProcessorFacts processor = QueryProcessorFacts(host);
  const std::string name = ProcessorName(processor);
  lines.push_back({HostField::kProcessor, 0,
                   kProcessorLinePrefix + (name.empty() ? std::string(kUnknownProcessor)
                                                        : Format(kLogSpeedFormat, name.c_str(),
                                                                 processor.SpeedMhz.value_or(0)))});
  uint32_t total = 0, available = 0;
  QueryMemorySize(host, total, available);
  lines.push_back({HostField::kTotalMemory, 0, Format(kTotalMemoryLineFormat, total)});
  lines.push_back({HostField::kAvailableMemory, 0, Format(kAvailableMemoryLineFormat, available)});
  int slot = 0;
  for (const ListedDrive& drive : ListHostDrives(host)) {
    lines.push_back(
        {HostField::kDiskCapacity, slot, kCapacityLinePrefix + SizeText(drive, drive.Capacity)});
    lines.push_back(
        {HostField::kDiskFreeSpace, slot, kFreeSpaceLinePrefix + SizeText(drive, drive.FreeSpace)});
    ++slot;
  }
  return lines;
}

// |diskSlot| matters for the two disk fields only. Free space in slot 2, for example, lies at 120
// + 2 * 30 = 180.
int HostFieldOffset(HostField field, int diskSlot) {
  switch (field) {
    case HostField::kOperatingSystem:
      return kOperatingSystemOffset;
    case HostField::kPatchLevel:
      return kPatchLevelOffset;
    case HostField::kProcessor:
      return kProcessorOffset;
    case HostField::kTotalMemory:
      return kTotalMemoryOffset;
    case HostField::kAvailableMemory:
      return kAvailableMemoryOffset;
    case HostField::kDiskCapacity:
    case HostField::kDiskFreeSpace:
      if (diskSlot < 0 || diskSlot >= kHostDiskSlots) return -1;
      return (field == HostField::kDiskCapacity ? kDiskCapacityOffset : kDiskFreeSpaceOffset) +
             diskSlot * kDiskSlotSpacing;
  }
  return -1;
}

void WriteHostDescription(std::span<char, kHostDescriptionSize> area,
                          const std::vector<HostLine>& lines) {
  for (const HostLine& line : lines) {
    const int offset = HostFieldOffset(line.Field, line.DiskSlot);
    // Lines without a valid place are skipped. Requiring the offset to be inside the area also
    // keeps the subtraction below from wrapping around.
    if (offset < 0 || static_cast<size_t>(offset) >= area.size()) continue;
    // One byte is held back for the zero: a field starting 10 bytes before the end takes at most 9
    // characters.
    const size_t room = area.size() - static_cast<size_t>(offset) - 1;
    const size_t length = std::min(line.Text.size(), room);
    // Only the text and its zero are written, so bytes that no line covers keep their previous
    // contents.
    std::memcpy(area.data() + offset, line.Text.data(), length);
    area[static_cast<size_t>(offset) + length] = '\0';
  }
}

}  // namespace veltr
