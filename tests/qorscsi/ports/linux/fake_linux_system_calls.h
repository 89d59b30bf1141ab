// A stand-in for the kernel behind LinuxSystemCalls: device nodes are paths
// with programmed behaviour, descriptors are fake numbers, SG_IO records what
// it was given and answers as programmed.
#pragma once

#include <scsi/sg.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qorscsi/ports/linux/linux_system_calls.h"

namespace qorscsi::linux_testing {

// What SCSI_IOCTL_GET_IDLUN and SCSI_IOCTL_GET_BUS_NUMBER report.
struct FakeIdLun {
  int host = 0;
  int channel = 0;
  int target = 0;
  int lun = 0;
};

// How one device node behaves.
struct FakeNode {
  int readWriteError = 0;  // errno of an O_RDWR open; 0 opens
  int readOnlyError = 0;   // errno of an O_RDONLY open; 0 opens
  // errno of an O_EXCL open besides the above (EBUSY: another program has
  // the node open). As the sg driver does, an O_EXCL open also fails with
  // EBUSY while a descriptor of this fake has the node open.
  int exclusiveError = 0;
  // The answer to SG_GET_SCSI_ID; without one it fails with EINVAL, as on
  // the nodes of st, sd and ch.
  std::optional<sg_scsi_id> scsiId;
  // The answer to the older address ioctls; without one they fail with EINVAL.
  std::optional<FakeIdLun> idLun;
};

// One SG_IO call as the fake received it.
struct SgIoCall {
  std::string path;
  sg_io_hdr_t header{};
  std::vector<uint8_t> cdb;  // header.cmd_len bytes at header.cmdp
};

// How SG_IO answers.
struct SgIoReply {
  int error = 0;  // errno of the ioctl itself; 0 lets it complete
  uint8_t status = 0;
  uint16_t hostStatus = 0;
  uint16_t driverStatus = 0;
  std::vector<uint8_t> sense;  // written up to mx_sb_len, as the kernel does
  // sb_len_wr to report; the number of bytes written when unset.
  std::optional<uint8_t> senseLengthWritten;
};

class FakeLinuxSystemCalls : public LinuxSystemCalls {
 public:
  ~FakeLinuxSystemCalls() override;

  [[nodiscard]] int Open(const std::string& path, int flags) override;
  void Close(int fd) override;
  [[nodiscard]] int Ioctl(int fd, unsigned long request, void* arg) override;

  // Descriptors open now.
  size_t OpenCount() const { return open_.size(); }

  std::map<std::string, FakeNode> nodes;  // paths that exist; others are ENOENT
  SgIoReply reply;
  // Each open attempt: path and flags.
  std::vector<std::pair<std::string, int>> opens;
  std::vector<SgIoCall> sgIoCalls;

 private:
  std::map<int, std::string> open_;
  int nextFd_ = 100;
};

}  // namespace qorscsi::linux_testing
