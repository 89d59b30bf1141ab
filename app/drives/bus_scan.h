// The bus scan: every host adapter the pass-through library reports is
// rescanned, every target and LUN on it is probed with INQUIRY, and every
// device that answers becomes an entry of the selection tree, the maker's
// supported drives marked. A supported drive is one whose identity matches a
// record of the drive profile table; the matching record is copied into
// CurrentDrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/drives/drive_selection.h"

namespace veltr {

// Lower-case words in an adapter's manager id or identifier that keep the
// adapter out of the scan (IDE and ESDI ports carry no tape drive of ours).
inline constexpr std::string_view kAdapterFilterWords[] = {"atapi", "esdi"};
// LUNs probed on every target.
inline constexpr int kLunsPerTarget = 8;
// The byte of SC_HA_INQUIRY's HA_Unique that gives the targets an adapter
// offers.
inline constexpr size_t kUniqueTargetsByte = 3;
// The peripheral device type of a tape drive, and the text a stored INQUIRY
// vendor must contain for an unreachable tape drive to count as supported.
inline constexpr int kSequentialAccessType = 1;
inline constexpr char kSupportedVendorText[] = "XR";
// The format of a device entry when the string table's is unusable.
inline constexpr char kDefaultDeviceEntryFormat[] = "Target %3d LUN %2d: %s";

// Why a device is not a supported drive, in the words of |strings|: its
// peripheral device type |type|, its INQUIRY vendor, whether it answered the
// product-code page and the code it gave decide, in that order ("it is not
// a tape drive", ..., "its product code ... is not in the drive profile
// table veltr.dat").
[[nodiscard]] std::string NotSupportedText(const StringSource& strings, int type,
                                           std::string_view vendor, bool answeredProductCode,
                                           const std::string& productCode);

// An adapter the last scan listed.
struct FoundAdapter {
  int Port = 0;
  int OwnId = 0;
  std::string ManagerId;
  std::string Identifier;
};

// A device the last scan listed, with the identity its entry shows.
struct FoundDevice {
  DriveAddress Address;
  int Type = -1;  // peripheral device type
  std::string Vendor;
  std::string Product;
  std::string Revision;
  bool Supported = false;
  bool Unreachable = false;  // held by the system: the identity is the stored one
  // Why it is not a supported drive (string 5002 to 5005 with the product
  // code); empty for a supported drive.
  std::string WhyNotSupported;
  // What the system calls it (on Linux its H:C:T:L, sg and st nodes).
  SystemDeviceNames Names;
  // Who holds it, when another program's run keeps it from this process
  // (HolderOfRefusal): the identity is what the system keeps of it.
  std::string HeldBy;
};

// What the last scan found: counts, and the adapters and devices listed.
struct ScanSummary {
  int Adapters = 0;          // adapter entries added
  int FilteredAdapters = 0;  // adapters left out by the filter words
  int Probes = 0;            // INQUIRY probes sent
  int Devices = 0;           // device entries added
  int SupportedDrives = 0;   // of them, supported drives
  int RefusedProbes = 0;     // probes the system refused (no permission)
  std::vector<FoundAdapter> FoundAdapters;
  std::vector<FoundDevice> FoundDevices;
};

class BusScan {
 public:
  // The scan over |services| into |page|; both must outlive it.
  BusScan(DiscoveryServices& services, SelectionPageState& page);

  // The handler of the Rescan command (1001) and of the first mouse movement
  // over the selection page. Clears DriveSelected, fills the tree, copies
  // the profile of each supported drive found into CurrentDrive and sets the
  // message text: empty when a supported drive was found, else string 152,
  // with the troubleshooting dialog (and, when the system refused to open
  // devices, a notice saying how to get access) shown.
  void ScanBuses();

  // What the last scan found.
  const ScanSummary& LastScan() const { return summary_; }

 private:
  void ScanPort(int port, int targets, const std::string& entryFormat);
  void ProbeDevice(const DriveAddress& address, const std::string& entryFormat);
  void ShowAccessNotice();

  DiscoveryServices& services_;
  SelectionPageState& page_;
  ScanSummary summary_;
};

// Target ids probed on an adapter that does not say how many it offers, the
// most a request block can name, and the unique byte 3 of an adapter that
// offers them all.
inline constexpr int kDefaultTargets = 128;
inline constexpr int kMaxTargets = 256;
inline constexpr uint8_t kAllTargetsByte = 0xFF;

// Returns the number of target ids to probe on an adapter whose unique byte
// 3 is |uniqueByte3|: 1 to 8 gives 8, 9 to 16 gives 16, 129 to 254 that
// many, 255 all 256, anything else (0, 17 to 128) 128.
[[nodiscard]] int TargetCount(uint8_t uniqueByte3);

// Whether an adapter with this manager id and identifier is left out of the
// scan: either contains a filter word, ignoring case.
[[nodiscard]] bool IsFilteredAdapter(std::string_view managerId, std::string_view identifier);

// Whether a probe's request status says the system refused the request
// (SS_ACCESS_DENIED: a node it would not open), and no other failure.
[[nodiscard]] bool IsAccessRefused(int status);

// Returns the text of a device entry: |format| (string 5000) with the target,
// the LUN and the identity. A format that does not take exactly an integer,
// an integer and a text, in that order, is replaced by
// kDefaultDeviceEntryFormat.
[[nodiscard]] std::string FormatDeviceEntry(const std::string& format, int target, int lun,
                                            std::string_view identity);

}  // namespace veltr
