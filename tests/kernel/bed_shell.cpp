// kernel-bed-shell: the kernel bed's guest with an interactive shell on this
// terminal, for looking around by hand (tests/kernel/shell starts it). tgt's
// tape is on the guest's virtio-scsi controller as in the tests; the guest
// ends when the shell does (exit, or Ctrl-A X to QEMU).
#include <cstdio>
#include <string>

#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/kernel/kernel_guest.h"

int main() {
  using namespace veltr_test;
  TgtTarget target;
  TgtOptions tape;
  tape.Vendor = "XR";
  tape.Product = "DDS4-DRIVE";
  std::string error;
  if (!target.Start(tape, &error)) {
    std::fprintf(stderr, "kernel-bed-shell: tgt cannot run here: %s\n", error.c_str());
    return 1;
  }
  GuestOptions options;
  options.TapePortal = target.Portal();
  options.TapeTarget = kTgtTargetName;
  options.TapeLun = kTgtTapeLun;
  options.Shell = true;
  KernelGuest guest;
  if (!guest.Start(options, &error)) {
    std::fprintf(stderr, "kernel-bed-shell: the guest cannot start: %s\n", error.c_str());
    return 1;
  }
  return guest.WaitUntilEnded();
}
