#include "qorscsi/port_backend.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qorscsi/request_check.h"
#include "qorscsi/scsi_status.h"

namespace qorscsi {
namespace {

constexpr size_t kNameLength = 16;  // adapter names are kept to 16 characters
constexpr int kClassFamilySize = 64;
constexpr uint8_t kQuirkTargetsPerBus = 31;

// Adapters whose driver hides bus 0 and offers 31 targets per bus.
bool HasBusZeroQuirk(const char* driverName) {
  for (const char* prefix : {"lp6n", "lp3n", "lp7n"}) {
    // Four characters are compared, in either case, so a driver named "LP6Nxyz" has the quirk.
    if (strncasecmp(driverName, prefix, 4) == 0) return true;
  }
  return false;
}

// Copies at most 16 characters whatever fieldSize is, so a field must hold at least that many
// bytes. The name is zero-terminated when the field is longer than the text copied.
void CopyName(char* field, size_t fieldSize, const std::string& text) {
  std::memset(field, 0, fieldSize);
  std::memcpy(field, text.data(), std::min(text.size(), kNameLength));
}

// Sets the adapter's bus count, targets per bus, initiator id and first bus
// for |inventory|: 16 targets per bus when the port's own id on bus 0 is
// below 16, else 32, more when a device's target id needs them (at most
// kMaxTargetsPerBus); the quirk of the drivers that hide bus 0.
void SetGeometry(AdapterRecord& adapter, const PortInventory& inventory) {
  adapter.FirstBus = 0;
  // Held at 255, since a plain cast would turn 256 buses into 0.
  adapter.BusCount = static_cast<uint8_t>(std::min<size_t>(inventory.Buses.size(), 0xFF));
  adapter.InitiatorId = inventory.Buses.empty() ? 0xFF : inventory.Buses[0].InitiatorBusId;
  uint32_t perBus = adapter.InitiatorId < 16 ? 16 : 32;
  // DriverName must already be filled: EnumeratePorts copies the names before it sets the
  // geometry.
  if (HasBusZeroQuirk(adapter.DriverName)) {
    adapter.InitiatorId = 0xFF;
    adapter.BusCount = adapter.BusCount > 0 ? adapter.BusCount - 1 : 0;
    perBus = kQuirkTargetsPerBus;
    adapter.FirstBus = 1;
  }
  // Grows perBus to the highest visible target id plus one. Starting from 32, id 40 gives 41, and
  // a later id 35 leaves it at 41.
  for (const PortDevice& device : inventory.Devices) {
    if (device.PathId >= adapter.FirstBus && device.TargetId >= perBus) {
      perBus = std::min(device.TargetId + 1, kMaxTargetsPerBus);
    }
  }
  adapter.TargetsPerBus = static_cast<uint8_t>(perBus);
}

std::string DeviceText(const PortDevice& device) {
  std::string text = std::to_string(device.PathId) + ":" + std::to_string(device.TargetId) + ":" +
                     std::to_string(device.Lun);
  // Standard INQUIRY data holds the vendor in bytes 8 to 15 and the product in bytes 16 to 31,
  // padded with spaces. Each is cut at its first zero byte before the padding is trimmed.
  const auto field = [&](size_t offset, size_t length) {
    std::string value(reinterpret_cast<const char*>(device.InquiryData.data()) + offset, length);
    value.resize(strnlen(value.c_str(), length));
    while (!value.empty() && value.back() == ' ')
      value.pop_back();
    return value;
  };
  const std::string identity = field(8, 8) + " " + field(16, 16);
  if (identity != " ") text += " (" + identity + ")";
  return text;
}

}  // namespace

// Packs bus and target into the single target byte of a request; AspiLibrary::SendNative splits it
// again with the same FirstBus and TargetsPerBus. With first bus 1 and 31 per bus, bus 2 target 5
// becomes (2 - 1) * 31 + 5 = 36, and back again 36 / 31 + 1 = 2 and 36 % 31 = 5. Without a result,
// |why| receives the reason if it is not null.
std::optional<uint8_t> FlattenedTarget(const AdapterRecord& adapter, uint32_t bus, uint32_t target,
                                       std::string* why) {
  const uint32_t perBus = adapter.TargetsPerBus;
  std::string reason;
  if (bus < adapter.FirstBus) {
    reason = "its bus " + std::to_string(bus) + " is hidden by the adapter's driver";
  } else if (perBus == 0 || target >= perBus) {
    reason = "its target id " + std::to_string(target) + " is beyond the " +
             std::to_string(perBus) + " target ids a bus of the adapter offers";
  } else if (const uint64_t flattened = uint64_t{bus - adapter.FirstBus} * perBus + target;
             flattened > kMaxFlattenedTarget) {
    reason = "bus " + std::to_string(bus) + ", target " + std::to_string(target) +
             " would be target id " + std::to_string(flattened) + " of the port (" +
             std::to_string(perBus) + " per bus), beyond the 256 a request block can name";
  } else {
    return static_cast<uint8_t>(flattened);
  }
  if (why != nullptr) *why = reason;
  return std::nullopt;
}

uint8_t StatusFromSystemError(int error) {
  if (error == EACCES) return SS_ACCESS_DENIED;
  if (error == EPERM) return SS_COMMAND_REFUSED;
  const uint8_t low = static_cast<uint8_t>(error & 0xFF);
  switch (low) {
    case SS_PENDING:
    case SS_COMP:
    case SS_ABORTED:
    case SS_ABORT_FAIL:
    case SS_ERR:
    case SS_DEVICE_UNREACHABLE:
    case SS_ACCESS_DENIED:
    case SS_INVALID_CMD:
    case SS_INVALID_HA:
    case SS_NO_DEVICE:
    case SS_INVALID_SRB:
    case SS_FAILED_INIT:
    case SS_COMMAND_REFUSED:
      return SS_SYSTEM_ERROR;
    default:
      return low;
  }
}

PortBackEnd::~PortBackEnd() {
  for (auto& [key, held] : held_) {
    (void)driver_.HoldDevice(held.address, false, nullptr);
    if (holds_ != nullptr) holds_->Release(held.identity);
  }
  for (size_t i = 0; i < kDeviceRecordCount; ++i)
    CloseLocal(i);
}

void PortBackEnd::InitialiseTables(SharedTables& tables) {
  std::memset(&tables, 0, sizeof(tables));
  for (DeviceRecord& record : tables.Devices) {
    // Free records need an address no port uses: ReleasePortDevices compares Port alone, and a
    // zeroed record would pass for one of port 0.
    record.Port = record.PathId = record.TargetId = record.Lun = kFreeAddress;
    record.InUse = 0;
  }
}

// Stops at the first port that cannot be opened or read, so the count is also the limit for valid
// port numbers: with ports 0, 1 and 3 present it returns 2. Devices are not recorded here; Scanned
// stays 0, and the first request to a port triggers its scan.
uint32_t PortBackEnd::EnumeratePorts() {
  uint32_t count = 0;
  for (; count < kAdapterRecordCount; ++count) {
    const int port = static_cast<int>(count);
    PortHandle handle = kInvalidPortHandle;
    if (driver_.OpenPort(port, &handle) != 0) break;
    PortInventory inventory;
    if (driver_.GetInquiryData(handle, &inventory) != 0) {
      driver_.Close(handle);
      break;
    }
    AdapterRecord& adapter = tables_.Adapters[count];
    const PortNames names = driver_.ReadPortNames(port);
    CopyName(adapter.DriverName, sizeof(adapter.DriverName), names.Driver);
    CopyName(adapter.DeviceName, sizeof(adapter.DeviceName), names.DeviceName);
    SetGeometry(adapter, inventory);
    driver_.Close(handle);
  }
  return count;
}

// Adds records without looking for existing ones, so the port must have none when this is called,
// or its devices would be entered twice. A port that cannot be opened or read keeps Scanned as it
// was.
void PortBackEnd::ScanPort(uint8_t port) {
  PortHandle handle = kInvalidPortHandle;
  if (driver_.OpenPort(port, &handle) != 0) return;
  PortInventory inventory;
  if (driver_.GetInquiryData(handle, &inventory) != 0) {
    driver_.Close(handle);
    return;
  }
  AdapterRecord& adapter = tables_.Adapters[port];
  // Geometry is worked out again because the new device list may hold higher target ids, and the
  // reachability check below depends on it.
  SetGeometry(adapter, inventory);
  for (const PortDevice& device : inventory.Devices) {
    // The hidden bus 0 of a quirky driver is recorded as it always was; a
    // device no request can name is reported, not dropped silently.
    std::string why;
    if (device.PathId >= adapter.FirstBus &&
        (device.Lun > 0xFF || !FlattenedTarget(adapter, device.PathId, device.TargetId, &why))) {
      if (device.Lun > 0xFF) {
        why = "its LUN " + std::to_string(device.Lun) + " is beyond the 256 a request can name";
      }
      if (report_) {
        report_("port " + std::to_string(port) + " (" + std::string(adapter.DeviceName) +
                "): device " + DeviceText(device) + " cannot be reached: " + why);
      }
      continue;
    }
    // Record addresses are one byte each. This catches devices on a hidden bus, which skipped the
    // check above, and paths beyond the buses the port listed.
    if (device.PathId >= inventory.Buses.size() || device.TargetId > 0xFF || device.Lun > 0xFF) {
      continue;
    }
    auto free = std::find_if(std::begin(tables_.Devices), std::end(tables_.Devices),
                             [](const DeviceRecord& r) { return r.InUse == 0; });
    if (free == std::end(tables_.Devices)) continue;  // table full: not recorded
    DeviceRecord& record = *free;
    record.DeviceTypeByte = device.InquiryData[0];
    std::memset(record.StoredInquiry, 0, sizeof(record.StoredInquiry));
    std::memcpy(record.StoredInquiry, device.InquiryData.data(), device.InquiryData.size());
    record.Port = port;
    record.PathId = static_cast<uint8_t>(device.PathId);
    record.TargetId = static_cast<uint8_t>(device.TargetId);
    record.Lun = static_cast<uint8_t>(device.Lun);
    record.Claimed = device.DeviceClaimed ? 1 : 0;
    record.DeviceHandle = kHandleNone;
    // A new number makes every process's local entry for the slot's earlier device stale. When the
    // counter wraps, 0 is skipped and it restarts at 1.
    record.Generation = record.Generation + 1 == 0 ? 1 : record.Generation + 1;
    record.InUse = 1;
  }
  driver_.Close(handle);
  AcquireDeviceHandles(port);
  adapter.Scanned = 1;
}

// Frees the port's records and closes this process's handles to them. Other processes drop theirs
// in AcquireDeviceHandles, when they see the record unused or its generation changed.
void PortBackEnd::ReleasePortDevices(uint8_t port) {
  for (size_t i = 0; i < kDeviceRecordCount; ++i) {
    DeviceRecord& record = tables_.Devices[i];
    if (record.Port != port) continue;
    record.Port = record.PathId = record.TargetId = record.Lun = kFreeAddress;
    record.InUse = 0;
    CloseLocal(i);
    record.DeviceHandle = kHandleNone;
  }
}

// True for a claimed device this process has not yet tried at the record's current generation. A
// failed try counts too, so the search is not repeated until the record is refilled.
bool PortBackEnd::NeedsClassHandle(size_t index) const {
  const DeviceRecord& record = tables_.Devices[index];
  const Local& local = local_[index];
  const bool current = local.tried && local.generation == record.Generation;
  return record.InUse != 0 && record.Claimed != 0 && !current;
}

// Only the kOpen state owns a handle. The reset also clears |tried|, so the record can be acquired
// afresh.
void PortBackEnd::CloseLocal(size_t index) {
  Local& local = local_[index];
  if (local.state == HandleState::kOpen) driver_.Close(local.handle);
  local = Local{};
}

// Takes over |handle|, which CloseLocal later closes. The shared record gets just a marker, as the
// handle has no meaning in another process.
void PortBackEnd::PlaceHandle(size_t index, PortHandle handle) {
  DeviceRecord& record = tables_.Devices[index];
  local_[index] = Local{record.Generation, true, HandleState::kOpen, handle};
  record.DeviceHandle = kHandleAcquired;
}

int PortBackEnd::FindClassDevice(const std::string& name) {
  PortHandle handle = kInvalidPortHandle;
  if (const int error = driver_.OpenClassDevice(name, &handle); error != 0) {
    if (error == EACCES || error == EPERM) refusedOpen_ = EACCES;  // a node refused, either way
    return kClassCannotOpen;
  }
  ScsiAddress address;
  address.PortNumber = 0xFF;
  if (driver_.GetAddress(handle, &address) != 0) {
    driver_.Close(handle);
    return kClassNoAddress;
  }
  for (size_t i = 0; i < kDeviceRecordCount; ++i) {
    const DeviceRecord& record = tables_.Devices[i];
    if (NeedsClassHandle(i) && record.Port == address.PortNumber &&
        record.PathId == address.PathId && record.TargetId == address.TargetId &&
        record.Lun == address.Lun) {
      PlaceHandle(i, handle);
      return kClassPlaced;
    }
  }
  driver_.Close(handle);
  return kClassNoRecord;
}

// Claimed devices are searched for on all ports, since a class name does not tell which port it
// leads to; unclaimed ones are handled for |port| alone. Records already tried at their current
// generation are passed over, which keeps repeated calls cheap.
void PortBackEnd::AcquireDeviceHandles(uint8_t port) {
  // Handles of records that a scan has refilled since they were acquired
  // belong to devices that may be gone: drop them first.
  for (size_t i = 0; i < kDeviceRecordCount; ++i) {
    const DeviceRecord& record = tables_.Devices[i];
    if (local_[i].tried && (record.InUse == 0 || local_[i].generation != record.Generation)) {
      CloseLocal(i);
    }
  }

  // Claimed devices, through the class devices, in the fixed search order.
  int missing = 0;
  for (size_t i = 0; i < kDeviceRecordCount; ++i)
    missing += NeedsClassHandle(i) ? 1 : 0;
  if (missing > 0) {
    refusedOpen_ = 0;
    char name[32];
    auto tryName = [&](bool* stopFamily) {
      const int result = FindClassDevice(name);
      // The first number that cannot be opened ends its family: if PhysicalDrive2 fails,
      // PhysicalDrive3 to 63 are not tried. A device that opens but matches no record does not end
      // it.
      if (result == kClassCannotOpen && stopFamily != nullptr) *stopFamily = true;
      if (result == kClassPlaced) --missing;
    };
    for (const char* family : {"PhysicalDrive%d", "Tape%d", "Scanner%d", "%c:", "MediaChanger%d"}) {
      if (missing == 0) break;
      const bool letters = std::strcmp(family, "%c:") == 0;
      if (letters) {
        for (char letter = 'B'; letter <= 'Z' && missing > 0; ++letter) {
          std::snprintf(name, sizeof(name), "%c:", letter);
          // Drive letters may have gaps, so one that fails to open does not stop the search.
          tryName(nullptr);
        }
        continue;
      }
      bool stop = false;
      for (int n = 0; n < kClassFamilySize && missing > 0 && !stop; ++n) {
        std::snprintf(name, sizeof(name), family, n);
        tryName(&stop);
      }
    }
    // Claimed devices left without a class device cannot be reached. When
    // the system refused to open class devices, that is the likely reason,
    // and requests say so instead of reporting a device held elsewhere.
    const HandleState left = refusedOpen_ != 0 ? HandleState::kRefused : HandleState::kUnreachable;
    for (size_t i = 0; i < kDeviceRecordCount; ++i) {
      if (!NeedsClassHandle(i)) continue;
      DeviceRecord& record = tables_.Devices[i];
      // The stored error becomes the status of later requests: EACCES kept here leads
      // ExecutePassThrough to SS_ACCESS_DENIED.
      local_[i] = Local{record.Generation, true, left, kInvalidPortHandle, refusedOpen_};
      record.DeviceHandle = kHandleUnreachable;
    }
  }

  // Unclaimed devices of this port: each holds its own handle to the port.
  for (size_t i = 0; i < kDeviceRecordCount; ++i) {
    DeviceRecord& record = tables_.Devices[i];
    Local& local = local_[i];
    if (record.Port != port || record.InUse == 0 || record.Claimed != 0) continue;
    if (local.tried && local.generation == record.Generation) continue;
    PortHandle handle = kInvalidPortHandle;
    if (driver_.OpenPort(port, &handle) == 0) {
      PlaceHandle(i, handle);
    } else {
      // Recorded as tried without a handle, so requests fail with EBADF and the open is not
      // repeated for this generation.
      local = Local{record.Generation, true, HandleState::kNone, kInvalidPortHandle};
    }
  }
}

void PortBackEnd::EnsureAcquired(size_t index) {
  const DeviceRecord& record = tables_.Devices[index];
  const Local& local = local_[index];
  if (local.tried && local.generation == record.Generation) return;
  AcquireDeviceHandles(record.Port);
}

// Records are released only after the bus rescan has succeeded, so a refused rescan leaves the
// known devices in place. The result tells whether the bus was rescanned, not whether the new
// device list could be read.
int PortBackEnd::RescanPortNT(uint8_t port) {
  PortHandle handle = kInvalidPortHandle;
  if (driver_.OpenPort(port, &handle) != 0) return 0;
  const int error = driver_.RescanBus(handle);
  driver_.Close(handle);
  if (error != 0) return 0;
  ReleasePortDevices(port);
  // Read again from scratch: if the device list cannot be read now, the next
  // request to the port tries again.
  tables_.Adapters[port].Scanned = 0;
  ScanPort(port);
  return 1;
}

// Expects the real bus number, with FirstBus already added, and a target within that bus. The
// result indexes both the device table and local_.
int PortBackEnd::FindDevice(uint8_t port, uint8_t bus, uint8_t target, uint8_t lun) const {
  for (size_t i = 0; i < kDeviceRecordCount; ++i) {
    const DeviceRecord& r = tables_.Devices[i];
    if (r.InUse != 0 && r.Port == port && r.PathId == bus && r.TargetId == target && r.Lun == lun) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

PortHandle PortBackEnd::LocalHandle(size_t index) const {
  return local_[index].state == HandleState::kOpen ? local_[index].handle : kInvalidPortHandle;
}

const std::string& PortBackEnd::IdentityOf(size_t index) {
  const DeviceRecord& record = tables_.Devices[index];
  Identity& identity = identities_[index];
  if (identity.generation != record.Generation || identity.text.empty()) {
    const ScsiAddress address{record.Port, record.PathId, record.TargetId, record.Lun};
    identity.generation = record.Generation;
    identity.text = driver_.DeviceIdentity(address);
    if (identity.text.empty()) {
      identity.text = ports_ + ":" + std::to_string(record.Port) + ":" +
                      std::to_string(record.PathId) + ":" + std::to_string(record.TargetId) + ":" +
                      std::to_string(record.Lun);
    }
  }
  return identity.text;
}

bool PortBackEnd::HeldHere(const std::string& identity) const {
  return std::any_of(held_.begin(), held_.end(),
                     [&](const auto& held) { return held.second.identity == identity; });
}

std::string PortBackEnd::NamesText(size_t index) {
  const DeviceRecord& record = tables_.Devices[index];
  const DeviceNames names =
      driver_.NamesOf(ScsiAddress{record.Port, record.PathId, record.TargetId, record.Lun});
  std::string text;
  const auto add = [&text](const char* name, const std::string& value) {
    if (!value.empty()) text += std::string(name) + "=" + value + "\n";
  };
  add(kNameAddress, names.Address);
  add(kNameGeneric, names.Generic);
  add(kNameTape, names.Tape);
  if (names.Writable.has_value()) add(kNameWrite, *names.Writable ? "yes" : "no");
  return text;
}

uint8_t PortBackEnd::TakeHold(size_t index, uint32_t key, std::string* holder) {
  if (auto held = held_.find(key); held != held_.end()) {
    ++held->second.takes;
    return SS_COMP;
  }
  const std::string identity = IdentityOf(index);
  if (holds_ != nullptr && !holds_->Take(identity, holder)) return SS_DEVICE_HELD;
  const DeviceRecord& record = tables_.Devices[index];
  const ScsiAddress address{record.Port, record.PathId, record.TargetId, record.Lun};
  std::string other;
  if (const int error = driver_.HoldDevice(address, true, &other); error != 0) {
    if (holds_ != nullptr) holds_->Release(identity);
    if (holder != nullptr) *holder = other.empty() ? "another program" : other;
    return StatusFromSystemError(error);
  }
  held_[key] = Held{identity, address, 1};
  return SS_COMP;
}

uint8_t PortBackEnd::ReleaseHold(uint32_t key) {
  const auto held = held_.find(key);
  if (held == held_.end() || --held->second.takes > 0) return SS_COMP;
  (void)driver_.HoldDevice(held->second.address, false, nullptr);
  if (holds_ != nullptr) holds_->Release(held->second.identity);
  held_.erase(held);
  return SS_COMP;
}

uint8_t PortBackEnd::AskHold(size_t index, std::string* holder) {
  const std::string& identity = IdentityOf(index);
  if (HeldHere(identity)) return SS_COMP;
  if (holds_ != nullptr && holds_->HeldElsewhere(identity, holder)) return SS_DEVICE_HELD;
  // Another user's or another program's hold, as the system tells it.
  const DeviceRecord& record = tables_.Devices[index];
  std::string other;
  if (!driver_.HeldElsewhere(ScsiAddress{record.Port, record.PathId, record.TargetId, record.Lun},
                             &other)) {
    return SS_COMP;
  }
  if (holder != nullptr) *holder = other.empty() ? "another program" : other;
  return SS_DEVICE_HELD;
}

void PortBackEnd::ExecutePassThrough(size_t index, SRB_ExecSCSICmd* srb) {
  const DeviceRecord& record = tables_.Devices[index];
  const uint8_t direction = srb->SRB_Flags & SRB_DIR_MASK;
  if (direction == SRB_DIR_MASK) {
    // A request that claims both directions is malformed; no data moves.
    srb->SRB_Status = SS_INVALID_SRB;
    srb->SRB_TargStat = 0;
    return;
  }
  if (holds_ != nullptr &&
      ChangesTheDrive(srb->CDBByte, std::min<size_t>(srb->SRB_CDBLen, sizeof(srb->CDBByte)))) {
    const std::string& identity = IdentityOf(index);
    if (!HeldHere(identity) && holds_->HeldElsewhere(identity, nullptr)) {
      srb->SRB_Status = SS_DEVICE_HELD;
      srb->SRB_TargStat = 0;
      return;
    }
  }
  const uint8_t senseLength =
      static_cast<uint8_t>(std::min<size_t>(srb->SRB_SenseLen, kMaxSenseLength));

  // The command is built from the caller's request block into the call's
  // own memory, and its status and sense go back into that block only.
  std::array<uint8_t, kMaxSenseLength> sense{};
  PassThroughRequest request;
  request.Address = ScsiAddress{record.Port, record.PathId, record.TargetId, record.Lun};
  request.Cdb = srb->CDBByte;
  request.CdbLength = srb->SRB_CDBLen;
  request.DataIn = direction == SRB_DIR_IN    ? kDataIn
                   : direction == SRB_DIR_OUT ? kDataOut
                                              : kDataUnspecified;
  request.Data = srb->SRB_BufPointer;
  request.DataLength = srb->SRB_BufLen;
  request.TimeoutSeconds = srb->SRB_Hdr_Rsvd;
  request.Sense = sense.data();
  request.SenseCapacity = senseLength;

  EnsureAcquired(index);
  const Local& local = local_[index];
  if (local.state == HandleState::kUnreachable) {
    srb->SRB_Status = SS_DEVICE_UNREACHABLE;
    srb->SRB_TargStat = 0;
    return;
  }
  int outcome = local.state == HandleState::kRefused ? local.error : EBADF;
  PassThroughResult result;
  if (local.state == HandleState::kOpen)
    outcome = PassThroughChecked(driver_, local.handle, request, &result);
  const uint8_t returnedSense = std::min(result.SenseLength, senseLength);

  uint8_t* senseArea = SenseAreaOf(srb);
  if (outcome != 0) {
    srb->SRB_Status = StatusFromSystemError(outcome);
    srb->SRB_TargStat = 0;
  } else if (result.ScsiStatus != 0) {
    srb->SRB_Status = SS_ERR;
    srb->SRB_TargStat = result.ScsiStatus;
    if (result.ScsiStatus == kStatusCheckCondition && returnedSense != 0) {
      std::memcpy(senseArea, sense.data(), returnedSense);
    }
  } else {
    srb->SRB_Status = SS_COMP;
    srb->SRB_TargStat = 0;
    std::memset(senseArea, 0, returnedSense);
  }
}

}  // namespace qorscsi
