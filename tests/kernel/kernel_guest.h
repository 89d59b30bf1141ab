// A Linux guest for tests against a real kernel's SCSI stack: Debian's own
// kernel package (fetched and unpacked by make-guest-image, never installed
// here) booted under qemu-system-x86_64, with KVM when /dev/kvm works and
// TCG otherwise. The guest's root folder is this machine's, shared read-only
// over 9p, so every program built here runs there at the same path; /tmp,
// /run and /dev are the guest's own. SCSI devices sit on one virtio-scsi
// controller: tgt's tape through QEMU's iSCSI driver as a scsi-generic
// device. The guest is stopped and its folder removed when the object goes.
//
// Commands run in the guest as root through a spool folder on a second,
// writable 9p share (guest-init describes the guest's side); QEMU's monitor
// (QMP) takes device_del, device_add and the like.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace veltr_test {

// The tape's place on the guest's virtio-scsi controller, and the ids of the
// QEMU objects behind it (for device_del and device_add).
inline constexpr char kGuestTapeDevice[] = "tape";
inline constexpr char kGuestTapeBackend[] = "tape-backend";
inline constexpr char kGuestScsiBus[] = "scsi0.0";

struct GuestOptions {
  // tgt's tape: the portal "HOST:PORT", the target's name and the tape's LUN.
  // No tape when the portal is empty.
  std::string TapePortal;
  std::string TapeTarget;
  uint32_t TapeLun = 0;
  // An interactive shell on the serial line, which is this process's
  // terminal, in place of the console log (the request server still runs).
  bool Shell = false;
};

struct GuestOutcome {
  int Status = -1;     // the commands' exit status; -1 when they did not end in time
  std::string Output;  // their standard output and error, as one text
};

class KernelGuest {
 public:
  KernelGuest() = default;
  ~KernelGuest();
  KernelGuest(const KernelGuest&) = delete;
  KernelGuest& operator=(const KernelGuest&) = delete;

  // Makes the guest image when needed and boots the guest until it serves
  // requests. False, with the reason in |error| (the console's last lines
  // among it), when it cannot.
  bool Start(const GuestOptions& options, std::string* error);
  // Stops the guest (idempotent).
  void Stop();
  // Waits until QEMU ends by itself (the shell's guest after the shell
  // exits). Returns QEMU's exit status.
  int WaitUntilEnded();

  // Runs |script| with sh as root in the guest, in /tmp, and waits at most
  // |limit| for it to end.
  GuestOutcome Run(const std::string& script,
                   std::chrono::seconds limit = std::chrono::seconds(120));
  // The same in two halves: Begin hands the script to the guest and returns
  // its request's name, Wait waits for it.
  std::string Begin(const std::string& script);
  GuestOutcome Wait(const std::string& request,
                    std::chrono::seconds limit = std::chrono::seconds(120));
  // Sends one QMP command (a JSON object) to QEMU's monitor. True when QEMU
  // answered with "return"; its answer line goes to |reply|.
  bool Monitor(const std::string& command, std::string* reply = nullptr);

  // How the guest runs: "kvm" or "tcg".
  [[nodiscard]] const std::string& Accelerator() const { return accelerator_; }
  // Seconds from QEMU's start until the guest served requests.
  [[nodiscard]] double BootSeconds() const { return bootSeconds_; }
  // The last |lines| lines of the guest's console.
  [[nodiscard]] std::string ConsoleTail(size_t lines = 30) const;

 private:
  bool Boot(const GuestOptions& options, const std::string& accelerator, std::string* error);
  void EndQemu();

  pid_t qemu_ = -1;
  std::filesystem::path folder_;  // the bed's temporary folder; share/ is the guest's /run/bed
  std::string accelerator_;
  double bootSeconds_ = 0;
  uint64_t requests_ = 0;
};

}  // namespace veltr_test
