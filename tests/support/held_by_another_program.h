// A drive another program holds as Linux keeps it from every other process
// (its sg node opened exclusively), as a port driver around another: INQUIRY
// of the standard data and of the pages the kernel keeps still answers (the
// Linux driver answers it from sysfs), every other command to the drive
// fails with EBUSY before it reaches it, and the system tells the hold.
#pragma once

#include <cerrno>
#include <memory>
#include <string>

#include "qorscsi/port_driver.h"

namespace veltr_test {

class HeldByAnotherProgram final : public qorscsi::ForwardingPortDriver {
 public:
  // The drive at target |target| of every port, held by |holder| (empty:
  // nothing is known of it).
  HeldByAnotherProgram(std::unique_ptr<qorscsi::PortDriver> inner, uint8_t target,
                       std::string holder)
      : ForwardingPortDriver(std::move(inner)), target_(target), holder_(std::move(holder)) {}

  bool held = true;  // false: the other program has let the drive go

  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    if (held && request.Address.TargetId == target_ && !KeptByTheKernel(request)) return EBUSY;
    return ForwardingPortDriver::PassThrough(handle, request, result);
  }
  bool HeldElsewhere(const qorscsi::ScsiAddress& address, std::string* holder) override {
    if (!held || address.TargetId != target_) return false;
    if (holder != nullptr) *holder = holder_;
    return true;
  }

 private:
  // INQUIRY of the standard data or of page 0 or 80h.
  static bool KeptByTheKernel(const qorscsi::PassThroughRequest& request) {
    constexpr uint8_t kInquiry = 0x12;
    constexpr uint8_t kUnitSerialPage = 0x80;
    if (request.CdbLength < 6 || request.Cdb[0] != kInquiry) return false;
    const bool vpd = (request.Cdb[1] & 0x01) != 0;
    return vpd ? request.Cdb[2] == 0 || request.Cdb[2] == kUnitSerialPage : request.Cdb[2] == 0;
  }

  const uint8_t target_;
  const std::string holder_;
};

}  // namespace veltr_test
