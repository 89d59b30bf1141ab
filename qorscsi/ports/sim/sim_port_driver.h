// The port driver "sim": ports, class devices and commands answered by the
// emulated machine of sim/ instead of the system's SCSI subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qorscsi/port_driver.h"
#include "sim/emulated_system.h"

namespace qorscsi {

// The first handle a driver hands out unless told otherwise.
inline constexpr PortHandle kDefaultSimHandleBase = 1000;

class SimPortDriver : public PortDriver {
 public:
  // A driver over |system|, which must outlive it. Its handles are numbered
  // from |handleBase| up (a negative base counts as 0) and never reused.
  explicit SimPortDriver(sim::EmulatedSystem& system,
                         PortHandle handleBase = kDefaultSimHandleBase);

  // Opens port |port| when ports 0..port all exist; ENOENT otherwise.
  int OpenPort(int port, PortHandle* handle) override;
  // Lists the port's buses and present devices by bus, target and lun; EIO
  // when the port cannot list them, EINVAL for a class device's handle.
  int GetInquiryData(PortHandle port, PortInventory* inventory) override;
  // Returns the names of port |port|; empty names when it cannot be opened.
  PortNames ReadPortNames(int port) override;
  // Rescans the port's buses, making its after-rescan devices appear; EIO
  // when the port refuses, EINVAL for a class device's handle.
  int RescanBus(PortHandle port) override;
  // Opens the claimed, present device whose class device is |name|; ENOENT
  // when there is none.
  int OpenClassDevice(const std::string& name, PortHandle* handle) override;
  // Returns the address of a class device's handle; EINVAL for a port's.
  int GetAddress(PortHandle device, ScsiAddress* address) override;
  // Runs one command on the class device of |handle|, or on the device at
  // request.Address of the port of |handle| (ENODEV when none is there).
  // EFAULT for a missing buffer of non-zero length, EINVAL for a malformed
  // request; a command the device did not complete (an injected host error)
  // returns ErrnoOfHostError.
  int PassThrough(PortHandle handle, const PassThroughRequest& request,
                  PassThroughResult* result) override;
  // Closes |handle|; nothing happens for an unknown one.
  void Close(PortHandle handle) override;

  // Returns how many handles are open now.
  [[nodiscard]] size_t OpenHandleCount() const;
  // Returns how many handles were opened since construction.
  [[nodiscard]] uint64_t TotalOpens() const;

 private:
  enum class HandleKind : uint8_t { kPort, kClassDevice };
  struct OpenHandle {
    HandleKind Kind = HandleKind::kPort;
    int Port = 0;                           // kPort
    sim::EmulatedDevice* Device = nullptr;  // kClassDevice
  };

  // Adds |entry| to the table; returns 0 and its number in |handle|, or
  // EMFILE when the numbers have run out.
  int AddHandle(const OpenHandle& entry, PortHandle* handle);
  // Returns the entry of |handle|; false when it is not open.
  bool FindHandle(PortHandle handle, OpenHandle* entry) const;
  // Returns the port of a port handle: 0, EBADF or EINVAL (a class device's).
  int PortOf(PortHandle handle, int* port) const;

  sim::EmulatedSystem& system_;
  mutable std::mutex mutex_;  // guards the members below
  std::map<PortHandle, OpenHandle> handles_;
  PortHandle next_;
  uint64_t totalOpens_ = 0;
};

// Returns the system error of a command that did not complete because of
// |error|: the one the Linux port driver gives when a real adapter reports the
// same failure (time-out: ETIMEDOUT; the link down: ENOLINK; a device gone or
// a selection time-out, both reported as no connection: ENODEV; a data
// overrun, an adapter error: EIO). 0 for HostError::kNone.
[[nodiscard]] int ErrnoOfHostError(sim::HostError error);

// Returns a driver over the scenario at |scenarioPath| (the built-in one when
// empty), running on the host's clock and owning everything it uses; nullptr
// with the reason in |error| when the scenario cannot be read.
[[nodiscard]] std::unique_ptr<PortDriver> MakeSimPortDriver(const std::string& scenarioPath,
                                                            std::string* error);

}  // namespace qorscsi
