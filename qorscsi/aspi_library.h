// The request interface of libqorscsi: the three entry points' work, over the
// process's tables. Requests are either answered natively from the tables
// through the port back end, or forwarded unchanged to a host ASPI library,
// as the platform test decides at the first call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/system_version.h"
#include "qorscsi/host_aspi.h"
#include "qorscsi/port_backend.h"
#include "qorscsi/shared_tables.h"

namespace qorscsi {

class AspiLibrary {
 public:
  struct Services {
    PortDriver& driver;
    HostAspiLibrary& host;
    const platform::SystemVersion& version;
    platform::Clock& clock;
    // Where the back end's reports for the user go (none: dropped).
    BackEndReport report = {};
    // Which process holds which device (none: this process only, and no
    // other process is told or asked).
    DeviceHolds* holds = nullptr;
    // The canonical text of the chosen ports (PortSelection::canonical).
    std::string ports = {};
  };

  AspiLibrary(SharedTables& tables, SharedSection& section, Services services);

  // The work on new tables when the library loads: clear them, find the
  // ports and keep their count in the section.
  void InitialiseSystemTables();

  // SendASPI32Command: answers |srb| and returns its status.
  uint32_t SendASPI32Command(void* srb);
  // GetASPI32SupportInfo: SS_COMP in bits 8-15 and the adapter count in bits 0-7.
  uint32_t GetASPI32SupportInfo();
  // RescanPort: 1 when the port was rescanned, 0 otherwise.
  int RescanPort(int port);

  bool Forwarding() const { return forwardToHost_; }
  PortBackEnd& BackEnd() { return backEnd_; }

 private:
  void TestPlatform();
  uint32_t SendNative(void* srb);
  uint32_t AnswerHold(size_t index, SRB_HoldDevice* hold);
  int RescanForwarded(int port);

  SharedTables& tables_;
  SharedSection& section_;
  Services services_;
  PortBackEnd backEnd_;
  // Per process: host library handles and entry points are valid only in the
  // process that loaded them.
  bool platformTested_ = false;
  bool forwardToHost_ = false;
};

}  // namespace qorscsi
