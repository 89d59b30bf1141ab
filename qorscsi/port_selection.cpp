/*
 * Turns the text of the ports setting into a PortSelection, and a PortSelection into a driver.
 * Parsing starts from the default, the Linux ports, and fills in the kind, that kind's own data
 * and the canonical text. Making the driver looks at the kind and its data alone, so a selection
 * should come from a parse that returned true.
 */
#include "qorscsi/port_selection.h"

#include <cstdlib>
#include <string_view>

#include "qorscsi/ports/iscsi/iscsi_port_driver.h"
#include "qorscsi/ports/linux/linux_port_driver.h"
#include "qorscsi/ports/sim/sim_port_driver.h"

namespace qorscsi {

bool ParsePortSelection(const char* value, PortSelection* selection, std::string* error) {
  const std::string_view text = value != nullptr ? value : "";
  *selection = PortSelection{};
  if (text.empty() || text == kLinuxPortsName) return true;
  if (text == "sim") {
    selection->kind = PortSelection::Kind::kSim;
    selection->canonical = "sim";
    return true;
  }
  constexpr std::string_view kSimPrefix = "sim:";
  // A bare "sim:" with no path fails this test and ends at the error message below.
  if (text.starts_with(kSimPrefix) && text.size() > kSimPrefix.size()) {
    std::string path(text.substr(kSimPrefix.size()));
    // Compare scenario files by their full path, however they were named.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      // A path that realpath cannot resolve, such as that of a missing file, stays as given and
      // the parse still succeeds.
      path = resolved;
      // With a null buffer realpath allocates the result, which the caller must free.
      free(resolved);
    }
    selection->kind = PortSelection::Kind::kSim;
    selection->scenarioPath = path;
    selection->canonical = std::string(kSimPrefix) + path;
    return true;
  }
  constexpr std::string_view kIscsiPrefix = "iscsi:";
  if (text.starts_with(kIscsiPrefix)) {
    std::string reason;
    if (!ParseIscsiPortals(text.substr(kIscsiPrefix.size()), &selection->portals, &reason)) {
      *error = std::string(kPortsVariable) + ": " + reason;
      *selection = PortSelection{};
      return false;
    }
    selection->kind = PortSelection::Kind::kIscsi;
    selection->canonical = std::string(kIscsiPrefix);
    // Portals are joined by commas without a leading one: two give "iscsi:FIRST,SECOND".
    for (size_t i = 0; i < selection->portals.size(); ++i)
      selection->canonical += (i == 0 ? "" : ",") + selection->portals[i].Text();
    return true;
  }
  *error = std::string(kPortsVariable) + "='" + std::string(text) +
           "' is not a port driver; use 'linux', 'sim', 'sim:SCENARIO-FILE' or "
           "'iscsi:HOST[:PORT][/TARGET][,...]'";
  return false;
}

std::unique_ptr<PortDriver> MakePortDriver(const PortSelection& selection, std::string* error) {
  switch (selection.kind) {
    case PortSelection::Kind::kLinux:
      return MakeLinuxPortDriver();
    case PortSelection::Kind::kSim:
      return MakeSimPortDriver(selection.scenarioPath, error);
    case PortSelection::Kind::kIscsi:
      return MakeIscsiPortDriver(selection.portals, error);
  }
  return nullptr;
}

}  // namespace qorscsi
