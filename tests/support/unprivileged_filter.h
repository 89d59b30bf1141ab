// Linux's SCSI command filter for a process without CAP_SYS_RAWIO, as a port
// driver around another: commands on the kernel's list pass (the writing ones
// only on a node open for writing, as the program opens them), every other
// command fails with EPERM before it reaches the device.
#pragma once

#include <cerrno>
#include <set>

#include "qorscsi/port_driver.h"

namespace veltr_test {

class UnprivilegedFilter final : public qorscsi::ForwardingPortDriver {
 public:
  using ForwardingPortDriver::ForwardingPortDriver;

  // The opcodes the kernel lets anybody send, as far as a tape drive meets
  // them: TEST UNIT READY, REQUEST SENSE, READ (6), ERASE, MODE SELECT (6),
  // MODE SENSE (6), START STOP / LOAD UNLOAD, RECEIVE DIAGNOSTIC RESULTS,
  // PREVENT ALLOW, INQUIRY, WRITE (6), READ (10), WRITE (10), SEEK (10) (the
  // opcode of LOCATE (10)), READ BUFFER, LOG SELECT, LOG SENSE, MODE SELECT
  // (10), MODE SENSE (10), REPORT LUNS.
  static inline const std::set<uint8_t> kAllowed = {0x00, 0x03, 0x08, 0x0A, 0x12, 0x15, 0x19,
                                                    0x1A, 0x1B, 0x1C, 0x1E, 0x28, 0x2A, 0x2B,
                                                    0x3C, 0x4C, 0x4D, 0x55, 0x5A, 0xA0};
  int refused = 0;  // commands refused so far

  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    if (request.Cdb == nullptr || request.CdbLength == 0 || kAllowed.count(request.Cdb[0]) == 0) {
      ++refused;
      return EPERM;
    }
    return ForwardingPortDriver::PassThrough(handle, request, result);
  }
};

}  // namespace veltr_test
