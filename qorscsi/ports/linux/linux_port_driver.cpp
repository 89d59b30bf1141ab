#include "qorscsi/ports/linux/linux_port_driver.h"

#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/process.h"
#include "platform/trim.h"
#include "qorscsi/ports/linux/class_device_names.h"
#include "qorscsi/ports/linux/sg_io.h"
#include "qorscsi/ports/linux/sysfs.h"

namespace qorscsi {
namespace {

// Where things are, relative to the root folder.
constexpr char kHostsFolder[] = "sys/class/scsi_host";
// None of these paths begins with a slash: joining an absolute path with the / operator would
// throw root_ away.
constexpr char kDevicesFolder[] = "sys/bus/scsi/devices";
constexpr char kDevFolder[] = "dev";

// Names inside a host's folder.
constexpr std::string_view kHostPrefix = "host";
constexpr char kProcNameAttribute[] = "proc_name";
constexpr char kScanAttribute[] = "scan";
// Wildcards for channel, target and LUN: scan everything.
constexpr std::string_view kScanEverything = "- - -";

// Names inside a device's folder.
constexpr char kInquiryAttribute[] = "inquiry";
constexpr char kVpdAttributePrefix[] = "vpd_pg";  // and the page in lower-case hex
constexpr char kTypeAttribute[] = "type";
constexpr char kVendorAttribute[] = "vendor";
constexpr char kModelAttribute[] = "model";
constexpr char kRevisionAttribute[] = "rev";
constexpr char kDriverLink[] = "driver";
constexpr char kGenericFolder[] = "scsi_generic";
constexpr std::string_view kGenericPrefix = "sg";
constexpr char kTapeFolder[] = "scsi_tape";
constexpr std::string_view kNoRewindPrefix = "nst";  // nstN: st's node that does not rewind
constexpr char kSystemDevFolder[] = "/dev/";

constexpr int kReadWriteFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
constexpr int kExclusiveFlags = kReadWriteFlags | O_EXCL;
constexpr int kReadOnlyFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

constexpr uint32_t kMaxNumber = UINT32_MAX;
constexpr uint32_t kMaxAddressByte = 0xFF;
// Stands for "host not in the list", so a real port number can be at most 254.
constexpr uint8_t kNoPort = 0xFF;
constexpr uint8_t kUnknownInitiatorId = 0xFF;

// Standard INQUIRY data, as far as the port driver fills it in itself.
constexpr size_t kInquiryLength = std::tuple_size_v<decltype(PortDevice::InquiryData)>;
constexpr size_t kInquiryHeaderLength = 5;  // bytes 0-4 are not counted by byte 4
constexpr size_t kAdditionalLengthOffset = 4;
constexpr size_t kVendorOffset = 8;
constexpr size_t kVendorLength = 8;
constexpr size_t kProductOffset = 16;
constexpr size_t kProductLength = 16;
constexpr size_t kRevisionOffset = 32;
constexpr size_t kRevisionLength = 4;
constexpr uint32_t kMaxDeviceType = 0x1F;
constexpr uint8_t kUnknownDeviceType = 0x1F;
constexpr uint8_t kInquiryPad = ' ';

// SCSI_IOCTL_GET_IDLUN's answer: dev_id packs the low 8 bits of target,
// LUN, channel and host number.
struct ScsiIdLun {
  uint32_t devId;
  uint32_t hostUniqueId;
};
constexpr unsigned kIdLunTargetShift = 0;
constexpr unsigned kIdLunLunShift = 8;
constexpr unsigned kIdLunChannelShift = 16;
constexpr uint32_t kIdLunByteMask = 0xFF;

// Full 32-bit numbers as the kernel prints them; they may exceed the byte-sized fields of a
// ScsiAddress.
struct DeviceAddress {
  uint32_t host = 0;
  uint32_t channel = 0;
  uint32_t target = 0;
  uint32_t lun = 0;
};

std::string HostFolderName(uint32_t host) {
  return std::string(kHostPrefix) + std::to_string(host);
}

std::string DeviceFolderName(uint32_t host, const ScsiAddress& address) {
  return std::to_string(host) + ":" + std::to_string(address.PathId) + ":" +
         std::to_string(address.TargetId) + ":" + std::to_string(address.Lun);
}

// "H:C:T:L" with four kernel-style decimal numbers; nullopt for anything else.
std::optional<DeviceAddress> ParseDeviceFolderName(std::string_view name) {
  constexpr size_t kParts = 4;
  std::array<uint32_t, kParts> parts{};
  for (size_t i = 0; i < kParts; ++i) {
    const bool last = i + 1 == kParts;
    const size_t colon = name.find(':');
    // Each part but the last must be followed by a colon: "0:0:1" fails at its third part for lack
    // of one, "0:0:1:0:2" at its fourth for having one.
    if (last != (colon == std::string_view::npos)) return std::nullopt;
    // For the last part colon is npos, so substr takes the whole remainder.
    std::optional<uint32_t> value = sysfs::ParseDecimal(name.substr(0, colon), kMaxNumber);
    if (!value) return std::nullopt;
    parts[i] = *value;
    if (!last) name.remove_prefix(colon + 1);
  }
  return DeviceAddress{parts[0], parts[1], parts[2], parts[3]};
}

// Follows links, since the entries in the sysfs devices folder are links to the real device
// folders.
bool IsFolder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Uses lstat to look at the entry itself, so a link counts even when what it points to cannot be
// reached.
bool LinkExists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A text attribute without its trailing newline; empty when unreadable.
std::string ReadTextAttribute(const std::filesystem::path& path) {
  std::string text;
  if (sysfs::ReadFile(path, sysfs::kMaxAttributeBytes, &text) != 0) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// Copies |text| into |field|, cut to its size and padded with blanks.
void PutInquiryText(std::string_view text, std::span<uint8_t> field) {
  std::fill(field.begin(), field.end(), kInquiryPad);
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// INQUIRY data rebuilt from the device's text attributes, for kernels or
// devices without the binary attribute. An unreadable type is "unknown".
std::array<uint8_t, kInquiryLength> InquiryFromText(const std::filesystem::path& device) {
  std::array<uint8_t, kInquiryLength> data{};
  std::optional<uint32_t> type = sysfs::ParseDecimal(
      platform::TrimWhiteSpace(ReadTextAttribute(device / kTypeAttribute)), kMaxDeviceType);
  data[0] = type ? static_cast<uint8_t>(*type) : kUnknownDeviceType;
  data[kAdditionalLengthOffset] = kInquiryLength - kInquiryHeaderLength;
  std::span<uint8_t> bytes(data);
  PutInquiryText(ReadTextAttribute(device / kVendorAttribute),
                 bytes.subspan(kVendorOffset, kVendorLength));
  PutInquiryText(ReadTextAttribute(device / kModelAttribute),
                 bytes.subspan(kProductOffset, kProductLength));
  PutInquiryText(ReadTextAttribute(device / kRevisionAttribute),
                 bytes.subspan(kRevisionOffset, kRevisionLength));
  return data;
}

// The first 36 bytes of the device's binary inquiry attribute, zero-padded;
// rebuilt from the text attributes when it is missing or empty.
std::array<uint8_t, kInquiryLength> ReadInquiry(const std::filesystem::path& device) {
  std::string raw;
  if (sysfs::ReadFile(device / kInquiryAttribute, kInquiryLength, &raw) != 0 || raw.empty()) {
    return InquiryFromText(device);
  }
  std::array<uint8_t, kInquiryLength> data{};
  std::memcpy(data.data(), raw.data(), std::min(raw.size(), data.size()));
  return data;
}

// The lowest N of the entries PREFIX<N> (decimal, nothing after it) in
// |folder|, if there is one.
std::optional<uint32_t> LowestNumberedEntry(const std::filesystem::path& folder,
                                            std::string_view prefix) {
  std::vector<std::string> names;
  if (sysfs::ListFolder(folder, &names) != 0) return std::nullopt;
  std::optional<uint32_t> lowest;
  for (const std::string& name : names) {
    std::string_view view = name;
    if (!view.starts_with(prefix)) continue;
    std::optional<uint32_t> number = sysfs::ParseDecimal(view.substr(prefix.size()), kMaxNumber);
    if (number && (!lowest || *number < *lowest)) lowest = number;
  }
  return lowest;
}

// The sg node number in a device's scsi_generic folder, if there is one.
std::optional<uint32_t> FindGenericNode(const std::filesystem::path& device) {
  return LowestNumberedEntry(device / kGenericFolder, kGenericPrefix);
}

// st's node of the device that does not rewind ("nstN", no mode letter),
// if st holds it.
std::optional<std::string> FindNoRewindNode(const std::filesystem::path& device) {
  const std::optional<uint32_t> number = LowestNumberedEntry(device / kTapeFolder, kNoRewindPrefix);
  if (!number) return std::nullopt;
  return std::string(kNoRewindPrefix) + std::to_string(*number);
}

// Takes a signed 64-bit value so that a negative id from an ioctl is refused here and not turned
// into a large unsigned number.
bool FitsAddressByte(int64_t value) {
  return value >= 0 && value <= kMaxAddressByte;
}

// INQUIRY's command descriptor block.
constexpr uint8_t kInquiryOpcode = 0x12;
constexpr size_t kInquiryCdbLength = 6;
constexpr size_t kInquiryFlagsByte = 1;
constexpr uint8_t kEvpdBit = 0x01;
constexpr uint8_t kCmdDtBit = 0x02;
constexpr size_t kPageCodeByte = 2;
constexpr size_t kAllocationLengthByte = 3;  // 16 bits, most significant first

// The sysfs attribute of |device| that holds the answer to |request| when
// it is an INQUIRY the kernel answers from its own copy: the standard data
// or a vital product data page. Nullopt for any other command.
std::optional<std::filesystem::path> KernelCopyFor(const std::filesystem::path& device,
                                                   const PassThroughRequest& request) {
  const uint8_t* cdb = request.Cdb;
  if (request.CdbLength < kInquiryCdbLength || cdb[0] != kInquiryOpcode) return std::nullopt;
  if (request.DataLength > 0 && request.DataIn != kDataIn) return std::nullopt;
  const uint8_t flags = cdb[kInquiryFlagsByte];
  const uint8_t page = cdb[kPageCodeByte];
  if ((flags & kCmdDtBit) != 0) return std::nullopt;
  if ((flags & kEvpdBit) == 0) {
    if (page != 0) return std::nullopt;
    return device / kInquiryAttribute;
  }
  char name[sizeof(kVpdAttributePrefix) + 2];
  std::snprintf(name, sizeof(name), "%s%x", kVpdAttributePrefix, page);
  return device / name;
}

// Answers |request| as the device would, from the kernel's copy in sysfs
// (KernelCopyFor): as many bytes as the allocation length and the buffer
// take, status GOOD, no sense; the rest of the buffer is not touched.
// Returns 0, or EBUSY when the kernel keeps nothing for it.
int AnswerFromKernelCopy(const std::filesystem::path& device, const PassThroughRequest& request,
                         PassThroughResult* result) {
  const std::optional<std::filesystem::path> copy = KernelCopyFor(device, request);
  if (!copy) return EBUSY;
  const size_t allocation =
      size_t{request.Cdb[kAllocationLengthByte]} << 8 | request.Cdb[kAllocationLengthByte + 1];
  const size_t room = std::min<size_t>(allocation, request.DataLength);
  // At least one byte is read: an empty copy answers nothing, not even a
  // request for no bytes.
  std::string bytes;
  if (sysfs::ReadFile(*copy, std::max<size_t>(room, 1), &bytes) != 0 || bytes.empty()) {
    return EBUSY;
  }
  const size_t count = std::min(room, bytes.size());
  if (count > 0) std::memcpy(request.Data, bytes.data(), count);
  *result = {};
  return 0;
}

}  // namespace

// Owns one open device node.
class LinuxPortDriver::DeviceFd {
 public:
  // Takes over fd, which must be a valid descriptor: the destructor closes it without a test.
  DeviceFd(LinuxSystemCalls& calls, int fd) : calls_(calls), fd_(fd) {}
  ~DeviceFd() { calls_.Close(fd_); }
  DeviceFd(const DeviceFd&) = delete;
  DeviceFd& operator=(const DeviceFd&) = delete;
  int get() const { return fd_; }

 private:
  // Only a reference, so the system calls object must still exist when the last owner of this node
  // lets go.
  LinuxSystemCalls& calls_;
  const int fd_;
};

struct LinuxPortDriver::OpenHandle {
  enum class Kind { kPort, kClassDevice };

  explicit OpenHandle(Kind handleKind) : kind(handleKind) {}

  const Kind kind;
  uint32_t host = 0;                 // kPort: the SCSI host
  std::shared_ptr<DeviceFd> device;  // kClassDevice: its node
};

namespace {

// Bus 1, target 2, LUN 3 gives 0x010203. The port number is left out because each cache belongs to
// a single host.
uint32_t SgNodeKey(const ScsiAddress& address) {
  return uint32_t{address.PathId} << 16 | uint32_t{address.TargetId} << 8 | address.Lun;
}

uint64_t HeldKey(uint32_t host, const ScsiAddress& address) {
  return uint64_t{host} << 32 | SgNodeKey(address);
}

// "process N (NAME)" of a process that has |node| open, as far as this
// process may look into the others; empty when none is seen.
std::string OpenerOf(const std::filesystem::path& node) {
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::optional<uint32_t> pid =
        sysfs::ParseDecimal(process.path().filename().string(), kMaxNumber);
    if (!pid || static_cast<pid_t>(*pid) == ::getpid()) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError) != node) continue;
      return platform::ProcessText(static_cast<pid_t>(*pid));
    }
  }
  return {};
}

}  // namespace

// Borrows calls, which the caller must keep alive longer than the driver.
LinuxPortDriver::LinuxPortDriver(LinuxSystemCalls& calls, std::filesystem::path root)
    : calls_(calls), root_(std::move(root)) {}

// calls_ refers to what ownedCalls_ holds, so ownedCalls_ must be declared before calls_ in the
// class: members are initialised in declaration order.
LinuxPortDriver::LinuxPortDriver(std::unique_ptr<LinuxSystemCalls> calls,
                                 std::filesystem::path root)
    : ownedCalls_(std::move(calls)), calls_(*ownedCalls_), root_(std::move(root)) {}

LinuxPortDriver::~LinuxPortDriver() {
  std::vector<std::shared_ptr<OpenHandle>> open;
  std::map<uint64_t, std::shared_ptr<DeviceFd>> held;
  {
    std::lock_guard lock(mutex_);
    open.swap(handles_);
    held.swap(held_);
  }
}

// A port number is an index into this sorted list, not a host number: hosts 0, 2 and 10 are ports
// 0, 1 and 2. When a host disappears, the ports after it move down by one.
int LinuxPortDriver::ListHosts(std::vector<uint32_t>* hosts) const {
  hosts->clear();
  std::vector<std::string> names;
  if (int error = sysfs::ListFolder(root_ / kHostsFolder, &names); error != 0) return error;
  for (const std::string& name : names) {
    std::string_view view = name;
    if (!view.starts_with(kHostPrefix)) continue;
    if (std::optional<uint32_t> host =
            sysfs::ParseDecimal(view.substr(kHostPrefix.size()), kMaxNumber)) {
      hosts->push_back(*host);
    }
  }
  std::sort(hosts->begin(), hosts->end());
  return 0;
}

// Returns a descriptor or a negative errno. Only a refusal of write access leads to the read-only
// attempt, and then that second attempt's error is the one reported; others, such as ENOENT, come
// back at once.
int LinuxPortDriver::OpenDeviceNode(const std::filesystem::path& path) {
  int fd = calls_.Open(path.string(), kReadWriteFlags);
  if (fd == -EROFS || fd == -EACCES || fd == -EPERM)
    fd = calls_.Open(path.string(), kReadOnlyFlags);
  return fd;
}

// Fills the lowest empty slot before growing the table, so handle numbers stay small and are used
// again after Close.
PortHandle LinuxPortDriver::Insert(std::shared_ptr<OpenHandle> entry) {
  std::lock_guard lock(mutex_);
  auto free = std::find(handles_.begin(), handles_.end(), nullptr);
  if (free != handles_.end()) {
    *free = std::move(entry);
    return static_cast<PortHandle>(free - handles_.begin());
  }
  handles_.push_back(std::move(entry));
  return static_cast<PortHandle>(handles_.size() - 1);
}

// Gives nullptr for a negative or too large handle and also for a closed slot. The returned copy
// keeps the entry alive after the lock is released.
std::shared_ptr<LinuxPortDriver::OpenHandle> LinuxPortDriver::Find(PortHandle handle) const {
  std::lock_guard lock(mutex_);
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
  return handles_[static_cast<size_t>(handle)];
}

// Opens no device node; those follow with the first command to each address.
int LinuxPortDriver::OpenPort(int port, PortHandle* handle) {
  if (handle == nullptr) return EFAULT;
  std::vector<uint32_t> hosts;
  if (int error = ListHosts(&hosts); error != 0) return error;
  if (port < 0 || static_cast<size_t>(port) >= hosts.size()) return ENOENT;
  auto entry = std::make_shared<OpenHandle>(OpenHandle::Kind::kPort);
  // Keeps the host number and not the port index, so the handle still means the same host when
  // others come or go.
  entry->host = hosts[static_cast<size_t>(port)];
  *handle = Insert(std::move(entry));
  return 0;
}

int LinuxPortDriver::GetInquiryData(PortHandle port, PortInventory* inventory) {
  std::shared_ptr<OpenHandle> entry = Find(port);
  if (!entry) return EBADF;
  if (entry->kind != OpenHandle::Kind::kPort) return EINVAL;
  if (inventory == nullptr) return EFAULT;

  std::vector<std::string> names;
  const std::filesystem::path hostFolder = root_ / kHostsFolder / HostFolderName(entry->host);
  if (int error = sysfs::ListFolder(hostFolder, &names); error != 0) return error;
  const std::filesystem::path devicesFolder = root_ / kDevicesFolder;
  if (int error = sysfs::ListFolder(devicesFolder, &names); error == ENOENT) {
    names.clear();  // no SCSI device at all yet
  } else if (error != 0) {
    return error;
  }

  std::vector<PortDevice> devices;
  uint32_t highestChannel = 0;
  for (const std::string& name : names) {
    std::optional<DeviceAddress> address = ParseDeviceFolderName(name);
    if (!address || address->host != entry->host) continue;
    const std::filesystem::path folder = devicesFolder / name;
    if (!IsFolder(folder)) continue;
    PortDevice device;
    device.PathId = address->channel;
    device.TargetId = address->target;
    device.Lun = address->lun;
    // A device with an sg node takes its commands there, whichever upper
    // driver holds it: st refuses SG_IO to a process without CAP_SYS_RAWIO,
    // where sg lets the kernel's list of harmless commands through. Only a
    // held device without one needs its class device.
    device.DeviceClaimed = LinkExists(folder / kDriverLink) && !FindGenericNode(folder);
    device.InquiryData = ReadInquiry(folder);
    highestChannel = std::max(highestChannel, address->channel);
    devices.push_back(device);
  }
  std::sort(devices.begin(), devices.end(), [](const PortDevice& a, const PortDevice& b) {
    return std::tie(a.PathId, a.TargetId, a.Lun) < std::tie(b.PathId, b.TargetId, b.Lun);
  });

  inventory->Devices = std::move(devices);
  // A request block names at most 256 buses; devices beyond them are still
  // listed, for the back end to report.
  inventory->Buses.assign(std::min(highestChannel, kMaxAddressByte) + 1,
                          PortBus{kUnknownInitiatorId});
  return 0;
}

PortNames LinuxPortDriver::ReadPortNames(int port) {
  std::vector<uint32_t> hosts;
  if (ListHosts(&hosts) != 0 || port < 0 || static_cast<size_t>(port) >= hosts.size()) return {};
  const std::string hostName = HostFolderName(hosts[static_cast<size_t>(port)]);
  PortNames names;
  names.Driver = std::string(platform::TrimWhiteSpace(
      ReadTextAttribute(root_ / kHostsFolder / hostName / kProcNameAttribute)));
  names.DeviceName = hostName;
  return names;
}

// Writes the wildcards to the host's scan attribute, which asks the kernel to look for devices on
// the whole host. A write error, such as one for lack of rights, goes back to the caller.
int LinuxPortDriver::RescanBus(PortHandle port) {
  std::shared_ptr<OpenHandle> entry = Find(port);
  if (!entry) return EBADF;
  if (entry->kind != OpenHandle::Kind::kPort) return EINVAL;
  return sysfs::WriteFile(root_ / kHostsFolder / HostFolderName(entry->host) / kScanAttribute,
                          kScanEverything);
}

// A name with no Linux counterpart gives ENOENT, the same answer as a node that does not exist.
// The handle is written only on success.
int LinuxPortDriver::OpenClassDevice(const std::string& name, PortHandle* handle) {
  if (handle == nullptr) return EFAULT;
  std::optional<std::string> node = ClassDeviceNodeName(name);
  if (!node) return ENOENT;
  int fd = OpenDeviceNode(root_ / kDevFolder / *node);
  if (fd < 0) return -fd;
  auto entry = std::make_shared<OpenHandle>(OpenHandle::Kind::kClassDevice);
  entry->device = std::make_shared<DeviceFd>(calls_, fd);
  *handle = Insert(std::move(entry));
  return 0;
}

int LinuxPortDriver::GetAddress(PortHandle device, ScsiAddress* address) {
  std::shared_ptr<OpenHandle> entry = Find(device);
  if (!entry) return EBADF;
  if (entry->kind != OpenHandle::Kind::kClassDevice) return EINVAL;
  if (address == nullptr) return EFAULT;

  const int fd = entry->device->get();
  int64_t host = 0;
  int64_t channel = 0;
  int64_t target = 0;
  int64_t lun = 0;
  sg_scsi_id id{};
  // Any failure here, whatever its errno, leads to the older pair of ioctls below.
  if (calls_.Ioctl(fd, SG_GET_SCSI_ID, &id) == 0) {
    host = id.host_no;
    channel = id.channel;
    target = id.scsi_id;
    lun = id.lun;
  } else {
    // Only sg answers SG_GET_SCSI_ID; every SCSI node answers these two.
    ScsiIdLun idLun{};
    if (int rc = calls_.Ioctl(fd, SCSI_IOCTL_GET_IDLUN, &idLun); rc < 0) return -rc;
    // devId has room for only 8 bits of the host number, so the full one is asked for separately.
    int busNumber = 0;
    if (int rc = calls_.Ioctl(fd, SCSI_IOCTL_GET_BUS_NUMBER, &busNumber); rc < 0) return -rc;
    host = busNumber;
    // The shift binds tighter than the mask. A devId of 0x02010005 gives channel 1, target 5 and
    // LUN 0.
    channel = idLun.devId >> kIdLunChannelShift & kIdLunByteMask;
    target = idLun.devId >> kIdLunTargetShift & kIdLunByteMask;
    lun = idLun.devId >> kIdLunLunShift & kIdLunByteMask;
  }
  // Values from devId fit by their mask; this is for sg's answer, where a LUN of 256 would
  // otherwise be cut to 0 and name another device.
  if (!FitsAddressByte(channel) || !FitsAddressByte(target) || !FitsAddressByte(lun)) {
    return EOVERFLOW;
  }

  uint8_t portNumber = kNoPort;
  std::vector<uint32_t> hosts;
  // Turns the host number into the port index that OpenPort accepts: with hosts 0, 2 and 5, host 5
  // is port 2. A host that is not found, or a failed listing, is no error; the address then
  // carries kNoPort.
  if (ListHosts(&hosts) == 0 && host >= 0) {
    auto found = std::find(hosts.begin(), hosts.end(), static_cast<uint32_t>(host));
    const auto index = found - hosts.begin();
    if (found != hosts.end() && index < kNoPort) portNumber = static_cast<uint8_t>(index);
  }
  address->PortNumber = portNumber;
  address->PathId = static_cast<uint8_t>(channel);
  address->TargetId = static_cast<uint8_t>(target);
  address->Lun = static_cast<uint8_t>(lun);
  return 0;
}

std::optional<uint32_t> LinuxPortDriver::HostOf(uint8_t port) const {
  std::vector<uint32_t> hosts;
  if (ListHosts(&hosts) != 0 || port >= hosts.size()) return std::nullopt;
  return hosts[port];
}

std::optional<std::filesystem::path> LinuxPortDriver::GenericNodeOf(
    uint32_t host, const ScsiAddress& address) const {
  const std::optional<uint32_t> generic =
      FindGenericNode(root_ / kDevicesFolder / DeviceFolderName(host, address));
  if (!generic) return std::nullopt;
  return root_ / kDevFolder / (std::string(kGenericPrefix) + std::to_string(*generic));
}

int LinuxPortDriver::HoldDevice(const ScsiAddress& address, bool hold, std::string* holder) {
  const std::optional<uint32_t> host = HostOf(address.PortNumber);
  if (!host) return ENODEV;
  const uint64_t key = HeldKey(*host, address);
  std::lock_guard lock(mutex_);
  if (!hold) {
    held_.erase(key);
    return 0;
  }
  if (held_.count(key) != 0) return 0;
  const std::optional<std::filesystem::path> node = GenericNodeOf(*host, address);
  if (!node) return 0;
  // The kernel gives the node exclusively only while nobody has it open;
  // this process keeps no descriptor of it between commands.
  const int fd = calls_.Open(node->string(), kExclusiveFlags);
  if (fd == -EBUSY) {
    if (holder != nullptr) *holder = OpenerOf(*node);
    return EBUSY;
  }
  // A node this user may not open for writing cannot be held; its commands
  // go through a descriptor of their own as before.
  if (fd < 0) return 0;
  held_.emplace(key, std::make_shared<DeviceFd>(calls_, fd));
  return 0;
}

bool LinuxPortDriver::HeldElsewhere(const ScsiAddress& address, std::string* holder) {
  const std::optional<uint32_t> host = HostOf(address.PortNumber);
  if (!host) return false;
  {
    std::lock_guard lock(mutex_);
    if (held_.count(HeldKey(*host, address)) != 0) return false;
  }
  const std::optional<std::filesystem::path> node = GenericNodeOf(*host, address);
  if (!node) return false;
  // Reading is enough to be refused: beside an exclusive open every open is.
  const int fd = calls_.Open(node->string(), kReadOnlyFlags);
  if (fd >= 0) {
    calls_.Close(fd);
    return false;
  }
  if (fd != -EBUSY) return false;
  if (holder != nullptr) *holder = OpenerOf(*node);
  return true;
}

std::string LinuxPortDriver::DeviceIdentity(const ScsiAddress& address) {
  const std::optional<uint32_t> host = HostOf(address.PortNumber);
  if (!host) return {};
  return "linux:" + DeviceFolderName(*host, address);
}

DeviceNames LinuxPortDriver::NamesOf(const ScsiAddress& address) {
  DeviceNames names;
  const std::optional<uint32_t> host = HostOf(address.PortNumber);
  if (!host) return names;
  const std::string folderName = DeviceFolderName(*host, address);
  const std::filesystem::path device = root_ / kDevicesFolder / folderName;
  if (!IsFolder(device)) return names;
  names.Address = folderName;
  if (const std::optional<std::string> tape = FindNoRewindNode(device)) {
    names.Tape = kSystemDevFolder + *tape;
  }
  const std::optional<uint32_t> generic = FindGenericNode(device);
  if (!generic) return names;
  const std::string node = std::string(kGenericPrefix) + std::to_string(*generic);
  names.Generic = kSystemDevFolder + node;
  {
    std::lock_guard lock(mutex_);
    if (held_.count(HeldKey(*host, address)) != 0) {
      names.Writable = true;
      return names;
    }
  }
  const int fd = calls_.Open((root_ / kDevFolder / node).string(), kReadWriteFlags);
  if (fd >= 0) {
    calls_.Close(fd);
    names.Writable = true;
  } else if (fd == -EACCES || fd == -EPERM || fd == -EROFS) {
    names.Writable = false;
  }
  return names;
}

int LinuxPortDriver::PortDeviceNode(const OpenHandle& entry, const ScsiAddress& address,
                                    std::shared_ptr<DeviceFd>* node) {
  {
    std::lock_guard lock(mutex_);
    if (auto held = held_.find(HeldKey(entry.host, address)); held != held_.end()) {
      *node = held->second;
      return 0;
    }
  }
  const std::optional<std::filesystem::path> generic = GenericNodeOf(entry.host, address);
  if (!generic) return ENODEV;
  const int fd = OpenDeviceNode(*generic);
  if (fd < 0) return -fd;
  *node = std::make_shared<DeviceFd>(calls_, fd);
  return 0;
}

int LinuxPortDriver::PassThrough(PortHandle handle, const PassThroughRequest& request,
                                 PassThroughResult* result) {
  std::shared_ptr<OpenHandle> entry = Find(handle);
  if (!entry) return EBADF;
  *result = {};
  std::array<uint8_t, kMaxCdbLength> cdb{};
  sg_io_hdr_t header{};
  PrepareSgIo(request, cdb, &header);

  std::shared_ptr<DeviceFd> node;
  switch (entry->kind) {
    case OpenHandle::Kind::kClassDevice:
      node = entry->device;
      break;
    case OpenHandle::Kind::kPort:
      if (int error = PortDeviceNode(*entry, request.Address, &node); error == EBUSY) {
        // Another program holds the device: what the kernel keeps of it.
        return AnswerFromKernelCopy(
            root_ / kDevicesFolder / DeviceFolderName(entry->host, request.Address), request,
            result);
      } else if (error != 0) {
        return error;
      }
      break;
  }

  if (int rc = calls_.Ioctl(node->get(), SG_IO, &header); rc < 0) return -rc;
  return FinishSgIo(header, request.SenseCapacity, result);
}

// Leaves an empty slot, so the other handles keep their numbers. An unknown or already closed
// handle is ignored.
void LinuxPortDriver::Close(PortHandle handle) {
  std::shared_ptr<OpenHandle> closing;
  {
    std::lock_guard lock(mutex_);
    if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return;
    closing.swap(handles_[static_cast<size_t>(handle)]);
  }
  // |closing| goes here, closing its descriptors unless a command still runs.
}

// The root "/" makes the relative folder names absolute, and the driver owns the system calls
// object it is given.
std::unique_ptr<PortDriver> MakeLinuxPortDriver() {
  return std::make_unique<LinuxPortDriver>(std::make_unique<RealLinuxSystemCalls>(), "/");
}

}  // namespace qorscsi
