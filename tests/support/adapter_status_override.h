// Makes the commands of an EmulatedStack end with a host adapter status, the
// way a host library reports a data overrun or underrun (SRB_HaStat 12h):
// the device answers as usual, then the request block reads SS_ERR with the
// given SRB_HaStat. One override at a time per process; it must not outlive
// the stack, and the stack's transport stays bound to it.
#pragma once

#include <cstdint>

#include "qorscsi/aspi_library.h"
#include "qorscsi/srb.h"
#include "tests/support/emulated_stack.h"

namespace veltr_test {

class HostAdapterStatusOverride {
 public:
  // Rebinds |stack|'s transport through the override, which sets |haStat|
  // (0: leave the outcome as it is) on every executed command.
  HostAdapterStatusOverride(EmulatedStack& stack, uint8_t haStat) {
    library_ = &stack.Library();
    haStat_ = haStat;
    stack.transport.BindEntryPoints({&Send, &SupportInfo, &Rescan});
  }
  ~HostAdapterStatusOverride() { haStat_ = qorscsi::HASTAT_OK; }
  HostAdapterStatusOverride(const HostAdapterStatusOverride&) = delete;
  HostAdapterStatusOverride& operator=(const HostAdapterStatusOverride&) = delete;

  // Changes the status set from now on.
  void Set(uint8_t haStat) { haStat_ = haStat; }

 private:
  static uint32_t Send(void* srb) {
    const uint32_t result = library_->SendASPI32Command(srb);
    auto* header = static_cast<qorscsi::SRB_Header*>(srb);
    if (header->SRB_Cmd != qorscsi::SC_EXEC_SCSI_CMD || haStat_ == qorscsi::HASTAT_OK) {
      return result;
    }
    auto* exec = static_cast<qorscsi::SRB_ExecSCSICmd*>(srb);
    exec->SRB_HaStat = haStat_;
    exec->SRB_Status = qorscsi::SS_ERR;
    return qorscsi::SS_ERR;
  }
  static uint32_t SupportInfo() { return library_->GetASPI32SupportInfo(); }
  static int Rescan(int port) { return library_->RescanPort(port); }

  static inline qorscsi::AspiLibrary* library_ = nullptr;
  static inline uint8_t haStat_ = qorscsi::HASTAT_OK;
};

}  // namespace veltr_test
