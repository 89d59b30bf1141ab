#include "app/scsi/scsi_transport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "qorscsi/scsi_status.h"

namespace veltr {

using namespace qorscsi;

namespace {

constexpr uint32_t kDefaultTimeoutSeconds = 30;
constexpr uint32_t kLongTimeoutSeconds = 108000;      // 30 hours, native path
constexpr uint32_t kLongTimeoutHalfSeconds = 108000;  // 15 hours, forwarding path
constexpr size_t kMinCdbCopy = 6;
constexpr size_t kMaxCdbCopy = 16;
constexpr size_t kSensePrefill = 32;
constexpr size_t kStoredInquiryLength = 40;
constexpr uint8_t kPeripheralTypeMask = 0x1F;
constexpr int kQueryTimeoutSeconds = 10;
constexpr size_t kHolderLength = 256;
constexpr size_t kDeviceNamesLength = 512;
// Linux's name of the library and the system's words for the error.
constexpr char kBindFailureFormat[] =
    "Unable to load the SCSI pass-through library libqorscsi.so: %s (error %ld)";

// Copies a fixed-width INQUIRY field of |width| bytes the way strncpy does:
// stops at a NUL, fills the rest of the field with NULs, adds no terminator.
void CopyField(char* destination, const uint8_t* source, size_t width) {
  // A field holding "AB", NUL, "C" comes out as "AB" followed by NULs: what follows the first NUL
  // is dropped.
  size_t n = 0;
  for (; n < width && source[n] != 0; ++n)
    destination[n] = static_cast<char>(source[n]);
  std::memset(destination + n, 0, width - n);
}

// A request block is 8-bit addressed; a negative or oversized port is cut the
// way the original cast did.
uint8_t Low8(int value) {
  return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace

ScsiTransport::ScsiTransport(UserPrompts& prompts, const platform::SystemVersion& version)
    : prompts_(prompts), version_(version) {}

ScsiTransport::~ScsiTransport() = default;

void ScsiTransport::ReportBindFailure(long errorCode) {
  char text[256];
  std::snprintf(text, sizeof(text), kBindFailureFormat, std::strerror(static_cast<int>(errorCode)),
                errorCode);
  prompts_.ShowMessage(text, "", MB_ICONERROR);
}

int ScsiTransport::BindScsiLibrary() {
  return BindScsiLibraryNamed(kScsiLibraryName);
}

int ScsiTransport::BindScsiLibraryNamed(const std::string& fileName) {
  // A second bind keeps the library already in use, even when another file name is given.
  if (IsBound()) return 1;
  const int loadError = library_.Load(fileName);
  if (loadError != 0) {
    ReportBindFailure(loadError);
    return 0;
  }
  ScsiLibraryEntryPoints entry;
  entry.RescanPort = reinterpret_cast<RescanPortFn>(library_.Symbol("RescanPort"));
  entry.GetASPI32SupportInfo =
      reinterpret_cast<GetASPI32SupportInfoFn>(library_.Symbol("GetASPI32SupportInfo"));
  entry.SendASPI32Command =
      reinterpret_cast<SendASPI32CommandFn>(library_.Symbol("SendASPI32Command"));
  // All three entry points are required. The library is freed before the message is shown, and
  // entry_ has not been set yet, so IsBound stays false after a failure.
  if (entry.RescanPort == nullptr || entry.GetASPI32SupportInfo == nullptr ||
      entry.SendASPI32Command == nullptr) {
    library_.Free();
    ReportBindFailure(ENOSYS);
    return 0;
  }
  // A library that could not start its port driver refuses its work
  // and says why in errno.
  errno = 0;
  const uint32_t support = entry.GetASPI32SupportInfo();
  // errno is saved at once, because later calls such as Free may overwrite it.
  const int refusal = errno;
  // The status sits in bits 8 to 15 of the support word. If errno gives no reason for the refusal,
  // EIO is reported.
  if (((support >> 8) & 0xFF) == SS_FAILED_INIT) {
    library_.Free();
    ReportBindFailure(refusal != 0 ? refusal : EIO);
    return 0;
  }
  BindEntryPoints(entry);
  return 1;
}

void ScsiTransport::BindEntryPoints(const ScsiLibraryEntryPoints& entryPoints) {
  entry_ = entryPoints;
  // This decides which path ExecuteScsiCommand takes until the next bind.
  isWindowsNT_ = version_.Family() == platform::PlatformFamily::kNative;
}

void ScsiTransport::UnbindScsiLibrary() {
  // The pointers are cleared before the library is released, so IsBound turns false and no call
  // can go through a pointer into unloaded code.
  entry_ = ScsiLibraryEntryPoints{};
  while (library_.Free()) {
  }
}

bool ScsiTransport::CreateCompletionEvent(platform::CompletionEvent& event) {
  return event.Create();
}

void ScsiTransport::BuildRequest(CommandRequestBlock* block, uint8_t port, uint8_t target,
                                 uint8_t lun, const uint8_t* cdb, int cdbLength, void* data,
                                 uint32_t dataLength, int direction) {
  SRB_ExecSCSICmd& srb = block->Srb;
  // Clears just the first four bytes of the header, before the fields are filled in. A block may
  // be reused, so whatever a request depends on has to be set again here.
  std::memset(&srb, 0, 4);
  // What the library answers into starts clear, so that a request it
  // refuses before reaching the device (an absent target, an unknown
  // adapter) leaves nothing of the previous command behind.
  srb.SRB_HaStat = HASTAT_OK;
  srb.SRB_TargStat = 0;
  std::memset(block->SenseArea, 0, sizeof(block->SenseArea));
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = port;
  srb.SRB_Target = target;
  srb.SRB_Lun = lun;
  srb.SRB_Flags = direction == kDirectionIn ? SRB_DIR_IN : SRB_DIR_OUT;
  srb.SRB_CDBLen = Low8(cdbLength);
  // At most 16 bytes are copied. A CDB shorter than 6 bytes is sent as 6
  // bytes padded with zeros: nothing is read past the caller's CDB.
  std::memset(srb.CDBByte, 0, sizeof(srb.CDBByte));
  // A null CDB or a negative length copies nothing and leaves the CDB bytes zero.
  const size_t available = cdb != nullptr ? static_cast<size_t>(std::max(cdbLength, 0)) : 0;
  if (available > 0) std::memcpy(srb.CDBByte, cdb, std::min(available, kMaxCdbCopy));
  static_assert(kMinCdbCopy <= sizeof(srb.CDBByte));
  srb.SRB_BufLen = dataLength;
  srb.SRB_BufPointer = static_cast<uint8_t*>(data);
  // Asks for 128 bytes, two fewer than SenseArea holds.
  srb.SRB_SenseLen = kRequestedSenseLength;
}

CommandOutcome ScsiTransport::ExecuteScsiCommand(CommandRequestBlock* block, uint8_t port,
                                                 uint8_t target, uint8_t lun, const uint8_t* cdb,
                                                 int cdbLength, void* data, uint32_t dataLength,
                                                 int direction, int timeout) {
  CommandOutcome outcome;
  if (!IsBound()) {
    outcome.Result = SS_FAILED_INIT;
    outcome.Status = kNoTargetStatus;
  } else {
    BuildRequest(block, port, target, lun, cdb, cdbLength, data, dataLength, direction);
    if (isWindowsNT_) {
      ExecuteNative(block, timeout);
      EvaluateResult(*block, outcome);
    } else {
      ExecuteForwarded(block, timeout);
      EvaluateResult(*block, outcome);
      // The host library reports a short or long transfer as a host adapter
      // error; the command itself completed.
      if (outcome.Status != 0 && block->Srb.SRB_HaStat == HASTAT_DO_DU) outcome.Status = 0;
    }
  }
  if (cdb != nullptr && cdbLength > 0) outcome.Opcode = cdb[0];
  outcome.Category = SortOutcome(outcome);
  DataBytesMoved += BytesMovedBy(outcome, dataLength);
  Record(block, outcome);
  return outcome;
}

uint64_t BytesMovedBy(const CommandOutcome& outcome, uint32_t dataLength) {
  if (outcome.Status == 0) return dataLength;
  // A block of another length than asked for moved what it held (a longer
  // one: what was asked for).
  if (outcome.Status != kStatusCheckCondition || !outcome.SenseFields().IncorrectLength()) return 0;
  if (outcome.Residue < 0) return dataLength;
  return dataLength - std::min(static_cast<uint32_t>(outcome.Residue), dataLength);
}

void ScsiTransport::Record(const CommandRequestBlock* block, const CommandOutcome& outcome) {
  if (block == &CommandBlock) commandStatus_ = outcome.Status;
}

CommandOutcome ScsiTransport::NotSentWithCommandBlock() {
  const CommandOutcome notSent = NotSentOutcome();
  Record(&CommandBlock, notSent);
  return notSent;
}

CommandOutcome ScsiTransport::AcceptedAsGood(CommandOutcome outcome) {
  outcome.Status = 0;
  Record(&CommandBlock, outcome);
  return outcome;
}

void ScsiTransport::ForgetCommands() {
  CommandBlock = {};
  commandStatus_ = 0;
  senseData_.fill(0);
  refusals_.clear();
}

int ScsiTransport::ExecuteNative(CommandRequestBlock* block, int timeout) {
  const uint32_t seconds = timeout == kDefaultTimeout ? kDefaultTimeoutSeconds
                           : timeout == kLongTimeout  ? kLongTimeoutSeconds
                                                      : static_cast<uint32_t>(timeout);
  block->Srb.SRB_Hdr_Rsvd = seconds;
  std::memset(block->SenseArea, kSensePrefillByte, kSensePrefill);
  if (Watch != nullptr) Watch->CommandStarting(seconds);
  entry_.SendASPI32Command(block);
  if (Watch != nullptr) Watch->CommandEnded();
  return 0;
}

int ScsiTransport::ExecuteForwarded(CommandRequestBlock* block, int timeout) {
  const uint32_t seconds =
      timeout == kDefaultTimeout ? kDefaultTimeoutSeconds : static_cast<uint32_t>(timeout);
  const uint32_t halfSeconds = timeout == kLongTimeout ? kLongTimeoutHalfSeconds : seconds * 2;

  // The target's time-out is set by a request of its own, in the same block;
  // the command request is then built over it again.
  SRB_ExecSCSICmd saved = block->Srb;
  auto* timeouts = reinterpret_cast<SRB_GetSetTimeouts*>(&block->Srb);
  std::memset(timeouts, 0, 4);
  timeouts->SRB_Cmd = SC_GETSET_TIMEOUTS;
  timeouts->SRB_HaId = saved.SRB_HaId;
  timeouts->SRB_Target = saved.SRB_Target;
  timeouts->SRB_Lun = saved.SRB_Lun;
  timeouts->SRB_Flags = SRB_DIR_OUT;
  timeouts->SRB_Timeout = halfSeconds;
  entry_.SendASPI32Command(timeouts);
  block->Srb = saved;

  if (Watch != nullptr) Watch->CommandStarting(halfSeconds / 2);
  platform::CompletionEvent event;
  if (CreateCompletionEvent(event)) {
    block->Srb.SRB_Flags |= SRB_EVENT_NOTIFY;
    block->Srb.SRB_PostProc = reinterpret_cast<void*>(event.Handle());
    if (entry_.SendASPI32Command(block) == SS_PENDING) event.Wait();
    event.Close();
  } else {
    entry_.SendASPI32Command(block);
    std::atomic_ref<uint8_t> requestStatus(block->Srb.SRB_Status);
    while (requestStatus.load(std::memory_order_acquire) == SS_PENDING) {
      std::this_thread::yield();
    }
  }
  if (Watch != nullptr) Watch->CommandEnded();
  return 0;
}

void ScsiTransport::EvaluateResult(const CommandRequestBlock& block, CommandOutcome& outcome) {
  const SRB_ExecSCSICmd& srb = block.Srb;
  if (srb.SRB_Status == SS_ACCESS_DENIED || srb.SRB_Status == SS_COMMAND_REFUSED) {
    const SystemRefusal refusal{srb.SRB_Status == SS_ACCESS_DENIED, srb.CDBByte[0]};
    if (!refusal_ || (refusal.Node && !refusal_->Node)) refusal_ = refusal;
    const uint32_t device =
        uint32_t{srb.SRB_HaId} << 16 | uint32_t{srb.SRB_Target} << 8 | srb.SRB_Lun;
    const auto [kept, added] = refusals_.emplace(device, refusal);
    if (!added && refusal.Node && !kept->second.Node) kept->second = refusal;
  }
  outcome.RequestStatus = srb.SRB_Status;
  outcome.TargetStatus = srb.SRB_TargStat;
  outcome.HostStatus = srb.SRB_HaStat;
  // Only a command that reached the device has a target status; any other
  // request status (an addressing error, a system error) has none.
  const bool reached = srb.SRB_Status == SS_COMP || srb.SRB_Status == SS_ERR;
  outcome.Status = reached ? srb.SRB_TargStat : 0;
  if (srb.SRB_Status == SS_COMP && srb.SRB_HaStat == HASTAT_OK) {
    outcome.Result = kCommandExecuted;
  } else if (srb.SRB_Status == SS_ERR && srb.SRB_HaStat != HASTAT_OK) {
    outcome.Status = kHostAdapterError;
    outcome.Result = srb.SRB_HaStat;
  } else {
    outcome.Result = srb.SRB_Status;
    if (outcome.Status != 0) {
      std::memcpy(senseData_.data(), block.SenseArea, kSenseDataSize);
    } else {
      outcome.Status = kNoTargetStatus;
    }
  }
  if (outcome.Status == kStatusCheckCondition) {
    std::memcpy(outcome.Sense.data(), block.SenseArea, kSenseDataSize);
    const SenseView sense = outcome.SenseFields();
    if (sense.IncorrectLength()) {
      outcome.Residue = static_cast<int32_t>(sense.Information().value_or(0));
    }
  }
}

int ScsiTransport::RescanScsiPort(int port) {
  if (!IsBound()) return 0;
  // Port 256 would be passed as 0 and port -1 as 255.
  return entry_.RescanPort(Low8(port));
}

int ScsiTransport::QueryDeviceType(uint8_t port, uint8_t target, uint8_t lun, int* type) {
  static constexpr uint8_t kInquiry6[6] = {0x12, 0x00, 0x00, 0x00, 0x06, 0x00};
  CommandRequestBlock block{};
  const CommandOutcome inquiry = ExecuteScsiCommand(
      &block, port, target, lun, kInquiry6, sizeof(kInquiry6), TransferBuffer.data(),
      sizeof(kInquiry6), kDirectionIn, kQueryTimeoutSeconds);
  if (inquiry.Completed()) {
    *type = TransferBuffer[0] & kPeripheralTypeMask;
    return 1;
  }
  *type = -1;
  return IsBound() ? block.Srb.SRB_Status : SS_FAILED_INIT;
}

int ScsiTransport::GetStoredInquiry(uint8_t port, uint8_t target, uint8_t lun, int* type,
                                    char* vendor, char* product, char* revision) {
  if (!IsBound()) return SS_FAILED_INIT;
  uint8_t data[kStoredInquiryLength] = {};
  SRB_GetDevInquiry request{};
  request.SRB_Cmd = SC_GET_DEV_INQUIRY;
  request.SRB_HaId = port;
  request.SRB_Target = target;
  request.SRB_Lun = lun;
  request.SRB_Flags = SRB_DIR_IN;
  request.SRB_BufLen = sizeof(data);
  request.SRB_BufPointer = data;
  const uint32_t result = entry_.SendASPI32Command(&request);
  if (result == SS_COMP) {
    if (type != nullptr) *type = data[0] & kPeripheralTypeMask;
    // Vendor, product and revision lie at offsets 8, 16 and 32 of standard INQUIRY data. Each
    // output may be null, and on failure none is written.
    if (vendor != nullptr) CopyField(vendor, data + 8, 8);
    if (product != nullptr) CopyField(product, data + 16, 16);
    if (revision != nullptr) CopyField(revision, data + 32, 4);
  }
  return static_cast<int>(result);
}

int ScsiTransport::HoldDevice(uint8_t port, uint8_t target, uint8_t lun, uint32_t action,
                              std::string* holder) {
  if (!IsBound()) return SS_FAILED_INIT;
  char text[kHolderLength] = {};
  SRB_HoldDevice request{};
  request.SRB_Cmd = SC_HOLD_DEVICE;
  request.SRB_HaId = port;
  request.SRB_Target = target;
  request.SRB_Lun = lun;
  request.SRB_Hdr_Rsvd = action;
  request.SRB_BufLen = sizeof(text);
  request.SRB_BufPointer = reinterpret_cast<uint8_t*>(text);
  const uint32_t result = entry_.SendASPI32Command(&request);
  if (result == SS_DEVICE_HELD && holder != nullptr) {
    *holder = std::string(text, strnlen(text, sizeof(text)));
  }
  return static_cast<int>(result);
}

SystemDeviceNames ScsiTransport::QueryDeviceNames(uint8_t port, uint8_t target, uint8_t lun) {
  SystemDeviceNames names;
  if (!IsBound()) return names;
  char text[kDeviceNamesLength] = {};
  SRB_GetDevNames request{};
  request.SRB_Cmd = SC_GET_DEV_NAMES;
  request.SRB_HaId = port;
  request.SRB_Target = target;
  request.SRB_Lun = lun;
  request.SRB_BufLen = sizeof(text);
  request.SRB_BufPointer = reinterpret_cast<uint8_t*>(text);
  if (entry_.SendASPI32Command(&request) != SS_COMP) return names;
  std::string_view lines(text, strnlen(text, sizeof(text)));
  while (!lines.empty()) {
    const size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(std::min(end + 1, lines.size()));
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, equals);
    const std::string value(line.substr(equals + 1));
    if (name == kNameAddress) {
      names.Address = value;
    } else if (name == kNameGeneric) {
      names.Generic = value;
    } else if (name == kNameTape) {
      names.Tape = value;
    } else if (name == kNameWrite && (value == "yes" || value == "no")) {
      names.Writable = value == "yes";
    }
  }
  return names;
}

std::optional<SystemRefusal> ScsiTransport::RefusalOn(uint8_t port, uint8_t target,
                                                      uint8_t lun) const {
  const auto found = refusals_.find(uint32_t{port} << 16 | uint32_t{target} << 8 | lun);
  if (found == refusals_.end()) return std::nullopt;
  return found->second;
}

int ScsiTransport::GetAdapterInfo(uint8_t port, int* count, int* ownId, uint8_t* managerId,
                                  uint8_t* identifier, uint8_t* unique) {
  if (!IsBound()) return -1;
  SRB_HAInquiry request{};
  request.SRB_Cmd = SC_HA_INQUIRY;
  request.SRB_HaId = port;
  request.SRB_Flags = 0;
  request.SRB_Hdr_Rsvd = 0;
  // Outputs are filled only after this test, so on failure the caller's values stay as they were.
  if (entry_.SendASPI32Command(&request) != SS_COMP) return -1;
  if (count != nullptr) *count = request.HA_Count;
  if (ownId != nullptr) *ownId = request.HA_SCSI_ID;
  if (managerId != nullptr) std::memcpy(managerId, request.HA_ManagerId, 16);
  if (identifier != nullptr) std::memcpy(identifier, request.HA_Identifier, 16);
  if (unique != nullptr) std::memcpy(unique, request.HA_Unique, 16);
  return request.SRB_Status;
}

}  // namespace veltr
