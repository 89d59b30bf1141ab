// The port driver "iscsi": drives on other machines, reached over iSCSI
// without a kernel login. Each portal of QORSCSI_PORTS=iscsi:... is one port
// (host adapter) with one bus; the one target the portal names is its target
// 0, and the targets its SendTargets discovery lists keep target ids by name
// (iscsi_target_ids.h: across rescans, and between the processes of the user
// through the table of the user's folder), so that a target that has gone
// leaves its id empty -- a command to it fails as a device gone -- and takes
// it again when it comes back; their LUNs, as REPORT LUNS lists them, are the
// LUNs. Every device is unclaimed (there are no class devices): commands go
// through port handles.
//
// Sessions are made when first needed, one per target, and kept. A command
// whose connection breaks fails (see PassThrough); the next command to that
// target logs in again, once. A rescan logs out of every target of the port,
// discovers again and logs in again.
//
// Host errors give the errors of port_driver.h, as every port driver does
// (the Linux driver for the kernel's matching host status): a command that
// runs out of time kErrorTimedOut (ETIMEDOUT), a broken connection
// kErrorTryAgain (EAGAIN), a target that could not be logged in to again
// kErrorLinkDown (ENOLINK), a reset kErrorReset (ECONNRESET), a target that
// is not there kErrorNoDevice (ENODEV), any other failure kErrorFailed (EIO).
//
// The driver may be called from several threads; the commands and logins of
// one port run one at a time.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qorscsi/port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_credentials.h"
#include "qorscsi/ports/iscsi/iscsi_network.h"
#include "qorscsi/ports/iscsi/iscsi_portals.h"
#include "qorscsi/ports/iscsi/iscsi_target_ids.h"

namespace qorscsi {

// How long connecting and logging in may take.
inline constexpr uint32_t kIscsiLoginSeconds = 10;
// The time limit of a command that comes without one (SG_IO's default).
inline constexpr uint32_t kIscsiDefaultCommandSeconds = 60;
// The driver's name, reported as every port's driver (manager) name.
inline constexpr char kIscsiDriverName[] = "iscsi";

struct IscsiPortDriverOptions {
  std::vector<IscsiPortal> Portals;
  std::string Initiator;
  std::optional<ChapCredentials> Chap;
  // Where the driver says what went wrong with a portal or target, in the
  // words the network used (never a secret). When empty: standard error,
  // with the bytes a terminal would act on spelled out.
  std::function<void(const std::string&)> Log;
  // The target ids by name, which must outlive the driver; null: the
  // driver's own, for this process alone.
  IscsiTargetIds* TargetIds = nullptr;
};

class IscsiPortDriver : public PortDriver {
 public:
  // A driver over |network|, which must outlive it.
  IscsiPortDriver(IscsiNetwork& network, IscsiPortDriverOptions options);
  // The same, owning |network|.
  IscsiPortDriver(std::unique_ptr<IscsiNetwork> network, IscsiPortDriverOptions options);
  ~IscsiPortDriver() override;  // logs out of every session
  IscsiPortDriver(const IscsiPortDriver&) = delete;
  IscsiPortDriver& operator=(const IscsiPortDriver&) = delete;

  // Opens the |port|-th portal; ENOENT when there is none. Nothing is sent.
  [[nodiscard]] int OpenPort(int port, PortHandle* handle) override;
  // The portal's devices: one bus (initiator id unknown, 0xFF), then each
  // target's LUNs with their standard INQUIRY data (a LUN whose INQUIRY
  // fails or reports no device is left out). The first call logs in; later
  // calls give what it found until a rescan. A portal that cannot be reached
  // lists no devices (and says why through the log), so that the ports after
  // it are still found. EBADF for an unknown handle.
  [[nodiscard]] int GetInquiryData(PortHandle port, PortInventory* inventory) override;
  // Driver "iscsi", device name the portal's address ("HOST:PORT").
  [[nodiscard]] PortNames ReadPortNames(int port) override;
  // Logs out of every target of the portal, discovers its targets again and
  // logs in to each. Returns 0, EBADF, or the errno of a failed discovery.
  [[nodiscard]] int RescanBus(PortHandle port) override;
  // There are no class devices: ENOENT.
  [[nodiscard]] int OpenClassDevice(const std::string& name, PortHandle* handle) override;
  // EBADF for an unknown handle, EINVAL for a port's.
  [[nodiscard]] int GetAddress(PortHandle device, ScsiAddress* address) override;
  // Runs one command on the device at request.Address of the port. Returns 0
  // with the target status and sense length; EBADF; EFAULT or EINVAL for a
  // malformed request; ENODEV for a target id without a target now (one that
  // has gone); otherwise the host error (see above).
  [[nodiscard]] int PassThrough(PortHandle handle, const PassThroughRequest& request,
                                PassThroughResult* result) override;
  void Close(PortHandle handle) override;
  // "iscsi:HOST:PORT/TARGET-NAME/LUN"; empty for an address without a target.
  [[nodiscard]] std::string DeviceIdentity(const ScsiAddress& address) override;

 private:
  struct Target;
  struct Portal;

  Portal* FindPortal(PortHandle handle);
  void Log(const std::string& message) const;
  // Says what went wrong with the portal, unless it said just that last time:
  // a portal that stays unreachable is reported once, not at every attempt.
  void Report(Portal& portal, const std::string& problem) const;
  IscsiLogin LoginFor(const Portal& portal, const std::string& target) const;
  // Makes sure the portal's target list is known. Returns 0 or the errno of
  // the discovery.
  int FindTargets(Portal& portal);
  // Makes sure |target| has a usable session: logs in when it has none.
  // Returns 0 or the errno of the failed login.
  int EnsureSession(Portal& portal, Target& target);
  // Runs one command on a session; the outcome's host errno or 0.
  int Run(Portal& portal, Target& target, const IscsiCommand& command, IscsiResult* result);
  // Runs one command of the driver's own that reads |data| from |lun|, again
  // while the target answers with a unit attention. True for GOOD.
  bool ReadFromLun(Portal& portal, Target& target, uint16_t lun, std::span<const uint8_t> cdb,
                   std::span<uint8_t> data);
  // Reads the LUNs of a freshly logged-in target with REPORT LUNS.
  void ReadLuns(Portal& portal, Target& target);
  // Logs in to every target and lists the LUNs that answer INQUIRY.
  PortInventory TakeInventory(Portal& portal);
  // Logs out of every target and forgets the portal's targets.
  void Forget(Portal& portal);

  std::unique_ptr<IscsiNetwork> ownedNetwork_;  // declared first: destroyed last
  IscsiNetwork& network_;
  const IscsiPortDriverOptions options_;
  LocalTargetIds ownTargetIds_;
  IscsiTargetIds& targetIds_;
  std::vector<std::unique_ptr<Portal>> portals_;
  mutable std::mutex mutex_;  // guards handles_
  std::vector<int> handles_;  // handle -> port, -1 once closed
};

// The driver for |portals| over libiscsi, with the initiator name from
// QORSCSI_ISCSI_INITIATOR, the CHAP credentials of the file that
// QORSCSI_ISCSI_CHAP_FILE names and the target ids of the user's folder
// "qorscsi". nullptr with the reason in |error| when the credential file is
// refused.
[[nodiscard]] std::unique_ptr<PortDriver> MakeIscsiPortDriver(
    const std::vector<IscsiPortal>& portals, std::string* error);

}  // namespace qorscsi
