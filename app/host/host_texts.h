// The texts made from the host facts: those of the Computer page (operating
// system, service pack, processor, memory, and the list of drives with their
// capacity and free space), and the host lines of the identity report, which
// go to the test log and into the drive record's HostDescription area.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/drive_record.h"
#include "app/host/host_probe.h"
#include "platform/host_facts.h"

namespace veltr {

// ---- Sizes ----

// "%c: %2.2f GB" from 2^30 bytes, "%c: %4.f MB" from 2^20 bytes, else
// "%c: %3.f KB", with the drive letter and the bytes in that unit.
std::string SizeText(char letter, uint64_t bytes);

// ---- Processor ----

// What the probe found about the processor.
struct ProcessorFacts {
  int32_t Code = kNoProcessorCode;
  std::optional<uint32_t> SpeedMhz;  // snapped; unsnapped for kProcessorX86_64
  std::string Brand;                 // kProcessorX86_64 only
};

// The processor type and the speed of processor 0 (one measurement).
ProcessorFacts QueryProcessorFacts(platform::HostFacts& host);

// The processor's name by its type code ("Intel Pentium", "Alpha 21164",
// the brand string of a 64-bit x86 processor, ...); empty for no code or an
// unknown one.
std::string ProcessorName(const ProcessorFacts& processor);

// The Computer page's text: "<name> %u MHz"; the name alone when the speed
// is unknown; "UNKNOWN" for an unknown processor.
std::string ProcessorText(const ProcessorFacts& processor);

// ---- Operating system ----

// The Computer page's text of a kind: "Windows 98 4.10", "WinNT Server 4.0",
// "Linux 6.1", ...; empty for OsKind::kNone.
std::string OperatingSystemText(const OsDescription& description);

// ---- Drives ----

struct ListedDrive {
  char Letter = 0;
  std::string Name;  // the system's name for it (a mount point); empty: none
  uint64_t Capacity = 0;
  uint64_t FreeSpace = 0;
};

// The drives the pages list: for A: to Z:, QueryDriveKind and QueryDriveSpace
// both succeed, and the drive is a fixed disk or B:.
std::vector<ListedDrive> ListHostDrives(platform::HostFacts& host);

// The size text of a listed drive: SizeText with the drive's name (a mount
// point such as "/home") in place of its letter and colon, where it has one.
std::string SizeText(const ListedDrive& drive, uint64_t bytes);

// ---- Computer page ----

struct ComputerFacts {
  std::string OperatingSystem;
  std::string ServicePack;
  std::string Processor;
  std::string TotalMemory;  // "%u MB"
  std::string AvailableMemory;
  struct Row {
    std::string Capacity;
    std::string FreeSpace;
  };
  std::vector<Row> Drives;
};

// Everything the Computer page shows. |notApplicable| is string 371.
ComputerFacts GatherComputerFacts(platform::HostFacts& host, std::string_view notApplicable);

// ---- Identity report ----

// Where a host line goes in HostDescription.
enum class HostField {
  kOperatingSystem,
  kPatchLevel,
  kProcessor,
  kTotalMemory,
  kAvailableMemory,
  kDiskCapacity,
  kDiskFreeSpace,
};

struct HostLine {
  HostField Field = HostField::kOperatingSystem;
  int DiskSlot = 0;  // the k-th listed disk, for the disk fields
  std::string Text;
};

// The host lines of the identity report, in the order they are logged:
// operating system lines, the processor line, the two memory lines, and a
// capacity and a free-space line per listed disk. |notApplicable| is string
// 371.
std::vector<HostLine> HostReportLines(platform::HostFacts& host, std::string_view notApplicable);

// Number of disk slots of HostDescription.
inline constexpr int kHostDiskSlots = 26;

// The offset of a field inside HostDescription (0 is byte 303 of the drive
// record); -1 for a disk slot outside 0 to 25.
int HostFieldOffset(HostField field, int diskSlot);

// Writes |lines| into |area| in order, each at its field's offset with its
// terminating zero. A text longer than its field runs on into the fields
// after it (a later text overwrites what ran into its own field), but never
// past the area: a text that would is cut so that its zero is the area's
// last byte.
void WriteHostDescription(std::span<char, kHostDescriptionSize> area,
                          const std::vector<HostLine>& lines);

}  // namespace veltr
