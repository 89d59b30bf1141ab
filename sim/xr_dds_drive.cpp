// The XR DDS drive: construction, the command path (dispatch table, faults,
// unit attentions, medium checks, sense), time and the slot's state machine,
// and the commands that move the tape.
#include "sim/xr_dds_drive.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/basic_device.h"
#include "sim/cdb.h"
#include "sim/xr_dds_internal.h"

namespace sim {
namespace {

using namespace xr_internal;

// Default usage counters (raw: counters 1 and 3 are minutes) of a drive
// whose scenario gives none; loads of tape types the model cannot take are
// dropped and the total follows.
constexpr std::array<uint32_t, kUsageCounterCount> kDefaultCounters{
    312480, 1204, 98310, 2140, 37, 12, 140, 610, 1480, 73, 3335, 9, 51200, 4, 1020};
constexpr uint8_t kDefaultDiagnosticByte = 0x01;
constexpr uint32_t kMaxTwoByteCounter = 0xFFFF;
constexpr uint32_t kMaxThreeByteCounter = 0xFFFFFF;
constexpr uint64_t kMillisecondsPerSecond = 1000;
// A cleaning cartridge that cannot clean (used up, or not one the drive
// takes) is ejected after this long.
constexpr uint64_t kExpiredCleaningEjectMilliseconds = 8000;
// The early-warning zone: the last hundredth of the tape.
constexpr uint64_t kEarlyWarningDivisor = 100;

// CDB fields.
constexpr uint8_t kFixedBit = 0x01;            // READ/WRITE byte 1
constexpr uint8_t kSiliBit = 0x02;             // READ byte 1
constexpr uint8_t kSetmarksBit = 0x02;         // WRITE FILEMARKS byte 1 (WSMK)
constexpr uint8_t kImmediateBit = 0x01;        // byte 1 of LOAD UNLOAD, LOCATE
constexpr uint8_t kLoadBit = 0x01;             // LOAD UNLOAD byte 4
constexpr uint8_t kEndOfTapeBit = 0x04;        // LOAD UNLOAD byte 4 (EOT)
constexpr uint8_t kChangePartitionBit = 0x02;  // LOCATE byte 1 (CP)
constexpr uint8_t kPreventMask = 0x03;         // PREVENT ALLOW MEDIUM REMOVAL byte 4
constexpr uint8_t kSpaceCodeMask = 0x07;       // SPACE byte 1
constexpr uint8_t kSpaceBlocks = 0;
constexpr uint8_t kSpaceFilemarks = 1;
constexpr uint8_t kSpaceEndOfData = 3;
constexpr uint8_t kReadPositionBlockId = 0x01;  // READ POSITION byte 1 (BT)
constexpr uint32_t kSignBit24 = 0x800000;
// The bit a corrupting drive changes in the middle byte of a block it reads.
constexpr uint8_t kCorruptBit = 0x10;
constexpr int64_t kTwoTo24 = 0x1000000;

// READ POSITION short form.
constexpr size_t kPositionLength = 20;
constexpr uint8_t kBeginningOfPartitionBit = 0x80;
constexpr uint8_t kEndOfPartitionBit = 0x40;
// READ BLOCK LIMITS.
constexpr size_t kBlockLimitsLength = 6;

// Keeps |value| within what counter |index| can hold in the drive's memory.
uint32_t Saturated(size_t index, uint64_t value) {
  // The caller adds in 64 bits and the sum is clamped here, so a full counter stays at its limit
  // instead of wrapping: a two-byte counter at 65535 plus one is still 65535.
  const uint32_t max =
      kUsageCounterPlaces[index].MemoryBytes == 2 ? kMaxTwoByteCounter : kMaxThreeByteCounter;
  return static_cast<uint32_t>(std::min<uint64_t>(value, max));
}

// Works out the defaults for one model. The total starts from the cleanings and adds the loads of
// each tape type after the types above the model's own have been set to zero. A model whose native
// tape is type 3 gets zeros for types 4 and 5, and a total of cleanings plus types 1 to 3. The
// total stored in the table is replaced.
std::array<uint32_t, kUsageCounterCount> DefaultCountersFor(const XrModel& model) {
  std::array<uint32_t, kUsageCounterCount> counters = kDefaultCounters;
  const int highestType = InfoOf(model.NativeMedia).TapeType;
  uint32_t loads = counters[usage_counter::kCleanings];
  for (int type = 1; type <= InfoOf(MediaType::kDds4).TapeType; ++type) {
    // The types below DDS-4 have consecutive counters, so type 3 is two places after
    // kLoadsTapeType1. The DDS-4 type has a counter named on its own and is not reached by that
    // sum.
    const size_t index = type == InfoOf(MediaType::kDds4).TapeType
                             ? usage_counter::kLoadsTapeType5
                             : usage_counter::kLoadsTapeType1 + static_cast<size_t>(type - 1);
    if (type > highestType) counters[index] = 0;
    loads += counters[index];
  }
  counters[usage_counter::kLoads] = loads;
  return counters;
}

// Returns the usage counter of loads of tape type |type| (1..5).
size_t LoadCounterOf(int type) {
  return type >= InfoOf(MediaType::kDds4).TapeType
             ? usage_counter::kLoadsTapeType5
             : usage_counter::kLoadsTapeType1 + static_cast<size_t>(type - 1);
}

}  // namespace

XrDdsDrive::XrDdsDrive(const DeviceConfig& config, platform::Clock& clock)
    : clock_(clock),
      model_(FindXrModel(config.Xr.Model)),
      operatorDelay_(config.Xr.OperatorDelayMilliseconds),
      cycle_(config.Xr.Cycle),
      corruptBlock_(config.Xr.CorruptBlock),
      restartKind_(config.Xr.Restart),
      powerOnTick_(clock.TickCount()) {
  if (model_ == nullptr) model_ = FindXrModelByProduct(config.Product);
  if (model_ == nullptr) model_ = FindXrModel(kDefaultXrModel);
  const XrModel& model = *model_;
  restartMilliseconds_ = config.Xr.RestartMilliseconds.value_or(model.RestartMilliseconds);
  cleanMilliseconds_ = config.Xr.CleanMilliseconds.value_or(model.CleanMilliseconds);
  loadMilliseconds_ = config.Xr.LoadMilliseconds.value_or(model.LoadMilliseconds);
  vendor_ = config.Vendor.empty() ? std::string(DefaultIdentity(DeviceKind::kXrDds).Vendor)
                                  : config.Vendor;
  product_ = config.Product.empty() ? std::string(model.Product) : config.Product;
  revision_ = config.Revision.empty() ? std::string(model.Revision) : config.Revision;
  productCode_ =
      config.Xr.ProductCode.empty() ? std::string(model.ProductCode) : config.Xr.ProductCode;
  servoRevision_ =
      config.Xr.ServoRevision.empty() ? std::string(model.ServoRevision) : config.Xr.ServoRevision;
  serial_ = config.Xr.Serial.empty() ? std::string(model.Serial) : config.Xr.Serial;
  diagnosticByte_ = config.Xr.DiagnosticByte.value_or(kDefaultDiagnosticByte);
  counters_ = config.Xr.Counters.value_or(DefaultCountersFor(model));
  switch (config.Xr.Head) {
    case HeadCondition::kClean:
      headDirt_ = 0.0;
      break;
    case HeadCondition::kDue:
      headDirt_ = kCleanPeriodicDirt;
      break;
    case HeadCondition::kDirty:
      headDirt_ = 1.0;
      break;
  }
  for (const CartridgeConfig& queued : config.Xr.Queue) {
    queue_.push_back(Cartridge{queued, TapeMedium(queued.Content)});
  }
  if (config.Xr.Loaded.has_value()) {
    cartridge_ = Cartridge{*config.Xr.Loaded, TapeMedium(config.Xr.Loaded->Content)};
    if (cartridge_->Config.Type == CartridgeType::kCleaning) {
      BeginLoad(powerOnTick_, false);
    } else {
      slot_ = SlotState::kReady;
      readySince_ = powerOnTick_;
    }
  }
  for (const FaultConfig& fault : config.Xr.Faults) {
    faults_.push_back(ActiveFault{fault});
  }
  unitAttentions_.push_back(asc::kPowerOnOrReset);
  switch (config.Xr.Pace) {
    case DataPace::kOff:
      break;
    case DataPace::kNative:
      paceBytesPerSecond_ = NativeBytesPerSecond(model);
      break;
    case DataPace::kGiven:
      paceBytesPerSecond_ = config.Xr.PaceBytesPerSecond;
      break;
  }
}

std::vector<uint8_t>& XrDdsDrive::ExerciseBuffer() {
  // Most drives never see a buffer exercise; the buffer is made at its first.
  if (exerciseBuffer_.empty()) exerciseBuffer_.resize(kExerciseBufferSize);
  return exerciseBuffer_;
}

// An ejected cartridge is still named here, because it stays in cartridge_ until the operator
// takes it out.
std::string XrDdsDrive::CartridgeName() const {
  return cartridge_.has_value() ? cartridge_->Config.Name : std::string();
}

// StandardInquiryData must give at least 36 bytes, since copy_n reads that many without looking at
// the size.
std::array<uint8_t, 36> XrDdsDrive::StandardInquiry() const {
  const std::vector<uint8_t> data = StandardInquiryData();
  std::array<uint8_t, 36> first{};
  std::copy_n(data.begin(), first.size(), first.begin());
  return first;
}

// ---- The command path ----

const std::array<XrDdsDrive::OpcodeEntry, 256>& XrDdsDrive::OpcodeTable() {
  // Built once, at the first call, and shared by all drives. Opcodes without an assignment keep a
  // null Run, which Execute answers as an invalid operation code.
  static const std::array<OpcodeEntry, 256> table = [] {
    std::array<OpcodeEntry, 256> t{};
    constexpr uint8_t k6 = 6;
    constexpr uint8_t k10 = 10;
    t[op::kTestUnitReady] = {&XrDdsDrive::TestUnitReady, k6, MediumNeed::kReady};
    t[op::kRewind] = {&XrDdsDrive::Rewind, k6, MediumNeed::kReady};
    // The two flags let this command run past a pending unit attention and during a restart.
    // INQUIRY has them too.
    t[op::kRequestSense] = {&XrDdsDrive::RequestSense, k6, MediumNeed::kNone, true, true};
    t[op::kReadBlockLimits] = {&XrDdsDrive::ReadBlockLimits, k6};
    t[op::kRead6] = {&XrDdsDrive::Read, k6, MediumNeed::kReadable};
    t[op::kWrite6] = {&XrDdsDrive::Write, k6, MediumNeed::kWritable};
    // Asks for a ready tape and not a writable one, because a count of zero is only a flush and
    // must work on a write-protected tape. WriteFilemarks checks for writing itself when there are
    // marks to write.
    t[op::kWriteFilemarks] = {&XrDdsDrive::WriteFilemarks, k6, MediumNeed::kReady};
    t[op::kSpace] = {&XrDdsDrive::Space, k6, MediumNeed::kReadable};
    t[op::kInquiry] = {&XrDdsDrive::Inquiry, k6, MediumNeed::kNone, true, true};
    t[op::kModeSelect6] = {&XrDdsDrive::ModeSelect, k6};
    t[op::kModeSense6] = {&XrDdsDrive::ModeSense, k6};
    // LoadUnload tests the slot itself, since it must also act on a cartridge that is ejected or
    // in the middle of a cleaning run.
    t[op::kLoadUnload] = {&XrDdsDrive::LoadUnload, k6};
    t[op::kReceiveDiagnosticResults] = {&XrDdsDrive::ReceiveDiagnosticResults, k6};
    t[op::kSendDiagnostic] = {&XrDdsDrive::SendDiagnostic, k6};
    t[op::kPreventAllowMediumRemoval] = {&XrDdsDrive::PreventAllowMediumRemoval, k6};
    t[op::kLocate] = {&XrDdsDrive::Locate, k10, MediumNeed::kReady};
    t[op::kReadPosition] = {&XrDdsDrive::ReadPosition, k10, MediumNeed::kReady};
    t[op::kWriteBuffer] = {&XrDdsDrive::WriteBuffer, k10};
    t[op::kReadBuffer] = {&XrDdsDrive::ReadBuffer, k10};
    t[op::kLogSelect] = {&XrDdsDrive::LogSelect, k10};
    t[op::kLogSense] = {&XrDdsDrive::LogSense, k10};
    return t;
  }();
  return table;
}

// Runs one command: bring the state up to the present, look up the opcode, apply the scenario's
// faults, then hand over to Run for the drive's own checks and the handler. A command with an
// unknown opcode or a short CDB ends before the faults and does not count towards them.
void XrDdsDrive::Execute(const CommandRequest& request, CommandResult& result) {
  result = CommandResult{};
  const uint64_t now = clock_.TickCount();
  Command c{request, result, {}, now, now};
  // State changes are not driven by a timer. Those that fell due since the last command are made
  // here, before anything looks at the slot or the restart.
  CatchUp(c.Now);
  const OpcodeEntry* entry = request.Cdb.empty() ? nullptr : &OpcodeTable()[request.Cdb[0]];
  if (entry == nullptr || entry->Run == nullptr) {
    Fail(c, SenseKey::kIllegalRequest, asc::kInvalidCommandOperationCode);
    return;
  }
  if (request.Cdb.size() < entry->CdbLength) {
    Fail(c, SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb);
    return;
  }
  // Extra bytes are cut off. From here on the CDB has the length given in the table, so a handler
  // can index up to that length without a check.
  c.Cdb = request.Cdb.first(entry->CdbLength);
  std::optional<TransferFault> transfer;
  // Faults come before the unit attention and medium checks, so a fault can hit even when the slot
  // is empty.
  const bool proceed = ApplyFaults(c, transfer);
  // The host result is tested because this same command may have met the fault again, in which
  // case the drive is still off the bus.
  if (gone_ && result.Host != HostError::kDeviceGone) {
    // Back on the bus, as after a reset: a unit attention meets this command
    // or the next one that heeds it.
    gone_ = false;
    // Goes to the front so that the host hears of the reset before any older condition.
    unitAttentions_.push_front(asc::kPowerOnOrReset);
  }
  if (!proceed) return;
  // A transfer fault has nothing to act on when the command carries no buffer, so the command then
  // runs as usual.
  if (!transfer.has_value() || request.Data.empty()) {
    Run(c, *entry);
    return;
  }
  switch (*transfer) {
    case TransferFault::kShort: {
      // Only the first half of the host's buffer takes part in the command.
      CommandRequest shortened = request;
      // Rounds down. A WRITE of 1000 bytes now offers 500, which Write refuses as a data phase
      // error, while a READ delivers at most 500.
      shortened.Data = request.Data.first(request.Data.size() / 2);
      Command cut{shortened, result, c.Cdb, c.Now};
      Run(cut, *entry);
      return;
    }
    case TransferFault::kOverLong:
      // The drive had more to move than the buffer holds: what fits moved,
      // then the adapter reports the overrun.
      Run(c, *entry);
      // Set after the run, so the status, sense and byte count the handler left in the result are
      // kept beside the host error.
      result.Host = HostError::kDataOverrun;
      return;
  }
}

// The order decides what the host sees first: a pending unit attention, then a restart in
// progress, then the state of the medium. The handler runs only when none of these ends the
// command.
void XrDdsDrive::Run(Command& c, const OpcodeEntry& entry) {
  if (!entry.IgnoresUnitAttention && !ReportUnitAttention(c)) return;
  if (restartUntil_.has_value() && !entry.RunsWhileRestarting) {
    Fail(c, SenseKey::kNotReady, asc::kBecomingReady);
    return;
  }
  if (!CheckMedium(c, entry.Need)) return;
  (this->*(entry.Run))(c);
}

bool XrDdsDrive::ApplyFaults(Command& c, std::optional<TransferFault>& transfer) {
  const uint8_t opcode = c.Cdb[0];
  constexpr uint8_t kSelfTestBit = 0x04;
  const bool selfTest = opcode == op::kSendDiagnostic && (c.Cdb[1] & kSelfTestBit) != 0;
  for (ActiveFault& fault : faults_) {
    const FaultConfig& config = fault.Config;
    const bool matches = config.SelfTest ? selfTest : !config.Opcode || *config.Opcode == opcode;
    if (!matches) continue;
    if (++fault.Seen <= config.After || fault.Hits >= config.Times) continue;
    ++fault.Hits;
    if (config.DelayMilliseconds > 0) {
      if (!WaitUntil(c, static_cast<double>(c.Now + config.DelayMilliseconds))) return false;
      CatchUp(c.Now);
    }
    if (config.DirtiesHead) headDirt_ = std::max(headDirt_, 1.0);
    if (config.Transfer.has_value() && !transfer.has_value()) transfer = config.Transfer;
    if (config.Host.has_value()) {
      // Nothing reaches the drive: no status, no data.
      if (*config.Host == HostError::kDeviceGone) gone_ = true;
      c.Result.Host = *config.Host;
      return false;
    }
    if (!config.Status.has_value()) continue;
    ++faultHits_;
    RecordEvent(c.Now, event::kFault, opcode);
    switch (*config.Status) {
      case FaultStatus::kBusy:
        c.Result.Status = kStatusBusy;
        return false;
      case FaultStatus::kReservationConflict:
        c.Result.Status = kStatusReservationConflict;
        return false;
      case FaultStatus::kCheckCondition:
        break;
    }
    if (config.NoSense) {
      c.Result.Status = kStatusCheckCondition;
      return false;
    }
    const auto key = static_cast<SenseKey>(config.Sense.Key);
    const bool mediumOrHardware = key == SenseKey::kMediumError || key == SenseKey::kHardwareError;
    if (selfTest) {
      latchedAlerts_ |= AlertBit(alert::kHardwareA);
    } else if (mediumOrHardware && opcode == op::kRead6) {
      latchedAlerts_ |= AlertBit(alert::kReadFailure);
      ++readTotals_.Uncorrected;
    } else if (mediumOrHardware && (opcode == op::kWrite6 || opcode == op::kWriteFilemarks)) {
      latchedAlerts_ |= AlertBit(alert::kWriteFailure);
      ++writeTotals_.Uncorrected;
    } else if (key == SenseKey::kHardwareError) {
      latchedAlerts_ |= AlertBit(alert::kHardError);
    }
    Fail(c, key, AdditionalSense{config.Sense.Asc, config.Sense.Ascq});
    return false;
  }
  return true;
}

// Hands out one condition per command, oldest first, and drops it once reported. With two pending,
// two commands fail before a third can run.
bool XrDdsDrive::ReportUnitAttention(Command& c) {
  if (unitAttentions_.empty()) return true;
  const AdditionalSense code = unitAttentions_.front();
  unitAttentions_.pop_front();
  Fail(c, SenseKey::kUnitAttention, code);
  return false;
}

bool XrDdsDrive::CheckMedium(Command& c, MediumNeed need) {
  switch (need) {
    case MediumNeed::kNone:
      return true;
    case MediumNeed::kReady:
    case MediumNeed::kReadable:
    case MediumNeed::kWritable:
      break;
  }
  switch (slot_) {
    case SlotState::kEmpty:
    case SlotState::kEjected:
      if (cleaningFailed_.has_value()) {
        Fail(c, SenseKey::kMediumError, *cleaningFailed_);
        cleaningFailed_.reset();
        return false;
      }
      if (c.Cdb[0] == op::kTestUnitReady) NoticeWaiting(c.Now);
      Fail(c, SenseKey::kNotReady, asc::kMediumNotPresent);
      return false;
    case SlotState::kLoading:
      Fail(c, SenseKey::kNotReady, asc::kBecomingReady);
      return false;
    case SlotState::kCleaning:
      Fail(c, SenseKey::kNotReady, asc::kCleaningCartridgeInstalled);
      return false;
    case SlotState::kReady:
      break;
  }
  switch (need) {
    case MediumNeed::kWritable:
      return CheckWritable(c);
    case MediumNeed::kReadable:
      if (!MediumCompatible()) {
        latchedAlerts_ |= AlertBit(alert::kUnsupportedFormat);
        Fail(c, SenseKey::kMediumError, asc::kIncompatibleMediumInstalled);
        return false;
      }
      return true;
    case MediumNeed::kNone:
    case MediumNeed::kReady:
      return true;
  }
  return true;
}

// Needs a cartridge in place. An unsuitable tape is reported before write protection, so a
// protected tape of the wrong format gives the medium error.
bool XrDdsDrive::CheckWritable(Command& c) {
  if (!MediumCompatible()) {
    latchedAlerts_ |= AlertBit(alert::kUnsupportedFormat);
    Fail(c, SenseKey::kMediumError, asc::kIncompatibleMediumInstalled);
    return false;
  }
  if (cartridge_->Config.WriteProtected) {
    latchedAlerts_ |= AlertBit(alert::kWriteProtect);
    Fail(c, SenseKey::kDataProtect, asc::kWriteProtected);
    return false;
  }
  return true;
}

void XrDdsDrive::Respond(Command& c, const FixedSense& sense) {
  SetCheckCondition(c.Result, sense);
  // A failed command reports no bytes moved. Callers that did move data save the count before this
  // call and put it back afterwards.
  c.Result.Transferred = 0;
}

void XrDdsDrive::Fail(Command& c, SenseKey key, AdditionalSense code) {
  FixedSense sense;
  sense.Key = key;
  sense.Code = code;
  Respond(c, sense);
}

void XrDdsDrive::FailInCdb(Command& c, uint16_t byte, std::optional<uint8_t> bit) {
  FixedSense sense;
  sense.Key = SenseKey::kIllegalRequest;
  sense.Code = asc::kInvalidFieldInCdb;
  sense.KeySpecific = FieldPointer(true, byte, bit);
  Respond(c, sense);
}

void XrDdsDrive::FailInParameters(Command& c, uint16_t byte, std::optional<uint8_t> bit) {
  FixedSense sense;
  sense.Key = SenseKey::kIllegalRequest;
  sense.Code = asc::kInvalidFieldInParameterList;
  sense.KeySpecific = FieldPointer(false, byte, bit);
  Respond(c, sense);
}

void XrDdsDrive::FailWithInformation(Command& c, SenseKey key, AdditionalSense code,
                                     int64_t information, bool filemark, bool endOfMedium,
                                     bool incorrectLength) {
  FixedSense sense;
  sense.Key = key;
  sense.Code = code;
  sense.InformationValid = true;
  // A residue of -488 is sent as 0xFFFFFE18.
  sense.Information = static_cast<uint32_t>(information);  // two's complement when negative
  sense.Filemark = filemark;
  sense.EndOfMedium = endOfMedium;
  sense.IncorrectLength = incorrectLength;
  const size_t moved = c.Result.Transferred;
  Respond(c, sense);
  c.Result.Transferred = moved;  // data may have moved before the condition
}

// Returns a view of the host's buffer, not a copy, and counts the bytes as transferred. A request
// that sends no data counts as zero bytes, so it fails for any length above 0. Bytes beyond the
// length are ignored.
std::optional<std::span<const uint8_t>> XrDdsDrive::ParameterList(Command& c, size_t length) {
  const size_t available = c.Request.Direction == DataDirection::kOut ? c.Request.Data.size() : 0;
  if (available < length) {
    Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
    return std::nullopt;
  }
  c.Result.Transferred = length;
  return std::span<const uint8_t>(c.Request.Data.data(), length);
}

// ---- Time and the slot ----

void XrDdsDrive::CatchUp(uint64_t now) {
  // Each round picks the earliest change that is due and makes it with its own time, not with the
  // present. If the operator comes at 5000 and a load takes 10000, a call at 20000 inserts the
  // tape at 5000 and finds it ready since 15000. The loop ends because each handler clears the
  // condition that made it due.
  enum class Due : uint8_t { kNothing, kRestart, kSlot, kOperator };
  while (true) {
    Due due = Due::kNothing;
    uint64_t at = std::numeric_limits<uint64_t>::max();
    if (restartUntil_.has_value() && *restartUntil_ <= at) {
      due = Due::kRestart;
      at = *restartUntil_;
    }
    // Strict comparisons here and below settle ties: a restart goes before a slot change, and a
    // slot change before the operator.
    if ((slot_ == SlotState::kLoading || slot_ == SlotState::kCleaning) && slotUntil_ < at) {
      due = Due::kSlot;
      at = slotUntil_;
    }
    if (operatorDue_.has_value() && *operatorDue_ < at) {
      due = Due::kOperator;
      at = *operatorDue_;
    }
    if (due == Due::kNothing || at > now) return;
    switch (due) {
      case Due::kRestart:
        FinishRestart(at);
        break;
      case Due::kSlot:
        FinishSlotChange(at);
        break;
      case Due::kOperator:
        OperatorInserts(at);
        break;
      case Due::kNothing:
        return;
    }
  }
}

void XrDdsDrive::FinishSlotChange(uint64_t at) {
  if (slot_ == SlotState::kLoading) {
    slot_ = SlotState::kReady;
    readySince_ = at;
    if (announceLoad_) unitAttentions_.push_back(asc::kMediumMayHaveChanged);
    announceLoad_ = false;
    return;
  }
  // A cleaning cartridge has run: it cleaned the head unless it was used up
  // or is not one the drive cleans with. Such a cartridge is reported once,
  // to the next command that needs a tape, and in TapeAlert.
  CartridgeConfig& cleaning = cartridge_->Config;
  if (cleaning.Incompatible) {
    latchedAlerts_ |= AlertBit(alert::kInvalidCleaningTape);
    RecordEvent(at, event::kCleaningExpired, 1);
  } else if (cleaning.CleaningUses > 0) {
    --cleaning.CleaningUses;
    headDirt_ = 0;
    counters_[usage_counter::kCleanings] =
        Saturated(usage_counter::kCleanings, uint64_t{counters_[usage_counter::kCleanings]} + 1);
    RecordEvent(at, event::kCleaned, cleaning.CleaningUses);
  } else {
    latchedAlerts_ |= AlertBit(alert::kExpiredCleaningMedia);
    cleaningFailed_ = asc::kCleaningVolumeExpired;
    RecordEvent(at, event::kCleaningExpired, 0);
  }
  slot_ = SlotState::kEjected;
}

// Brings the drive back as after a power cycle, with its new revision. The slot, the tape's
// position and the head's dirt are left alone.
void XrDdsDrive::FinishRestart(uint64_t at) {
  restartUntil_.reset();
  revision_ = pendingRevision_;
  // Older conditions are dropped, so the host meets a single unit attention for the whole restart.
  unitAttentions_.clear();
  unitAttentions_.push_back(asc::kPowerOnOrReset);
  compression_ = true;
  bufferedMode_ = true;
  latchedAlerts_ = 0;
  writeStats_ = ErrorStats{};
  readStats_ = ErrorStats{};
  diagnosticPage_.clear();
  preventRemoval_ = false;
  counters_[usage_counter::kPowerCycles] =
      Saturated(usage_counter::kPowerCycles, uint64_t{counters_[usage_counter::kPowerCycles]} + 1);
  RecordEvent(at, event::kRestart, 0);
}

void XrDdsDrive::NoticeWaiting(uint64_t now) {
  // In a cycling scenario the ejected cartridge itself counts as work, even with an empty queue,
  // because it will be put back in.
  const bool hasWork = !queue_.empty() || (cycle_ && slot_ == SlotState::kEjected);
  // A visit already planned is not moved, so steady polling cannot put it off. With a delay of
  // 5000, a poll at 1000 sets 6000 and a poll at 3000 leaves it there.
  if (!operatorDue_.has_value() && hasWork) operatorDue_ = now + operatorDelay_;
}

void XrDdsDrive::OperatorInserts(uint64_t at) {
  operatorDue_.reset();
  // A LOAD command may have pulled the tape back in since the visit was planned. The operator then
  // leaves it alone.
  if (slot_ != SlotState::kEmpty && slot_ != SlotState::kEjected) return;
  // The old cartridge is taken out only if another, or the same one again, can follow. Otherwise
  // it stays ejected in the drive and can still be loaded by command.
  if (slot_ == SlotState::kEjected && (cycle_ || !queue_.empty())) {
    // Going to the back of the queue makes the cartridges rotate. Without cycling they go to the
    // shelf, where a later entry marked Again can find them by name.
    if (cycle_) {
      queue_.push_back(std::move(*cartridge_));
    } else {
      shelf_.push_back(std::move(*cartridge_));
    }
    cartridge_.reset();
    slot_ = SlotState::kEmpty;
  }
  // BeginLoad moves the slot out of kEmpty, which ends the loop after one cartridge. Entries that
  // cannot be found are used up on the way, and the slot stays empty if none is left.
  while (!queue_.empty() && slot_ == SlotState::kEmpty) {
    Cartridge next = std::move(queue_.front());
    queue_.pop_front();
    if (next.Config.Again) {
      // That cartridge once more, from where it was put; not there (it
      // went back into the queue, or never came out): on to the next.
      const auto kept = std::find_if(shelf_.begin(), shelf_.end(), [&](const Cartridge& c) {
        return c.Config.Name == next.Config.Name;
      });
      if (kept == shelf_.end()) continue;
      // The cartridge from the shelf replaces the queue entry as a whole, so it comes back with
      // its own recorded data and load count.
      next = std::move(*kept);
      shelf_.erase(kept);
    }
    cartridge_ = std::move(next);
    BeginLoad(at, true);
  }
}

void XrDdsDrive::BeginLoad(uint64_t at, bool announce) {
  Cartridge& cartridge = *cartridge_;
  cleaningFailed_.reset();
  ++cartridge.Config.Loads;
  cartridge.Medium.Rewind();
  writeStats_ = ErrorStats{};
  readStats_ = ErrorStats{};
  announceLoad_ = announce;
  counters_[usage_counter::kLoads] =
      Saturated(usage_counter::kLoads, uint64_t{counters_[usage_counter::kLoads]} + 1);
  RecordEvent(at, event::kLoad, static_cast<uint32_t>(cartridge.Config.Type));
  if (cartridge.Config.Type == CartridgeType::kCleaning) {
    const bool cleans = cartridge.Config.CleaningUses > 0 && !cartridge.Config.Incompatible;
    slot_ = SlotState::kCleaning;
    slotUntil_ = at + (cleans ? cleanMilliseconds_ : kExpiredCleaningEjectMilliseconds);
    return;
  }
  const size_t loads = LoadCounterOf(InfoOf(cartridge.Config.Media).TapeType);
  counters_[loads] = Saturated(loads, uint64_t{counters_[loads]} + 1);
  slot_ = SlotState::kLoading;
  slotUntil_ = at + loadMilliseconds_;
}

void XrDdsDrive::Eject(uint64_t now) {
  // Must come before the slot changes, because AddMotion counts nothing unless the slot is ready.
  AddMotion(now);
  cartridge_->Medium.Rewind();
  slot_ = SlotState::kEjected;
  ++unloads_;
  RecordEvent(now, event::kUnload, 0);
}

// Adds the time since readySince_ and moves that mark to now, so no span is counted twice. All
// time with a ready tape counts, whether or not the tape moves.
void XrDdsDrive::AddMotion(uint64_t now) {
  if (slot_ != SlotState::kReady) return;
  motionMilliseconds_ += now - readySince_;
  readySince_ = now;
}

void XrDdsDrive::RecordEvent(uint64_t now, uint8_t code, uint32_t detail) {
  const uint64_t minutes = (now - powerOnTick_) / kMillisecondsPerMinute;
  // Minutes are whole ones since power-on, so an event after 119 seconds is stamped 1. One entry
  // goes in per call, so dropping one is enough to hold the limit.
  events_.push_back(DriveEvent{static_cast<uint32_t>(minutes), code, detail});
  if (events_.size() > event::kKept) events_.pop_front();
}

// ---- Time a command takes ----

bool XrDdsDrive::WaitUntil(Command& c, double due) {
  const auto dueTick = static_cast<uint64_t>(std::ceil(std::max(due, 0.0)));
  const uint64_t timeout = uint64_t{c.Request.TimeoutSeconds} * kMillisecondsPerSecond;
  const auto sleepTo = [&](uint64_t tick) {
    // Reads the clock again after each sleep, so waking early does no harm. Sleep takes 32 bits,
    // hence the limit on one step.
    while (c.Now < tick) {
      clock_.Sleep(static_cast<uint32_t>(
          std::min<uint64_t>(tick - c.Now, std::numeric_limits<uint32_t>::max())));
      c.Now = clock_.TickCount();
    }
  };
  // Decided before sleeping. A command started at 1000 with a timeout of 2 seconds and due at 4000
  // sleeps to 3000 and times out there. A timeout of 0 means no limit.
  if (timeout != 0 && dueTick > c.Started + timeout) {
    sleepTo(c.Started + timeout);
    c.Result = CommandResult{};
    c.Result.TimedOut = true;
    return false;
  }
  sleepTo(dueTick);
  return true;
}

// Makes a transfer take the time the tape would need. tapeDone_ is the tick at which the tape has
// finished all it was given so far, and it can lie ahead of the clock while written data is still
// in the buffer.
bool XrDdsDrive::PaceTransfer(Command& c, Direction direction, uint64_t bytes) {
  if (paceBytesPerSecond_ == 0) return true;
  const double perMillisecond = static_cast<double>(paceBytesPerSecond_) / kMillisecondsPerSecond;
  const double transfer = static_cast<double>(bytes) / perMillisecond;
  const double buffer = static_cast<double>(kPaceBufferBytes) / perMillisecond;
  const auto now = static_cast<double>(c.Now);
  double done = 0;
  double due = 0;
  switch (direction) {
    case Direction::kWrite:
      // The block goes into the buffer; the command waits only while the
      // buffer is full. A tape that has caught up starts again now.
      done = std::max(tapeDone_, now) + transfer;
      // Suppose the buffer holds 500 ms of data, it is now 1000 and the tape is busy until 1600. A
      // block of 10 ms makes that 1610, and the command waits until 1110, when the buffer has room
      // again.
      due = std::max(now, done - buffer);
      break;
    case Direction::kRead:
      // The tape has read ahead while the host was away, up to a buffer.
      done = std::max(tapeDone_, now - buffer) + transfer;
      due = done;
      break;
  }
  if (!WaitUntil(c, due)) return false;
  // Stored only after the wait succeeded, so a command that timed out adds no tape time.
  tapeDone_ = done;
  return true;
}

// Waits until the tape has taken all buffered data. The commands that move the tape call it first,
// so that written blocks are on tape before the position changes.
bool XrDdsDrive::DrainBuffer(Command& c) {
  if (paceBytesPerSecond_ == 0) return true;
  if (!WaitUntil(c, tapeDone_)) return false;
  // Setting the mark to now also takes away the read-ahead credit: the next read cannot claim that
  // the tape was reading before it moved here.
  tapeDone_ = static_cast<double>(c.Now);
  return true;
}

// ---- Derived state ----

bool XrDdsDrive::MediumCompatible() const {
  // Needs a cartridge in place. A drive takes tapes of its own generation and older ones, unless
  // the scenario marks the cartridge as incompatible.
  const CartridgeConfig& config = cartridge_->Config;
  return !config.Incompatible && InfoOf(config.Media).Generation <= model_->Generation;
}

uint64_t XrDdsDrive::EarlyWarning() const {
  const uint64_t capacity = cartridge_->Config.Capacity;
  // A capacity of 2000000000 gives a warning point of 1980000000. The zone is at least one byte,
  // so a capacity of 50 warns from 49.
  return capacity - std::max<uint64_t>(capacity / kEarlyWarningDivisor, 1);
}

// Without a cartridge the older, smaller generation's group size applies.
uint64_t XrDdsDrive::GroupBytes() const {
  constexpr int kFirstWideGeneration = 3;
  return cartridge_.has_value() &&
                 InfoOf(cartridge_->Config.Media).Generation >= kFirstWideGeneration
             ? kGroupBytesDds34
             : kGroupBytesDds12;
}

double XrDdsDrive::UnitsPerGroup() const {
  return GroupBytes() == kGroupBytesDds34 ? kUnitsPerGroupDds34 : kUnitsPerGroupDds12;
}

uint8_t XrDdsDrive::DensityCode() const {
  return HasReadyTape() ? InfoOf(cartridge_->Config.Media).DensityCode : 0;
}

std::string XrDdsDrive::CurrentRevision() const {
  // This method is const and cannot run CatchUp. Once the restart's time has passed it gives the
  // new revision, even if no command has come since to finish the restart.
  if (restartUntil_.has_value() && clock_.TickCount() >= *restartUntil_) return pendingRevision_;
  return revision_;
}

std::array<uint32_t, kUsageCounterCount> XrDdsDrive::LiveCounters(uint64_t now) const {
  std::array<uint32_t, kUsageCounterCount> live = counters_;
  // Elapsed time is added to a copy, so calling this often does not count it twice. Motion is
  // summed in milliseconds before the division: two spells of 40 seconds make one minute.
  const uint64_t motion =
      motionMilliseconds_ + (slot_ == SlotState::kReady ? now - readySince_ : 0);
  live[usage_counter::kPowerOnMinutes] =
      Saturated(usage_counter::kPowerOnMinutes, live[usage_counter::kPowerOnMinutes] +
                                                    (now - powerOnTick_) / kMillisecondsPerMinute);
  live[usage_counter::kTapeMotionMinutes] =
      Saturated(usage_counter::kTapeMotionMinutes,
                live[usage_counter::kTapeMotionMinutes] + motion / kMillisecondsPerMinute);
  return live;
}

void XrDdsDrive::Account(Direction direction, uint64_t bytes) {
  ErrorStats& stats = direction == Direction::kWrite ? writeStats_ : readStats_;
  const uint64_t groupBytes = GroupBytes();
  stats.Bytes += bytes;
  (direction == Direction::kWrite ? writeTotals_ : readTotals_).Bytes += bytes;
  const uint64_t groups = (stats.Bytes + groupBytes - 1) / groupBytes;
  const uint64_t added = groups - stats.Groups;
  if (added > 0) {
    const double dirt = headDirt_ * headDirt_ * kDirtyHeadErrorRate;
    const double worn = cartridge_->Config.Worn ? kWornTapeErrorRate : 0.0;
    const double units = static_cast<double>(added) * UnitsPerGroup();
    const double corrected = units * (kBaseErrorRate + dirt);
    const double retried = units * (kBaseErrorRate / 2 + worn + dirt / 2);
    stats.Corrected += corrected;
    stats.Retried += retried;
    ErrorTotals& totals = direction == Direction::kWrite ? writeTotals_ : readTotals_;
    totals.Corrected += corrected;
    totals.Retried += retried;
    stats.Groups = groups;
    if (direction == Direction::kWrite) {
      cartridge_->GroupsWritten += added;
      groupsWrittenSincePowerOn_ += added;
    } else {
      cartridge_->GroupsRead += added;
      groupsReadSincePowerOn_ += added;
    }
  }
  headDirt_ += static_cast<double>(bytes) / kDirtBytes;
}

// ---- Commands that move the tape ----

void XrDdsDrive::TestUnitReady(Command&) {}

void XrDdsDrive::Rewind(Command& c) {
  // If the wait times out, the tape is not rewound.
  if (!DrainBuffer(c)) return;
  cartridge_->Medium.Rewind();
}

// Builds the sense from the present state and returns it as data. It does not take a pending unit
// attention off the list, so the next command that heeds it still fails.
void XrDdsDrive::RequestSense(Command& c) {
  constexpr size_t kAllocationByte = 4;
  FixedSense sense;
  if (restartUntil_.has_value()) {
    sense.Key = SenseKey::kNotReady;
    sense.Code = asc::kBecomingReady;
  } else {
    switch (slot_) {
      case SlotState::kEmpty:
      case SlotState::kEjected:
        sense.Key = SenseKey::kNotReady;
        sense.Code = asc::kMediumNotPresent;
        break;
      case SlotState::kLoading:
        sense.Key = SenseKey::kNotReady;
        sense.Code = asc::kBecomingReady;
        break;
      case SlotState::kCleaning:
        sense.Key = SenseKey::kNotReady;
        sense.Code = asc::kCleaningCartridgeInstalled;
        break;
      case SlotState::kReady:
        // The tape stays usable. The request for cleaning appears only here, when the host asks
        // for sense with a tape ready.
        if (headDirt_ >= kCleanNowDirt) sense.Code = asc::kCleaningRequested;
        break;
    }
  }
  std::array<uint8_t, kFixedSenseLength> data{};
  const size_t length = EncodeFixedSense(sense, data);
  ReturnDataIn(c.Request, std::span<const uint8_t>(data.data(), length), c.Cdb[kAllocationByte],
               c.Result);
}

void XrDdsDrive::ReadBlockLimits(Command& c) {
  constexpr size_t kMaximumByte = 1;  // 3 bytes
  constexpr size_t kMinimumByte = 4;  // 2 bytes
  std::array<uint8_t, kBlockLimitsLength> data{};
  // Byte 0 stays zero, the maximum goes high byte first into bytes 1 to 3, and the minimum of 1
  // into bytes 4 and 5.
  data[kMaximumByte] = static_cast<uint8_t>(kMaxBlockLength >> 16);
  data[kMaximumByte + 1] = static_cast<uint8_t>(kMaxBlockLength >> 8);
  data[kMaximumByte + 2] = static_cast<uint8_t>(kMaxBlockLength);
  PutBe16(data, kMinimumByte, 1);
  ReturnDataIn(c.Request, data, data.size(), c.Result);
}

void XrDdsDrive::Read(Command& c) {
  if ((c.Cdb[1] & kFixedBit) != 0) {
    FailInCdb(c, 1, 0);
    return;
  }
  const bool suppressShort = (c.Cdb[1] & kSiliBit) != 0;
  const uint32_t requested = GetBe24(c.Cdb, 2);
  if (requested == 0) return;
  TapeMedium& medium = cartridge_->Medium;
  const TapeMedium::Item item = medium.ReadNext();
  switch (item.Kind) {
    case TapeMedium::ItemKind::kEndOfData:
      if (medium.BytesBefore() >= cartridge_->Config.Capacity) {
        FailWithInformation(c, SenseKey::kMediumError, asc::kEndOfPartitionOrMediumDetected,
                            requested, false, true, false);
      } else {
        FailWithInformation(c, SenseKey::kBlankCheck, asc::kEndOfDataDetected, requested, false,
                            false, false);
      }
      return;
    case TapeMedium::ItemKind::kFilemark:
      FailWithInformation(c, SenseKey::kNoSense, asc::kFilemarkDetected, requested, true, false,
                          false);
      return;
    case TapeMedium::ItemKind::kBlock:
      break;
  }
  if (cartridge_->Config.BadBlock == item.Object) {
    // A damaged stretch: the drive gives up on the block and is past it.
    latchedAlerts_ |= AlertBit(alert::kReadFailure);
    ++readTotals_.Uncorrected;
    FailWithInformation(c, SenseKey::kMediumError, asc::kUnrecoveredReadError, requested, false,
                        false, false);
    return;
  }
  if (!PaceTransfer(c, Direction::kRead, item.Length)) return;
  Account(Direction::kRead, item.Length);
  const size_t moved = c.Request.Direction == DataDirection::kIn
                           ? std::min<size_t>({item.Length, requested, c.Request.Data.size()})
                           : 0;
  const std::span<uint8_t> out = c.Request.Data.first(moved);
  if (item.Payload == kNoPayload) {
    FillBlockPattern(item.Object, out);
  } else {
    const size_t kept = medium.CopyPayload(item.Payload, out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(kept), out.end(), uint8_t{0});
  }
  if (corruptBlock_ == item.Object && !out.empty()) {
    out[out.size() / 2] ^= kCorruptBit;  // and nothing tells the host
  }
  c.Result.Transferred = moved;
  if (item.Length == requested || (item.Length < requested && suppressShort)) return;
  FailWithInformation(c, SenseKey::kNoSense, asc::kNoAdditionalSense,
                      int64_t{requested} - int64_t{item.Length}, false, false, true);
}

// Writes one block, whole or not at all. All checks and the wait come before the append, so a
// command that fails or times out leaves the tape as it was.
void XrDdsDrive::Write(Command& c) {
  if ((c.Cdb[1] & kFixedBit) != 0) {
    FailInCdb(c, 1, 0);
    return;
  }
  const uint32_t length = GetBe24(c.Cdb, 2);
  if (length == 0) return;
  // A data phase that ends before the block's last byte writes nothing.
  const size_t sent = c.Request.Direction == DataDirection::kOut ? c.Request.Data.size() : 0;
  if (sent < length) {
    Fail(c, SenseKey::kAbortedCommand, asc::kDataPhaseError);
    return;
  }
  TapeMedium& medium = cartridge_->Medium;
  // A block that ends exactly at the capacity still fits. One byte more and nothing is written,
  // with the full length as residue.
  if (medium.BytesBefore() + length > cartridge_->Config.Capacity) {
    FailWithInformation(c, SenseKey::kVolumeOverflow, asc::kEndOfPartitionOrMediumDetected, length,
                        false, true, false);
    return;
  }
  if (!PaceTransfer(c, Direction::kWrite, length)) return;
  // The block keeps the bytes the host sent.
  medium.AppendBlock(c.Request.Data.first(length));
  Account(Direction::kWrite, length);
  c.Result.Transferred = length;
  WarnAtEarlyWarning(c);
}

// Turns a finished write into a check condition with the end-of-medium bit. The data is on tape:
// the key is NO SENSE and the byte count is kept, so the caller must set it first. Each write that
// ends in the zone warns again.
void XrDdsDrive::WarnAtEarlyWarning(Command& c) {
  if (cartridge_->Medium.BytesBefore() < EarlyWarning()) return;
  FixedSense sense;
  sense.Key = SenseKey::kNoSense;
  sense.Code = asc::kEndOfPartitionOrMediumDetected;
  sense.EndOfMedium = true;
  const size_t moved = c.Result.Transferred;
  Respond(c, sense);
  c.Result.Transferred = moved;
}

void XrDdsDrive::WriteFilemarks(Command& c) {
  if ((c.Cdb[1] & kSetmarksBit) != 0) {
    FailInCdb(c, 1, 1);
    return;
  }
  const uint32_t count = GetBe24(c.Cdb, 2);
  // Comes before the test for zero, because waiting for the buffer is all that a flush does.
  if (!DrainBuffer(c)) return;
  if (count == 0) return;  // a flush: the buffer is written through
  if (!CheckWritable(c)) return;
  TapeMedium& medium = cartridge_->Medium;
  // Filemarks are appended with length 0, so the test is for a tape already full and not for room.
  if (medium.BytesBefore() >= cartridge_->Config.Capacity) {
    FailWithInformation(c, SenseKey::kVolumeOverflow, asc::kEndOfPartitionOrMediumDetected, count,
                        false, true, false);
    return;
  }
  medium.Append(RecordKind::kFilemark, 0, count);
  WarnAtEarlyWarning(c);
}

void XrDdsDrive::Space(Command& c) {
  const uint8_t code = c.Cdb[1] & kSpaceCodeMask;
  const uint32_t raw = GetBe24(c.Cdb, 2);
  // The count is a signed 24-bit number. 0xFFFFFE is 16777214, and less 16777216 that gives -2,
  // two backwards.
  const int64_t count = (raw & kSignBit24) != 0 ? int64_t{raw} - kTwoTo24 : int64_t{raw};
  if (!DrainBuffer(c)) return;
  TapeMedium& medium = cartridge_->Medium;
  TapeMedium::SpaceResult result;
  switch (code) {
    case kSpaceBlocks:
      result = medium.SpaceBlocks(count);
      break;
    case kSpaceFilemarks:
      result = medium.SpaceFilemarks(count);
      break;
    case kSpaceEndOfData:
      // The count is ignored here. Objects are numbered from the beginning, so the number of
      // recorded objects is the position just after the last one.
      static_cast<void>(medium.Locate(medium.RecordedObjects()));
      return;
    default:
      FailInCdb(c, 1, 2);
      return;
  }
  // What was left undone keeps the direction of the request: a count of -5 that stops with 2 left
  // reports -2.
  const int64_t residue =
      count < 0 ? -static_cast<int64_t>(result.Left) : static_cast<int64_t>(result.Left);
  switch (result.Stop) {
    case TapeMedium::SpaceStop::kDone:
      return;
    case TapeMedium::SpaceStop::kFilemark:
      FailWithInformation(c, SenseKey::kNoSense, asc::kFilemarkDetected, residue, true, false,
                          false);
      return;
    case TapeMedium::SpaceStop::kEndOfData:
      FailWithInformation(c, SenseKey::kBlankCheck, asc::kEndOfDataDetected, residue, false, false,
                          false);
      return;
    case TapeMedium::SpaceStop::kBeginning:
      FailWithInformation(c, SenseKey::kNoSense, asc::kBeginningOfPartitionOrMediumDetected,
                          residue, false, true, false);
      return;
  }
}

void XrDdsDrive::LoadUnload(Command& c) {
  constexpr size_t kFlagsByte = 4;
  const uint8_t flags = c.Cdb[kFlagsByte];
  const bool immediate = (c.Cdb[1] & kImmediateBit) != 0;
  // Loading and going to the end of the tape exclude each other. The field pointer names the
  // end-of-tape bit.
  if ((flags & kLoadBit) != 0 && (flags & kEndOfTapeBit) != 0) {
    FailInCdb(c, kFlagsByte, 2);
    return;
  }
  if (!DrainBuffer(c)) return;
  if ((flags & kLoadBit) == 0) {
    // Prevention blocks unloading only. A LOAD goes on to the slot checks below.
    if (preventRemoval_) {
      Fail(c, SenseKey::kIllegalRequest, asc::kMediumRemovalPrevented);
      return;
    }
    switch (slot_) {
      case SlotState::kEmpty:
      case SlotState::kEjected:
        Fail(c, SenseKey::kNotReady, asc::kMediumNotPresent);
        return;
      case SlotState::kLoading:
        Fail(c, SenseKey::kNotReady, asc::kBecomingReady);
        return;
      case SlotState::kCleaning:  // the run stops; the head stays as it was
        // With the slot no longer cleaning, CatchUp ignores slotUntil_, so the run never finishes
        // and no cleaning use is taken.
        slot_ = SlotState::kEjected;
        RecordEvent(c.Now, event::kUnload, 0);
        return;
      case SlotState::kReady:
        Eject(c.Now);
        return;
    }
    return;
  }
  switch (slot_) {
    case SlotState::kEmpty:
      Fail(c, SenseKey::kNotReady, asc::kMediumNotPresent);
      return;
    case SlotState::kCleaning:
      Fail(c, SenseKey::kNotReady, asc::kCleaningCartridgeInstalled);
      return;
    case SlotState::kReady:
      // A tape that is already loaded is just rewound, with no new load counted.
      cartridge_->Medium.Rewind();
      return;
    case SlotState::kEjected:
      // Pulls the ejected cartridge back in without a unit attention, since the host asked for it.
      BeginLoad(c.Now, false);
      break;
    case SlotState::kLoading:
      break;
  }
  // An ejected cleaning cartridge has just started its run instead of a load. The command does not
  // wait for that, even without the immediate bit.
  if (immediate || slot_ != SlotState::kLoading) return;
  // Without the immediate bit the command ends when the tape is ready.
  const uint64_t wait = slotUntil_ > c.Now ? slotUntil_ - c.Now : 0;
  clock_.Sleep(static_cast<uint32_t>(wait));
  c.Now = clock_.TickCount();
  // Moves the slot from loading to ready before the command ends, so the next command finds the
  // tape usable.
  CatchUp(c.Now);
}

void XrDdsDrive::PreventAllowMediumRemoval(Command& c) {
  constexpr size_t kPreventByte = 4;
  // Either of the two bits prevents removal, and zero allows it again. LoadUnload heeds the flag,
  // and a finished restart clears it.
  preventRemoval_ = (c.Cdb[kPreventByte] & kPreventMask) != 0;
}

void XrDdsDrive::Locate(Command& c) {
  constexpr size_t kAddressByte = 3;
  constexpr size_t kPartitionByte = 8;
  // The tape has one partition, so a change to partition 0 is accepted and any other number is
  // refused.
  if ((c.Cdb[1] & kChangePartitionBit) != 0 && c.Cdb[kPartitionByte] != 0) {
    FailInCdb(c, kPartitionByte);
    return;
  }
  if (!DrainBuffer(c)) return;
  // The address takes bytes 3 to 6 of the CDB. A block number the medium cannot reach ends in a
  // blank check.
  if (!cartridge_->Medium.Locate(GetBe32(c.Cdb, kAddressByte))) {
    Fail(c, SenseKey::kBlankCheck, asc::kEndOfDataDetected);
  }
}

void XrDdsDrive::ReadPosition(Command& c) {
  if ((c.Cdb[1] & ~kReadPositionBlockId) != 0) {
    FailInCdb(c, 1);
    return;
  }
  const TapeMedium& medium = cartridge_->Medium;
  std::array<uint8_t, kPositionLength> data{};
  // The end bit uses the same limit as the warning after a write, so both tell the host the same
  // thing about a position.
  data[0] = static_cast<uint8_t>((medium.AtBeginning() ? kBeginningOfPartitionBit : 0) |
                                 (medium.BytesBefore() >= EarlyWarning() ? kEndOfPartitionBit : 0));
  const auto object = static_cast<uint32_t>(medium.Object());
  // The first and the last block location are the same object number, which means that no blocks
  // are reported as waiting in the buffer.
  PutBe32(data, 4, object);
  PutBe32(data, 8, object);
  ReturnDataIn(c.Request, data, data.size(), c.Result);
}

}  // namespace sim
