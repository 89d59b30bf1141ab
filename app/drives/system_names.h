// A drive named as the system names it: the kernel's host:channel:target:LUN
// (H:C:T:L), its SCSI generic node (/dev/sgN), its tape nodes (/dev/nstN,
// /dev/stN and their mode letters) or a link to one of them
// (/dev/tape/by-id/...). The library reports each device's names
// (ScsiTransport::QueryDeviceNames, from the port driver, which reads them
// from sysfs); this finds the device a name stands for among them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

// Whether |text| is written as a system name of a drive: an absolute path
// under /dev/, or four decimal numbers H:C:T:L.
[[nodiscard]] bool IsSystemDriveName(std::string_view text);

// Whether the device the system calls |names| is the one |name| stands for;
// |resolved| is |name| with its links followed (the same for H:C:T:L). A
// tape node of any mode stands for the device st numbers the same.
[[nodiscard]] bool NamesTheDevice(const SystemDeviceNames& names, std::string_view name,
                                  std::string_view resolved);

// The address, as the library numbers it, of the device among every port's
// of |transport| that |name| stands for; nullopt when none does (or the
// path cannot be followed).
[[nodiscard]] std::optional<DriveAddress> FindDriveBySystemName(ScsiTransport& transport,
                                                                const std::string& name);

}  // namespace veltr
