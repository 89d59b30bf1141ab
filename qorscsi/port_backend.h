// The native port back end: finds the SCSI ports, reads each port's devices
// into the device table, acquires a handle per device, carries SCSI
// commands to the devices and rescans ports. It works on the process's tables
// through a PortDriver and keeps the handles in a table of its own, each
// tagged with the scan that filled its record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "qorscsi/device_holds.h"
#include "qorscsi/port_driver.h"
#include "qorscsi/shared_tables.h"
#include "qorscsi/srb.h"

namespace qorscsi {

// FindClassDevice results.
inline constexpr int kClassPlaced = 0;
inline constexpr int kClassCannotOpen = 2;
inline constexpr int kClassNoAddress = 22;
inline constexpr int kClassNoRecord = 15;

// Maps a system error number to a request status: a node the system would
// not open (EACCES) is SS_ACCESS_DENIED, a command it refused (EPERM)
// SS_COMMAND_REFUSED; EBUSY, a device another program holds, reads as
// SS_DEVICE_HELD, its own value; any other error is its low 8 bits,
// unless those read as a status with a meaning of its own (success, pending,
// a target error, an addressing error, the unreachable-device or refusal
// status), which becomes SS_SYSTEM_ERROR so that no failure is taken for
// anything else.
uint8_t StatusFromSystemError(int error);

// The most target ids a bus may offer: flattened target ids are 8 bits.
inline constexpr uint32_t kMaxTargetsPerBus = 255;
inline constexpr uint32_t kMaxFlattenedTarget = 0xFF;

// The flattened target id (SRB_Target) of the device at |bus|, |target| on
// |adapter|, or nullopt when no request block can name it: a bus below the
// adapter's first, a target beyond its targets per bus, or an id beyond 8
// bits. Sets |why| to the reason when it is given.
[[nodiscard]] std::optional<uint8_t> FlattenedTarget(const AdapterRecord& adapter, uint32_t bus,
                                                     uint32_t target, std::string* why = nullptr);

// Receives the back end's reports for the user (devices it cannot reach).
using BackEndReport = std::function<void(const std::string&)>;

// The key of a held device: the request's port, flattened target and LUN.
[[nodiscard]] constexpr uint32_t HoldKey(uint8_t port, uint8_t target, uint8_t lun) {
  return uint32_t{port} << 16 | uint32_t{target} << 8 | lun;
}

class PortBackEnd {
 public:
  // |holds| (may be null: no other process is told or asked) says which
  // process holds which device; |ports| is the canonical text of the chosen
  // ports, which with a device's address names it where the driver has no
  // identity for it.
  PortBackEnd(SharedTables& tables, PortDriver& driver, BackEndReport report = {},
              DeviceHolds* holds = nullptr, std::string ports = {})
      : tables_(tables),
        driver_(driver),
        report_(std::move(report)),
        holds_(holds),
        ports_(std::move(ports)) {}
  ~PortBackEnd();  // closes this process's handles
  PortBackEnd(const PortBackEnd&) = delete;
  PortBackEnd& operator=(const PortBackEnd&) = delete;

  // Clears the tables to their initial state: every device record free.
  static void InitialiseTables(SharedTables& tables);

  // Finds the ports and fills the adapter table; returns the port count. The
  // device table is not touched. At most kAdapterRecordCount ports are taken.
  uint32_t EnumeratePorts();
  // Asks the port to rescan its buses; on success reads its devices again.
  // Returns 1 on success, 0 otherwise (the tables are then left as they were).
  int RescanPortNT(uint8_t port);
  // Runs one SC_EXEC_SCSI_CMD request on device record |index|; writes
  // SRB_Status, SRB_TargStat and the sense area. A command that moves or
  // writes the tape or changes the drive (ChangesTheDrive) is refused with
  // SS_DEVICE_HELD while another process holds the device.
  void ExecutePassThrough(size_t index, SRB_ExecSCSICmd* srb);

  // SC_HOLD_DEVICE. TakeHold makes this process the holder of record
  // |index|'s device, requested at |key| (HoldKey); a further take of a
  // device held here counts. SS_COMP; SS_DEVICE_HELD with the holder in
  // |holder| when another process holds it, or the system gives it to
  // another program.
  uint8_t TakeHold(size_t index, uint32_t key, std::string* holder);
  // Lets one take of the device held at |key| go; the last lets it go.
  // SS_COMP, also for a device that is gone since.
  uint8_t ReleaseHold(uint32_t key);
  // SS_DEVICE_HELD with the holder in |holder| when another process holds
  // record |index|'s device, or the system keeps it for another program
  // (PortDriver::HeldElsewhere; "another program" when nothing more is
  // known); else SS_COMP.
  uint8_t AskHold(size_t index, std::string* holder);
  // SC_GET_DEV_NAMES: the system's names of record |index|'s device as the
  // request's "NAME=VALUE" lines.
  [[nodiscard]] std::string NamesText(size_t index);

  // Reads the port's devices into free device records and acquires their
  // handles; sets the port's Scanned flag. The port's targets per bus follow
  // its highest target id. A device no request block can name (a target id
  // or LUN beyond 8 bits, or beyond the 256 flattened target ids) is not
  // recorded; it is reported with the reason. Nothing happens when the port
  // or its device list cannot be read.
  void ScanPort(uint8_t port);
  // Frees every device record of the port and closes this process's handles.
  void ReleasePortDevices(uint8_t port);
  // Acquires handles for the devices that have none in this process: claimed
  // devices through their class devices (of any port), then the port's
  // unclaimed devices through the port.
  void AcquireDeviceHandles(uint8_t port);
  // Opens one class device and places its handle in the matching record.
  int FindClassDevice(const std::string& name);

  // Index of the first in-use record with this address, or -1.
  int FindDevice(uint8_t port, uint8_t bus, uint8_t target, uint8_t lun) const;

  // This process's handle for record |index|, or kInvalidPortHandle.
  PortHandle LocalHandle(size_t index) const;

 private:
  // kRefused: a claimed device whose class devices the system would not let
  // this process open (no permission): requests answer that error.
  enum class HandleState : uint8_t { kNone, kOpen, kUnreachable, kRefused };
  struct Local {
    uint32_t generation = 0;  // the record's Generation these entries belong to
    bool tried = false;       // acquisition ran for this generation
    HandleState state = HandleState::kNone;
    PortHandle handle = kInvalidPortHandle;
    int error = 0;  // kRefused: the system error of the refused open
  };

  bool NeedsClassHandle(size_t index) const;
  void CloseLocal(size_t index);
  void PlaceHandle(size_t index, PortHandle handle);
  // Makes sure acquisition has run in this process for the record's current
  // contents (the record may have been filled by a later scan).
  void EnsureAcquired(size_t index);
  // What names record |index|'s device for every process of the user.
  const std::string& IdentityOf(size_t index);
  [[nodiscard]] bool HeldHere(const std::string& identity) const;

  // A device this process holds, by HoldKey.
  struct Held {
    std::string identity;
    ScsiAddress address;
    int takes = 0;
  };
  // A record's identity, for the scan that filled it.
  struct Identity {
    uint32_t generation = 0;
    std::string text;
  };

  SharedTables& tables_;
  PortDriver& driver_;
  BackEndReport report_;
  int refusedOpen_ = 0;  // a permission error met by the class device search
  std::array<Local, kDeviceRecordCount> local_{};
  DeviceHolds* holds_;
  std::string ports_;
  std::map<uint32_t, Held> held_;
  std::array<Identity, kDeviceRecordCount> identities_{};
};

}  // namespace qorscsi
