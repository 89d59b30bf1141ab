#include "tests/qorscsi/ports/linux/fake_linux_system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/scsi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qorscsi::linux_testing {
namespace {

constexpr unsigned kLunShift = 8;
constexpr unsigned kChannelShift = 16;
constexpr unsigned kHostShift = 24;
constexpr uint32_t kByteMask = 0xFF;

// SCSI_IOCTL_GET_IDLUN's argument.
struct IdLunArgument {
  uint32_t devId;
  uint32_t hostUniqueId;
};

}  // namespace

FakeLinuxSystemCalls::~FakeLinuxSystemCalls() {
  EXPECT_TRUE(open_.empty()) << open_.size() << " descriptors left open";
}

int FakeLinuxSystemCalls::Open(const std::string& path, int flags) {
  opens.emplace_back(path, flags);
  auto node = nodes.find(path);
  if (node == nodes.end()) return -ENOENT;
  const int error =
      (flags & O_ACCMODE) == O_RDONLY ? node->second.readOnlyError : node->second.readWriteError;
  if (error != 0) return -error;
  if ((flags & O_EXCL) != 0) {
    if (node->second.exclusiveError != 0) return -node->second.exclusiveError;
    for (const auto& [fd, openPath] : open_) {
      if (openPath == path) return -EBUSY;
    }
  }
  const int fd = nextFd_++;
  open_.emplace(fd, path);
  return fd;
}

void FakeLinuxSystemCalls::Close(int fd) {
  EXPECT_EQ(open_.erase(fd), 1u) << "close of descriptor " << fd << " that is not open";
}

int FakeLinuxSystemCalls::Ioctl(int fd, unsigned long request, void* arg) {
  auto file = open_.find(fd);
  if (file == open_.end()) {
    ADD_FAILURE() << "ioctl on descriptor " << fd << " that is not open";
    return -EBADF;
  }
  const FakeNode& node = nodes[file->second];
  switch (request) {
    case SG_GET_SCSI_ID:
      if (!node.scsiId) return -EINVAL;
      std::memcpy(arg, &*node.scsiId, sizeof(sg_scsi_id));
      return 0;
    case SCSI_IOCTL_GET_IDLUN: {
      if (!node.idLun) return -EINVAL;
      const FakeIdLun& id = *node.idLun;
      IdLunArgument answer{};
      answer.devId = (uint32_t(id.target) & kByteMask) |
                     (uint32_t(id.lun) & kByteMask) << kLunShift |
                     (uint32_t(id.channel) & kByteMask) << kChannelShift |
                     (uint32_t(id.host) & kByteMask) << kHostShift;
      std::memcpy(arg, &answer, sizeof(answer));
      return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
      if (!node.idLun) return -EINVAL;
      std::memcpy(arg, &node.idLun->host, sizeof(int));
      return 0;
    case SG_IO: {
      auto* header = static_cast<sg_io_hdr_t*>(arg);
      SgIoCall call;
      call.path = file->second;
      call.header = *header;
      call.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
      sgIoCalls.push_back(call);
      if (reply.error != 0) return -reply.error;
      const size_t written = std::min<size_t>(reply.sense.size(), header->mx_sb_len);
      std::copy_n(reply.sense.begin(), written, header->sbp);
      header->sb_len_wr = reply.senseLengthWritten.value_or(static_cast<uint8_t>(written));
      header->status = reply.status;
      header->host_status = reply.hostStatus;
      header->driver_status = reply.driverStatus;
      return 0;
    }
    default:
      ADD_FAILURE() << "unexpected ioctl " << std::hex << request;
      return -ENOTTY;
  }
}

}  // namespace qorscsi::linux_testing
