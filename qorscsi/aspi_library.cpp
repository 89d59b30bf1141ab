#include "qorscsi/aspi_library.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qorscsi {
namespace {

constexpr uint32_t kRescanSettleMilliseconds = 2000;
constexpr size_t kRescanBlockSize = 256;
constexpr size_t kStoredInquiryCopy = sizeof(DeviceRecord::StoredInquiry);
constexpr size_t kUniqueTargetsByte = 3;

// Request codes whose records carry a target and LUN at bytes 8 and 9.
bool AddressesADevice(uint8_t code) {
  switch (code) {
    case SC_GET_DEV_TYPE:
    case SC_EXEC_SCSI_CMD:
    case SC_GETSET_TIMEOUTS:
    case SC_GET_DEV_INQUIRY:
    case SC_HOLD_DEVICE:
    case SC_GET_DEV_NAMES:
      return true;
    default:
      return false;
  }
}

void CopyPadded(uint8_t (&field)[16], const char* text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text, strnlen(text, sizeof(field)));
}

// |text| into the caller's buffer of |length| (at least 1) bytes, cut to
// fit and ended with a NUL.
void PutText(const std::string& text, uint8_t* buffer, size_t length) {
  const size_t count = std::min<size_t>(text.size(), length - 1);
  std::memcpy(buffer, text.data(), count);
  buffer[count] = 0;
}

}  // namespace

AspiLibrary::AspiLibrary(SharedTables& tables, SharedSection& section, Services services)
    : tables_(tables),
      section_(section),
      services_(services),
      backEnd_(tables, services.driver, services.report, services.holds, services.ports) {}

void AspiLibrary::InitialiseSystemTables() {
  PortBackEnd::InitialiseTables(tables_);
  section_.AdapterCount = backEnd_.EnumeratePorts();
}

void AspiLibrary::TestPlatform() {
  if (platformTested_) return;
  platformTested_ = true;
  if (services_.version.Family() == platform::PlatformFamily::kForwarding) {
    forwardToHost_ = services_.host.Load();
  }
}

uint32_t AspiLibrary::SendASPI32Command(void* srb) {
  TestPlatform();
  if (srb == nullptr) return SS_INVALID_SRB;
  if (forwardToHost_) return services_.host.SendASPI32Command(srb);
  return SendNative(srb);
}

uint32_t AspiLibrary::GetASPI32SupportInfo() {
  TestPlatform();
  if (forwardToHost_) return services_.host.GetASPI32SupportInfo();
  return (uint32_t{SS_COMP} << 8) + section_.AdapterCount;
}

int AspiLibrary::RescanPort(int port) {
  TestPlatform();
  if (forwardToHost_) return RescanForwarded(port);
  if (port < 0 || static_cast<uint32_t>(port) >= section_.AdapterCount) return 0;
  return backEnd_.RescanPortNT(static_cast<uint8_t>(port));
}

int AspiLibrary::RescanForwarded(int port) {
  // Unload the host library completely and load it afresh, so that it scans
  // its buses again.
  while (services_.host.Free()) {
  }
  if (!services_.host.Load()) {
    // Without its entry points nothing can be forwarded any more.
    forwardToHost_ = false;
    return 0;
  }
  std::array<uint8_t, kRescanBlockSize> block{};
  (void)services_.host.GetASPI32SupportInfo();
  auto* header = reinterpret_cast<SRB_Header*>(block.data());
  header->SRB_Cmd = SC_RESCAN_SCSI_BUS;
  header->SRB_HaId = static_cast<uint8_t>(port);
  services_.host.SendASPI32Command(block.data());
  services_.clock.Sleep(kRescanSettleMilliseconds);
  return 1;
}

uint32_t AspiLibrary::SendNative(void* srb) {
  auto* header = static_cast<SRB_Header*>(srb);
  const uint8_t port = header->SRB_HaId;
  if (port >= section_.AdapterCount) {
    header->SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  AdapterRecord& adapter = tables_.Adapters[port];
  if (adapter.Scanned == 0) {
    RescanPort(port);
    // A port whose bus rescan is refused (the user may not be allowed to
    // start one) is still read as the system lists it now.
    if (adapter.Scanned == 0) backEnd_.ScanPort(port);
  }

  // Only the fields a request code defines are read: a request without a
  // device address (a bus rescan, an unknown code) may be a bare header.
  if (!AddressesADevice(header->SRB_Cmd) && header->SRB_Cmd != SC_HA_INQUIRY) {
    header->SRB_Status = SS_INVALID_CMD;
    return SS_INVALID_CMD;
  }
  if (header->SRB_Cmd == SC_HOLD_DEVICE) {
    const auto* hold = static_cast<const SRB_HoldDevice*>(srb);
    // A device let go may be gone since it was taken.
    if (hold->SRB_Hdr_Rsvd == kHoldRelease) {
      header->SRB_Status = backEnd_.ReleaseHold(HoldKey(port, hold->SRB_Target, hold->SRB_Lun));
      return header->SRB_Status;
    }
  }
  int index = -1;
  if (header->SRB_Cmd != SC_HA_INQUIRY) {
    // Target ids are flattened across the adapter's buses.
    const auto* addressed = static_cast<const SRB_GDEVBlock*>(srb);
    const uint8_t perBus = adapter.TargetsPerBus;
    if (perBus != 0) {
      const uint8_t bus = static_cast<uint8_t>(addressed->SRB_Target / perBus + adapter.FirstBus);
      const uint8_t target = addressed->SRB_Target % perBus;
      index = backEnd_.FindDevice(port, bus, target, addressed->SRB_Lun);
    }
    if (index < 0) {
      header->SRB_Status = SS_NO_DEVICE;
      return SS_NO_DEVICE;
    }
  }

  switch (header->SRB_Cmd) {
    case SC_HA_INQUIRY: {
      auto* inquiry = static_cast<SRB_HAInquiry*>(srb);
      inquiry->HA_Count = static_cast<uint8_t>(section_.AdapterCount);
      inquiry->HA_SCSI_ID = adapter.InitiatorId;
      // Kept to 8 bits without wrapping: 255 says "255 or more".
      inquiry->HA_Unique[kUniqueTargetsByte] = static_cast<uint8_t>(
          std::min(adapter.BusCount * adapter.TargetsPerBus, int{kMaxFlattenedTarget}));
      CopyPadded(inquiry->HA_Identifier, adapter.DeviceName);
      CopyPadded(inquiry->HA_ManagerId, adapter.DriverName);
      inquiry->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    case SC_GET_DEV_TYPE: {
      auto* type = static_cast<SRB_GDEVBlock*>(srb);
      type->SRB_DeviceType = tables_.Devices[index].DeviceTypeByte;
      type->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    case SC_EXEC_SCSI_CMD: {
      auto* exec = static_cast<SRB_ExecSCSICmd*>(srb);
      exec->SRB_HaStat = HASTAT_OK;
      backEnd_.ExecutePassThrough(static_cast<size_t>(index), exec);
      return exec->SRB_Status;
    }
    case SC_GET_DEV_INQUIRY: {
      auto* inquiry = static_cast<SRB_GetDevInquiry*>(srb);
      const size_t count = std::min<size_t>(inquiry->SRB_BufLen, kStoredInquiryCopy);
      if (count > 0 && inquiry->SRB_BufPointer == nullptr) return SS_INVALID_SRB;
      if (count > 0) {
        std::memcpy(inquiry->SRB_BufPointer, tables_.Devices[index].StoredInquiry, count);
      }
      return SS_COMP;
    }
    case SC_HOLD_DEVICE:
      return AnswerHold(static_cast<size_t>(index), static_cast<SRB_HoldDevice*>(srb));
    case SC_GET_DEV_NAMES: {
      auto* names = static_cast<SRB_GetDevNames*>(srb);
      if (names->SRB_BufLen == 0 || names->SRB_BufPointer == nullptr) {
        names->SRB_Status = SS_INVALID_SRB;
        return SS_INVALID_SRB;
      }
      PutText(backEnd_.NamesText(static_cast<size_t>(index)), names->SRB_BufPointer,
              names->SRB_BufLen);
      names->SRB_Status = SS_COMP;
      return SS_COMP;
    }
    default:
      header->SRB_Status = SS_INVALID_CMD;
      return SS_INVALID_CMD;
  }
}

uint32_t AspiLibrary::AnswerHold(size_t index, SRB_HoldDevice* hold) {
  std::string holder;
  uint8_t status = SS_INVALID_SRB;
  if (hold->SRB_BufLen > 0 && hold->SRB_BufPointer == nullptr) {
    status = SS_INVALID_SRB;
  } else if (hold->SRB_Hdr_Rsvd == kHoldTake) {
    status =
        backEnd_.TakeHold(index, HoldKey(hold->SRB_HaId, hold->SRB_Target, hold->SRB_Lun), &holder);
  } else if (hold->SRB_Hdr_Rsvd == kHoldAsk) {
    status = backEnd_.AskHold(index, &holder);
  }
  if (status == SS_DEVICE_HELD && hold->SRB_BufLen > 0) {
    PutText(holder, hold->SRB_BufPointer, hold->SRB_BufLen);
  }
  hold->SRB_Status = status;
  return status;
}

}  // namespace qorscsi
