// Which port driver the library uses, chosen when it loads from the
// environment variable QORSCSI_PORTS:
//   unset, empty or "linux"  the Linux SCSI subsystem (sysfs and SG_IO)
//   "sim"                    the emulator's default scenario
//   "sim:PATH"               the emulator, with the scenario file PATH
//   "iscsi:PORTAL[,...]"     drives on other machines over iSCSI, one port a
//                            portal (HOST[:PORT][/TARGET-IQN]; iscsi_portals.h)
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_portals.h"
#include "qorscsi/srb.h"

namespace qorscsi {

// The variable's name is kPortsVariable (srb.h).

struct PortSelection {
  enum class Kind { kLinux, kSim, kIscsi };
  Kind kind = Kind::kLinux;
  std::string scenarioPath;          // kSim only; empty for the default scenario
  std::vector<IscsiPortal> portals;  // kIscsi only
  // The selection in one canonical text ("linux", "sim", "sim:/abs/path",
  // "iscsi:host:3260,..."): processes that chose the same ports have the
  // same text, however they named them.
  std::string canonical = "linux";
};

// Parses a QORSCSI_PORTS value (nullptr = unset). False, with a message in
// |error|, for a value it does not know.
[[nodiscard]] bool ParsePortSelection(const char* value, PortSelection* selection,
                                      std::string* error);

// Makes the chosen driver; nullptr with a message in |error| on failure (for
// example a scenario file that cannot be read or parsed, or a CHAP credential
// file that is refused).
std::unique_ptr<PortDriver> MakePortDriver(const PortSelection& selection, std::string* error);

}  // namespace qorscsi
