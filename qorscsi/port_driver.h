// The port-driver interface: what the library's port back end needs from the
// system to find SCSI ports and their devices and to carry commands to them.
// One implementation talks to the Linux SCSI subsystem (sysfs and SG_IO), one
// to the emulated buses of sim/, one to targets on the network over iSCSI.
// Every call returns 0 or a system error number (errno values); nothing
// throws.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorscsi {

// Data directions of a command (the SCSI_IOCTL_DATA_* values, also stored in
// the tables' pass-through blocks).
inline constexpr uint8_t kDataOut = 0;
inline constexpr uint8_t kDataIn = 1;
inline constexpr uint8_t kDataUnspecified = 2;

// The longest command descriptor block a driver sends; a longer one is cut
// to its first 16 bytes.
inline constexpr uint8_t kMaxCdbLength = 16;

// The errors of a command that did not complete, the same from every driver
// (the Linux driver gives them for the kernel's matching host status, shown
// in brackets). A driver may also pass on other errors of its system (EACCES
// for a command the system refuses this process, ...).
inline constexpr int kErrorTimedOut = ETIMEDOUT;  // its time-out ran out (DID_TIME_OUT)
inline constexpr int kErrorTryAgain = EAGAIN;  // the link is recovering (DID_TRANSPORT_DISRUPTED)
inline constexpr int kErrorLinkDown =
    ENOLINK;  // the link is down for good (DID_TRANSPORT_FAILFAST)
inline constexpr int kErrorReset = ECONNRESET;  // a reset hit the command (DID_RESET)
inline constexpr int kErrorNoDevice = ENODEV;   // nothing answers at the address (DID_BAD_TARGET)
inline constexpr int kErrorFailed = EIO;        // any other failure on the way (DID_ERROR)

// The most ports the library takes from a port driver (one adapter record
// each in the tables).
inline constexpr size_t kMaxPortCount = 10;

// A handle to an open port or device; valid only in the process that opened
// it and only through the driver that returned it.
using PortHandle = int32_t;
inline constexpr PortHandle kInvalidPortHandle = -1;

struct ScsiAddress {
  uint8_t PortNumber = 0xFF;  // port index as the library counts ports
  uint8_t PathId = 0;         // bus
  uint8_t TargetId = 0;
  uint8_t Lun = 0;
};

// One bus of a port.
struct PortBus {
  uint8_t InitiatorBusId = 0xFF;  // the port's own id on this bus; 0xFF when unknown
};

// One device of a port, as the port driver lists it: its address as the
// system numbers it, whether or not a request block can name it (the back end
// decides, and reports those it cannot reach).
struct PortDevice {
  uint32_t PathId = 0;
  uint32_t TargetId = 0;
  uint32_t Lun = 0;
  bool DeviceClaimed = false;             // held by a class (upper-level) driver
  std::array<uint8_t, 36> InquiryData{};  // standard INQUIRY data, first 36 bytes
};

// What a port reports about itself: its buses and its devices, bus by bus.
struct PortInventory {
  std::vector<PortBus> Buses;
  std::vector<PortDevice> Devices;
};

// What the system calls a device (SC_GET_DEV_NAMES): empty where it has no
// such name.
struct DeviceNames {
  std::string Address;  // the system's own address ("H:C:T:L" on Linux)
  std::string Generic;  // the SCSI generic node that carries its commands
  std::string Tape;     // its tape node that does not rewind
  // Whether this process may open the generic node for writing; empty when
  // that cannot be told now (no such node, or another program holds it).
  std::optional<bool> Writable;
};

// The port's names: the adapter's driver and device name. Either may be empty.
struct PortNames {
  std::string Driver;
  std::string DeviceName;
};

// One SCSI command for a device. [in] fields are set by the back end, [out]
// fields by the driver.
//
// The contract: the library checks every request before any driver sees it
// (CheckPassThroughRequest, request_check.h), so a driver takes the rules
// below as given. A request that breaks one is refused with the error at the
// rule, the first broken rule in this order deciding:
//   1. a result to fill (PassThrough's |result| not null)      else EFAULT
//   2. CdbLength of 1 or more                                   else EINVAL
//   3. Cdb pointing at the command                              else EFAULT
//   4. DataIn one of kDataOut, kDataIn, kDataUnspecified        else EINVAL
//   5. kDataUnspecified only without data (DataLength 0)        else EINVAL
//   6. Data pointing at DataLength bytes when DataLength > 0    else EFAULT
//   7. Sense pointing at SenseCapacity bytes when SenseCapacity > 0  else EFAULT
// The address is the driver's to judge (ENODEV where nothing is).
struct PassThroughRequest {
  ScsiAddress Address;           // [in]  the device (used when the handle is a port's)
  const uint8_t* Cdb = nullptr;  // [in]  rule 3; at most kMaxCdbLength bytes are read
  uint8_t CdbLength = 0;         // [in]  rule 2; beyond kMaxCdbLength the first 16 bytes go
  uint8_t DataIn = 2;            // [in]  rules 4 and 5
  void* Data = nullptr;          // [in]  rule 6; may be null without data
  uint32_t DataLength = 0;       // [in]
  uint32_t TimeoutSeconds = 0;   // [in]  0: no limit of the caller's, the driver's own
  uint8_t* Sense = nullptr;      // [in]  room for sense data; rule 7
  uint8_t SenseCapacity = 0;     // [in]  its size
};

struct PassThroughResult {
  uint8_t ScsiStatus = 0;   // [out] target status byte
  uint8_t SenseLength = 0;  // [out] sense bytes written (never more than SenseCapacity)
  uint8_t HostStatus = 0;   // [out] the adapter's status as the port reports it (on
                            //       Linux the DID_ code), also when the call fails;
                            //       0 when the port has none
};

class PortDriver {
 public:
  virtual ~PortDriver() = default;

  // Opens port |port|'s device. ENOENT when there is no such port.
  virtual int OpenPort(int port, PortHandle* handle) = 0;
  // Lists the buses and devices of an open port.
  virtual int GetInquiryData(PortHandle port, PortInventory* inventory) = 0;
  // The port's names; empty strings where the system has none.
  virtual PortNames ReadPortNames(int port) = 0;
  // Asks the port to scan its buses again.
  virtual int RescanBus(PortHandle port) = 0;
  // Opens a class device by its name in the original platform's form:
  // "PhysicalDrive%d", "Tape%d", "Scanner%d", "%c:", "MediaChanger%d".
  // ENOENT when there is no such device.
  virtual int OpenClassDevice(const std::string& name, PortHandle* handle) = 0;
  // The SCSI address of an open class device.
  virtual int GetAddress(PortHandle device, ScsiAddress* address) = 0;
  // Runs one command on an open device, or on an open port for the device at
  // request.Address; |request| keeps the rules of PassThroughRequest. A
  // non-zero result means the command did not complete (no target status):
  // EBADF for a handle that is not open, one of the kError values above, or
  // an error of the system; a completed command returns 0 with its status.
  virtual int PassThrough(PortHandle handle, const PassThroughRequest& request,
                          PassThroughResult* result) = 0;
  virtual void Close(PortHandle handle) = 0;

  // Makes this process the device's only user as far as the system can
  // (|hold|), or lets that go. 0; EBUSY with who else uses the device in
  // |holder| (what is known of it) when the system refuses. Drivers whose
  // system has no such thing do nothing.
  virtual int HoldDevice(const ScsiAddress& address, bool hold, std::string* holder) {
    static_cast<void>(address);
    static_cast<void>(hold);
    static_cast<void>(holder);
    return 0;
  }
  // Whether another program holds the device at |address| so that the
  // system keeps this process from it (on Linux: every open of its sg node
  // refused as busy), with what is known of that program in |holder|
  // ("process N (NAME)"; empty when nothing is). False for a device this
  // process holds itself, and from drivers whose system has no such thing.
  virtual bool HeldElsewhere(const ScsiAddress& address, std::string* holder) {
    static_cast<void>(address);
    static_cast<void>(holder);
    return false;
  }
  // What names the device at |address| for every process of the user,
  // whatever ports they chose ("linux:H:C:T:L", an iSCSI portal, target and
  // LUN); empty when the port number with the address names it well enough.
  virtual std::string DeviceIdentity(const ScsiAddress& address) {
    static_cast<void>(address);
    return {};
  }
  // The system's names of the device at |address| (its port, bus, target
  // and LUN); empty for a system that has none.
  virtual DeviceNames NamesOf(const ScsiAddress& address) {
    static_cast<void>(address);
    return {};
  }
};

// A port driver around another that hands every call on to it; a driver that
// changes or watches some calls (the command trace) overrides those.
class ForwardingPortDriver : public PortDriver {
 public:
  explicit ForwardingPortDriver(std::unique_ptr<PortDriver> inner) : inner_(std::move(inner)) {}

  int OpenPort(int port, PortHandle* handle) override { return inner_->OpenPort(port, handle); }
  int GetInquiryData(PortHandle port, PortInventory* inventory) override {
    return inner_->GetInquiryData(port, inventory);
  }
  PortNames ReadPortNames(int port) override { return inner_->ReadPortNames(port); }
  int RescanBus(PortHandle port) override { return inner_->RescanBus(port); }
  int OpenClassDevice(const std::string& name, PortHandle* handle) override {
    return inner_->OpenClassDevice(name, handle);
  }
  int GetAddress(PortHandle device, ScsiAddress* address) override {
    return inner_->GetAddress(device, address);
  }
  int PassThrough(PortHandle handle, const PassThroughRequest& request,
                  PassThroughResult* result) override {
    return inner_->PassThrough(handle, request, result);
  }
  void Close(PortHandle handle) override { inner_->Close(handle); }
  int HoldDevice(const ScsiAddress& address, bool hold, std::string* holder) override {
    return inner_->HoldDevice(address, hold, holder);
  }
  bool HeldElsewhere(const ScsiAddress& address, std::string* holder) override {
    return inner_->HeldElsewhere(address, holder);
  }
  std::string DeviceIdentity(const ScsiAddress& address) override {
    return inner_->DeviceIdentity(address);
  }
  DeviceNames NamesOf(const ScsiAddress& address) override { return inner_->NamesOf(address); }

 private:
  std::unique_ptr<PortDriver> inner_;
};

}  // namespace qorscsi
