// A real iSCSI tape target for tests and benchmarks: tgtd (Linux SCSI target
// framework, Debian package tgt) started as a child of this process on
// 127.0.0.1 and a free port of its own, with one target whose LUN 1 is tgt's
// SSC tape emulation over a tape image in a temporary folder (LUN 0 is tgt's
// controller). The target is stopped and the folder removed when the object
// goes; nothing is left running.
//
// tgtd keeps its control socket in /var/run/tgtd (socket.N, N the control
// port, at most 32767): each target here takes N from its iSCSI port number,
// so that several can run at once and none meets a system-wide tgtd (N 0).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltr_test {

inline constexpr char kTgtTargetName[] = "iqn.2024-01.org.veltr.test:tape";
inline constexpr uint8_t kTgtTapeLun = 1;

struct TgtOptions {
  uint32_t TapeMegabytes = 64;
  // When set, the target asks for CHAP with these credentials.
  std::string ChapUser;
  std::string ChapPassword;
  // When set, the tape's INQUIRY vendor and product (else tgt's own: IET,
  // VIRTUAL-TAPE).
  std::string Vendor;
  std::string Product;
};

class TgtTarget {
 public:
  TgtTarget() = default;
  ~TgtTarget();
  TgtTarget(const TgtTarget&) = delete;
  TgtTarget& operator=(const TgtTarget&) = delete;

  // Starts tgtd and makes the tape target. False, with the reason in |error|,
  // when tgt is missing or cannot start here.
  bool Start(const TgtOptions& options, std::string* error);
  // Stops tgtd (idempotent).
  void Stop();

  [[nodiscard]] uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT"
  [[nodiscard]] std::string Portal() const;
  [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
  // tgtd's process id while it runs, else -1.
  [[nodiscard]] pid_t Pid() const { return pid_; }

  // Runs tgtadm against this tgtd with |arguments|; true when it exits 0.
  bool Admin(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
  // Closes every initiator's connection to the target from the target's side.
  // Returns how many were closed, -1 on failure.
  int DropConnections() const;

 private:
  bool WaitUntilReady(std::string* error);

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  uint16_t control_ = 0;  // tgtd's control port
  std::filesystem::path folder_;
};

}  // namespace veltr_test
