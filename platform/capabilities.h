// The process's capabilities (Linux): which privileged operations the kernel
// lets it do without being root.
#pragma once

namespace platform {

// CAP_SYS_RAWIO: among others, sending any SCSI command through SG_IO;
// without it the kernel lets through only its list of harmless commands.
inline constexpr int kCapSysRawio = 17;

// Whether capability |capability| is in the process's effective set; false
// when the system cannot say.
[[nodiscard]] bool HasEffectiveCapability(int capability);

}  // namespace platform
