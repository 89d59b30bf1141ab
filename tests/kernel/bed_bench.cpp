// kernel-bed-bench [MIB]: in the kernel bed's guest, a write pass of the same
// bytes (32 MiB unless told) to tgt's tape in 32 KiB blocks through the whole
// stack (kernel_guest_tape_bench) against dd to /dev/nst0 in the same guest;
// prints both rates and their ratio. Needs root, as the bed does.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/iscsi_tgt/tgt_target.h"
#include "tests/kernel/kernel_guest.h"

int main(int argc, char** argv) {
  using namespace veltr_test;
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 32;
  if (mebibytes <= 0 || mebibytes > 1024) {
    std::fprintf(stderr, "usage: kernel-bed-bench [MIB, 1 to 1024]\n");
    return 2;
  }
  TgtTarget target;
  TgtOptions tape;
  tape.TapeMegabytes = static_cast<uint32_t>(mebibytes * 3 + 16);
  std::string error;
  if (!target.Start(tape, &error)) {
    std::fprintf(stderr, "kernel-bed-bench: tgt cannot run here: %s\n", error.c_str());
    return 1;
  }
  GuestOptions options;
  options.TapePortal = target.Portal();
  options.TapeTarget = kTgtTargetName;
  options.TapeLun = kTgtTapeLun;
  KernelGuest guest;
  if (!guest.Start(options, &error)) {
    std::fprintf(stderr, "kernel-bed-bench: the guest cannot start: %s\n", error.c_str());
    return 1;
  }
  const std::string count = std::to_string(mebibytes * 32);  // 32 KiB blocks
  // Two rounds, each pass starting at the beginning of the tape; the best of
  // each way counts.
  const std::string pass =
      std::string(VELTR_GUEST_TAPE_BENCH) + " " + std::to_string(mebibytes) +
      " && start=$(date +%s.%N) && dd if=/tmp/pattern.bin of=/dev/nst0 bs=32k count=" + count +
      " status=none && end=$(date +%s.%N) && awk \"BEGIN { print \\\"dd\\\", $end - $start }\"";
  const GuestOutcome outcome =
      guest.Run("set -e\n" + pass + "\n" + pass + "\n", std::chrono::seconds(600));
  if (outcome.Status != 0) {
    std::fprintf(stderr, "kernel-bed-bench: the guest's pass failed:\n%s\n",
                 outcome.Output.c_str());
    return 1;
  }
  double stack = 0;
  double dd = 0;
  std::istringstream lines(outcome.Output);
  std::string word;
  double value = 0;
  while (lines >> word >> value) {
    if (word == "stack" && (stack == 0 || value < stack)) stack = value;
    if (word == "dd" && (dd == 0 || value < dd)) dd = value;
  }
  if (stack <= 0 || dd <= 0) {
    std::fprintf(stderr, "kernel-bed-bench: no timings in:\n%s\n", outcome.Output.c_str());
    return 1;
  }
  std::printf("guest: %s, booted in %.1f s; %ld MiB in 32 KiB blocks to tgt's tape\n",
              guest.Accelerator().c_str(), guest.BootSeconds(), mebibytes);
  std::printf("whole stack (ExecuteScsiCommand -> libqorscsi -> sg): %8.2f MiB/s\n",
              static_cast<double>(mebibytes) / stack);
  std::printf("dd to /dev/nst0:                                       %8.2f MiB/s\n",
              static_cast<double>(mebibytes) / dd);
  std::printf("ratio (stack / dd):                                    %8.3f\n", dd / stack);
  return 0;
}
