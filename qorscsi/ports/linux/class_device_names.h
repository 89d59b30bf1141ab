// How the class devices the library asks for by the original platform's
// names map onto Linux device nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorscsi {

// The node under /dev for a class device name: "Tape<n>" -> "nst<n>" (the
// non-rewinding tape node, so opening it moves no tape), "PhysicalDrive<n>" ->
// the kernel's disk name (DiskNodeName), "MediaChanger<n>" -> "sch<n>".
// <n> is a decimal number as the original platform writes it: digits only,
// no sign, no leading zero, at most INT_MAX. Names are case-sensitive. Returns
// nullopt for every other name, among them "Scanner<n>" and drive letters
// "<c>:", which have no Linux counterpart.
[[nodiscard]] std::optional<std::string> ClassDeviceNodeName(std::string_view name);

// The kernel's name for SCSI disk number |index|: sda .. sdz, sdaa .. sdzz,
// sdaaa, ... (0 -> "sda", 25 -> "sdz", 26 -> "sdaa").
[[nodiscard]] std::string DiskNodeName(uint32_t index);

}  // namespace qorscsi
