// The port driver for the Linux SCSI subsystem. Ports are the SCSI hosts the
// kernel lists in sysfs, counted in ascending host number with the gaps
// closed (hosts 0, 2 and 5 are ports 0, 1 and 2). Devices are the host's
// H:C:T:L entries in sysfs: the channel is the bus (PathId), then target and
// LUN. Commands go through SG_IO on the device's sg node (a port handle)
// whenever it has one; a device is listed as claimed, to be reached through
// its class device's node (st, sd, ch), only when an upper-level driver holds
// it and it has no sg node.
//
// All folders are taken under a root folder ("/" for the real system):
// <root>/sys/... for sysfs and <root>/dev/... for device nodes. Device nodes
// are opened, and ioctls made, through a LinuxSystemCalls object.
//
// The driver may be called from several threads; a handle closed while a
// command runs on it keeps its descriptors until that command returns.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/ports/linux/linux_system_calls.h"

namespace qorscsi {

class LinuxPortDriver : public PortDriver {
 public:
  // A driver that makes its system calls through |calls|, which must outlive
  // it, and looks for sysfs and device nodes under |root|.
  explicit LinuxPortDriver(LinuxSystemCalls& calls, std::filesystem::path root = "/");
  // The same, owning |calls|.
  explicit LinuxPortDriver(std::unique_ptr<LinuxSystemCalls> calls,
                           std::filesystem::path root = "/");
  // Closes every handle still open.
  ~LinuxPortDriver() override;
  LinuxPortDriver(const LinuxPortDriver&) = delete;
  LinuxPortDriver& operator=(const LinuxPortDriver&) = delete;

  // Opens the |port|-th SCSI host. Returns 0 with |*handle| set; ENOENT when
  // there is no such host, or the errno of the unreadable host list.
  [[nodiscard]] int OpenPort(int port, PortHandle* handle) override;
  // Lists the port's devices (ordered by channel, target, LUN, whatever
  // their numbers; claimed: held by an upper-level driver and without an sg
  // node) and its buses (one per channel up to the highest seen,
  // at least one and at most 256; the initiator id is unknown, 0xFF).
  // Returns 0; EBADF for an unknown handle, EINVAL for a class-device handle,
  // or the errno of an unreadable host or device folder.
  [[nodiscard]] int GetInquiryData(PortHandle port, PortInventory* inventory) override;
  // The host's driver (its proc_name; empty when missing) and its name
  // ("host<N>"); both empty when there is no |port|-th host.
  [[nodiscard]] PortNames ReadPortNames(int port) override;
  // Writes "- - -" to the host's scan attribute, which makes the kernel scan
  // every channel, target and LUN. Returns 0 or the errno of the failed
  // open/write (EACCES for a user who may not); EBADF, EINVAL as above.
  [[nodiscard]] int RescanBus(PortHandle port) override;
  // Opens the node ClassDeviceNodeName gives for |name|, read-write, or
  // read-only when the system refuses writing (a write-protected tape).
  // Returns 0 with |*handle| set; ENOENT for a name with no Linux node, or
  // the errno of the failed open (EBUSY for a tape another program holds).
  [[nodiscard]] int OpenClassDevice(const std::string& name, PortHandle* handle) override;
  // The SCSI address of an open class device: SG_GET_SCSI_ID, or for the
  // nodes of st, sd and ch, which answer only the older SCSI_IOCTL_GET_IDLUN
  // and SCSI_IOCTL_GET_BUS_NUMBER, those. PortNumber is the host's port
  // index, 0xFF for a host that is not a port. Returns 0, EBADF, EINVAL for
  // a port handle, EOVERFLOW for an address that does not fit, or the errno
  // of the ioctl.
  [[nodiscard]] int GetAddress(PortHandle device, ScsiAddress* address) override;
  // Runs one command through SG_IO, on a class device, or on a port for the
  // device at request.Address (its bus, target and LUN; the port is the
  // handle's). A port opens the device's sg node for the command and closes
  // it after, unless this process holds the device (HoldDevice): no
  // descriptor kept between commands keeps another process from holding a
  // device this one only scanned or read, since the kernel gives a node
  // exclusively only while nobody else has it open. Returns 0 with the
  // target status and sense length; EBADF; EINVAL
  // or EFAULT for a malformed request; ENODEV when the port has no sg node
  // at that address; the errno of a failed open (EACCES without permission
  // on the sg node) or ioctl; or the errno the host or driver status maps to.
  // While another program holds the device (the sg node's every open
  // refused, EBUSY), an INQUIRY is answered from what the kernel keeps of
  // the device in sysfs, as the device would answer it: the standard data
  // from its inquiry attribute, a vital product data page from its
  // vpd_pg<page> attribute (kernel 6.1 keeps pages 0, 80h, 83h, 89h and
  // B0h to B2h of devices of SPC-2 and later), as many bytes as the
  // allocation length and the buffer take, the rest of the buffer left as
  // it was; every other command, and an INQUIRY the kernel keeps nothing
  // for, fails with EBUSY.
  [[nodiscard]] int PassThrough(PortHandle handle, const PassThroughRequest& request,
                                PassThroughResult* result) override;
  // Closes |handle| and every descriptor it owns; unknown handles are ignored.
  void Close(PortHandle handle) override;
  // Opens the device's sg node exclusively (O_EXCL), which the kernel gives
  // only while no other descriptor has the node open, and refuses every
  // other open of it meanwhile, of any user and program; commands of port
  // handles to the device then go through that descriptor. The driver's own
  // descriptors of the node are closed first. EBUSY with the process that
  // has the node open in |holder| (when this process may see it); 0 without
  // holding for a device without an sg node or one this user may not open
  // for writing. |hold| false closes the exclusive descriptor.
  [[nodiscard]] int HoldDevice(const ScsiAddress& address, bool hold, std::string* holder) override;
  // True when every open of the device's sg node is refused as busy (another
  // program's exclusive open), with the process that has it open in
  // |holder| when this process may see it (else empty); false for a device
  // this process holds, a node that opens, or a device without one.
  [[nodiscard]] bool HeldElsewhere(const ScsiAddress& address, std::string* holder) override;
  // "linux:H:C:T:L" with the kernel's host number.
  [[nodiscard]] std::string DeviceIdentity(const ScsiAddress& address) override;
  // The device's H:C:T:L, its sg node and st's node that does not rewind
  // (/dev/nstN), as sysfs names them; whether this process may open the sg
  // node for writing, as an open for writing (closed at once) finds, or as
  // this process's hold of it shows. Empty for an address with no device.
  [[nodiscard]] DeviceNames NamesOf(const ScsiAddress& address) override;

 private:
  class DeviceFd;
  struct OpenHandle;

  // The host numbers of the SCSI hosts, ascending. Returns 0 or errno.
  int ListHosts(std::vector<uint32_t>* hosts) const;
  // Opens the device node |path| (read-write, else read-only). Returns the
  // descriptor or -errno.
  int OpenDeviceNode(const std::filesystem::path& path);
  // The sg node of the device at |address| on the port of |entry| for one
  // command: this process's held descriptor of it, else one opened now and
  // closed when |node| goes. Returns 0, ENODEV or the errno of the open.
  int PortDeviceNode(const OpenHandle& entry, const ScsiAddress& address,
                     std::shared_ptr<DeviceFd>* node);
  PortHandle Insert(std::shared_ptr<OpenHandle> entry);
  std::shared_ptr<OpenHandle> Find(PortHandle handle) const;

  std::unique_ptr<LinuxSystemCalls> ownedCalls_;  // declared first: destroyed last
  LinuxSystemCalls& calls_;
  const std::filesystem::path root_;
  // The host number of port |port|; nullopt when there is no such port.
  std::optional<uint32_t> HostOf(uint8_t port) const;
  // The path of the sg node (its lowest-numbered) of the device at
  // |address| on host |host|; nullopt when it has none.
  std::optional<std::filesystem::path> GenericNodeOf(uint32_t host,
                                                     const ScsiAddress& address) const;

  mutable std::mutex mutex_;  // guards handles_ and held_
  std::vector<std::shared_ptr<OpenHandle>> handles_;
  // Exclusive descriptors of held devices, by host << 32 | SgNodeKey.
  std::map<uint64_t, std::shared_ptr<DeviceFd>> held_;
};

// The driver for this system: root "/", the real system calls.
[[nodiscard]] std::unique_ptr<PortDriver> MakeLinuxPortDriver();

}  // namespace qorscsi
