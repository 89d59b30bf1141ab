// The fault matrix: every routine of the command set, every step of the drive
// capture and the bus scan, the test media operations, the connection test,
// the read/write test, the read check test, the firmware download and the
// drive log retrieval, against an emulated XR drive that fails, in turn, in
// each way a drive or its connection fails (kFaults): from one of the
// procedure's commands on, or, for a drive that vanishes and comes back, at
// that command only. Each case must end with what the procedure documents for
// it -- the routine's result, or the value the technician is shown -- never
// with a pass after a failed command, and without a crash or a sanitizer
// report.
//
// kRows is the one table. A row lists the routine calls its procedure makes,
// each with the commands it sends to a good drive and what a failure of each
// means to it; a generic rule (Expect) then tells which calls fail for every
// fault at every command. A row whose procedure does not fit that rule gives
// its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "app/common/progress_counter.h"
#include "app/diagnostics/connection.h"
#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/read_check.h"
#include "app/diagnostics/read_write.h"
#include "app/drives/capture.h"
#include "app/firmware/firmware_download.h"
#include "app/scsi/tape_commands.h"
#include "app/support/drive_log.h"
#include "app/support/tape_log_reader.h"
#include "sim/cdb.h"
#include "sim/device_factory.h"
#include "sim/scenario.h"
#include "sim/xr_dds_drive.h"
#include "sim/xr_dds_models.h"
#include "sim/xr_firmware_image.h"
#include "tests/app/drives/discovery_rig.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/request_path.h"

namespace {

using veltr::DriveAddress;
using veltr::TapeCommands;
namespace op = sim::op;

// ---- The faults: the matrix's columns ----

enum class FaultKind : uint8_t {
  kFailsCommand,  // the command ends with a status or a host error
  kShortTransfer,
  kOverLongTransfer,
  kGoneAndBack,  // the drive is gone for one command, then back with a unit attention
};

struct Fault {
  std::string Name;
  FaultKind Kind;
  sim::FaultConfig Config;  // device, after and times are set per case
  int32_t ResultWord;       // CommandStatus after a command it fails
};

constexpr int32_t kCheckCondition = 2;
constexpr int32_t kNoStatus = -1;

Fault Sensed(const char* name, uint8_t key, uint8_t asc, uint8_t ascq) {
  sim::FaultConfig config;
  config.Status = sim::FaultStatus::kCheckCondition;
  config.Sense = sim::FaultSense{key, asc, ascq};
  return Fault{name, FaultKind::kFailsCommand, config, kCheckCondition};
}

Fault WithStatus(const char* name, sim::FaultStatus status, int32_t word) {
  sim::FaultConfig config;
  config.Status = status;
  return Fault{name, FaultKind::kFailsCommand, config, word};
}

Fault HostFailure(const char* name, sim::HostError error, FaultKind kind) {
  sim::FaultConfig config;
  config.Host = error;
  return Fault{name, kind, config, kNoStatus};
}

Fault Transfer(const char* name, sim::TransferFault transfer, FaultKind kind, int32_t word) {
  sim::FaultConfig config;
  config.Transfer = transfer;
  return Fault{name, kind, config, word};
}

std::vector<Fault> MakeFaults() {
  std::vector<Fault> faults = {
      // Each sense key with a typical additional sense code.
      Sensed("NoSense", 0x0, 0x00, 0x00),
      Sensed("RecoveredError", 0x1, 0x17, 0x01),  // recovered data with retries
      Sensed("NotReady", 0x2, 0x04, 0x01),        // becoming ready
      Sensed("MediumError", 0x3, 0x11, 0x00),     // unrecovered read error
      Sensed("HardwareError", 0x4, 0x44, 0x00),   // internal target failure
      Sensed("IllegalRequest", 0x5, 0x24, 0x00),  // invalid field in CDB
      Sensed("UnitAttention", 0x6, 0x28, 0x00),   // medium may have changed
      Sensed("DataProtect", 0x7, 0x27, 0x00),     // write protected
      Sensed("BlankCheck", 0x8, 0x00, 0x05),      // end of data
      Sensed("VendorSpecific", 0x9, 0x80, 0x00),
      Sensed("CopyAborted", 0xA, 0x0D, 0x00),
      Sensed("AbortedCommand", 0xB, 0x47, 0x00),  // SCSI parity error
      Sensed("Equal", 0xC, 0x00, 0x00),
      Sensed("VolumeOverflow", 0xD, 0x00, 0x02),  // end of medium
      Sensed("Miscompare", 0xE, 0x1D, 0x00),
      Sensed("ReservedKey", 0xF, 0x00, 0x00),
  };
  Fault bare =
      WithStatus("CheckConditionWithoutSense", sim::FaultStatus::kCheckCondition, kCheckCondition);
  bare.Config.NoSense = true;
  faults.push_back(bare);
  faults.push_back(WithStatus("Busy", sim::FaultStatus::kBusy, 0x08));
  faults.push_back(WithStatus("ReservationConflict", sim::FaultStatus::kReservationConflict, 0x18));
  faults.push_back(HostFailure("TimeOut", sim::HostError::kTimeout, FaultKind::kFailsCommand));
  faults.push_back(
      HostFailure("ConnectionLost", sim::HostError::kConnectionLost, FaultKind::kFailsCommand));
  faults.push_back(
      HostFailure("DeviceGone", sim::HostError::kDeviceGone, FaultKind::kFailsCommand));
  faults.push_back(
      HostFailure("SelectionTimeOut", sim::HostError::kSelectionTimeout, FaultKind::kFailsCommand));
  // A drive that takes only half the data it is sent rejects the command.
  faults.push_back(Transfer("ShortTransfer", sim::TransferFault::kShort, FaultKind::kShortTransfer,
                            kCheckCondition));
  faults.push_back(Transfer("OverLongTransfer", sim::TransferFault::kOverLong,
                            FaultKind::kOverLongTransfer, kNoStatus));
  faults.push_back(
      HostFailure("GoneAndBack", sim::HostError::kDeviceGone, FaultKind::kGoneAndBack));
  return faults;
}

const std::vector<Fault>& Faults() {
  static const std::vector<Fault> faults = MakeFaults();
  return faults;
}

// ---- The commands of the routines ----

// What a failed command means to the routine that sent it.
enum class OnFailure : uint8_t {
  kIgnored,  // the routine goes on as if it had passed
  kDecides,  // the routine fails and sends nothing more
  kRetried,  // kDecides, but after a CHECK CONDITION the routine sends TEST
             // UNIT READY and the command once more
  kAwaited,  // sent again, a few seconds apart, until it passes: a drive that
             // keeps failing it fails the call, one that fails it once does not
};

// What a short transfer of its data means: the command has none; the
// routine takes what came (GOOD status, the rest of its buffer as cleared);
// or the command or the routine fails.
enum class OnShort : uint8_t { kNoData, kTaken, kFails };

struct Command {
  uint8_t Opcode;
  OnFailure Failure;
  OnShort Short;
};

// The commands of one routine call, in the order a good drive sees them.
using Call = std::vector<Command>;

constexpr Command kTur{op::kTestUnitReady, OnFailure::kIgnored, OnShort::kNoData};
constexpr Command kSelfTestCommand{op::kSendDiagnostic, OnFailure::kDecides, OnShort::kNoData};
constexpr Command kDiagnosticSend{op::kSendDiagnostic, OnFailure::kDecides, OnShort::kFails};
constexpr Command kDiagnosticReceive{op::kReceiveDiagnosticResults, OnFailure::kDecides,
                                     OnShort::kTaken};
constexpr Command kInquiry{op::kInquiry, OnFailure::kDecides, OnShort::kTaken};
// Page C0h's "=" lies at byte 73, past the first half of its 94 bytes: no
// product code. Page C1h's lies at byte 10 of 25: found, with the text
// after it cut short.
constexpr Command kProductCodeInquiry{op::kInquiry, OnFailure::kDecides, OnShort::kFails};
constexpr Command kServoInquiry{op::kInquiry, OnFailure::kDecides, OnShort::kTaken};
constexpr Command kLogSense{op::kLogSense, OnFailure::kDecides, OnShort::kTaken};
constexpr Command kReadBuffer{op::kReadBuffer, OnFailure::kDecides, OnShort::kTaken};

const Call kSelfTestCall = {kTur, kSelfTestCommand, kTur};
const Call kIdentityCall = {kInquiry};
const Call kProductCodeCall = {kProductCodeInquiry};
const Call kServoCall = {kServoInquiry};
const Call kSerialCall = {{op::kReadBuffer, OnFailure::kRetried, OnShort::kTaken}};
const Call kDiagnosticByteCall = {kDiagnosticSend, kDiagnosticReceive};
const Call kTwoByteCounterCall = {kDiagnosticSend, kDiagnosticReceive};
const Call kThreeByteCounterCall = {kDiagnosticSend, kDiagnosticReceive, kDiagnosticSend,
                                    kDiagnosticReceive};

// The procedures' commands.
constexpr Command kAwaitedTur{op::kTestUnitReady, OnFailure::kAwaited, OnShort::kNoData};
constexpr Command kIgnoredLocate{op::kLocate, OnFailure::kIgnored, OnShort::kNoData};
constexpr Command kRewind{op::kRewind, OnFailure::kDecides, OnShort::kNoData};
// Compression is switched off before a write pass; its outcome is not looked at.
constexpr Command kCompressionSense{op::kModeSense6, OnFailure::kIgnored, OnShort::kTaken};
constexpr Command kCompressionSelect{op::kModeSelect6, OnFailure::kIgnored, OnShort::kFails};
// A pass's error rate: the error counters and the tape's density.
const Call kErrorRateCommands = {kLogSense,
                                 {op::kModeSense6, OnFailure::kDecides, OnShort::kTaken}};
// The wait for a drive: attempts of a self test and a TEST UNIT READY until
// the drive is ready; a drive that keeps failing them fails the wait.
Call Readiness(int attempts) {
  Call call;
  for (int i = 0; i < attempts; ++i) {
    call.insert(
        call.end(),
        {kTur, {op::kSendDiagnostic, OnFailure::kIgnored, OnShort::kNoData}, kTur, kAwaitedTur});
  }
  return call;
}

Call Repeated(const Command& command, int times) {
  return Call(static_cast<size_t>(times), command);
}

Call Joined(std::initializer_list<Call> parts) {
  Call joined;
  for (const Call& part : parts)
    joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A test pass: the wait for the tape, compression off, the tape rewound,
// 1 MiB in 32 blocks and a filemark, and the pass's error rate.
Call WritePassCall() {
  return Joined({{kAwaitedTur, kCompressionSense, kCompressionSelect, kIgnoredLocate, kRewind},
                 Repeated({op::kWrite6, OnFailure::kDecides, OnShort::kFails}, 32),
                 {{op::kWriteFilemarks, OnFailure::kDecides, OnShort::kNoData}},
                 kErrorRateCommands});
}

// A read pass: its first read finds the block length and is judged as every
// other; the tape is rewound after the last.
Call ReadPassCall() {
  return Joined({{kAwaitedTur,
                  kIgnoredLocate,
                  kRewind,
                  {op::kModeSense6, OnFailure::kIgnored, OnShort::kTaken}},
                 Repeated({op::kRead6, OnFailure::kDecides, OnShort::kTaken}, 32),
                 {{op::kRewind, OnFailure::kIgnored, OnShort::kNoData}},
                 kErrorRateCommands});
}

// A tape test's good run: a self test not looked at (the read/write test's
// at Start), the self test of its first state, the tape loaded and its
// counter read (shown "N/A" when that fails), |passes|, the tape ejected and
// a closing self test, neither looked at; then the verdict (no commands).
std::vector<Call> TapeTestCalls(std::initializer_list<Call> passes, bool selfTestAtStart) {
  constexpr Command kIgnoredSelfTest{op::kSendDiagnostic, OnFailure::kIgnored, OnShort::kNoData};
  constexpr Command kIgnoredUnload{op::kLoadUnload, OnFailure::kIgnored, OnShort::kNoData};
  std::vector<Call> calls;
  if (selfTestAtStart) calls.push_back({kTur, kIgnoredSelfTest, kTur});
  calls.push_back(kSelfTestCall);
  calls.push_back(
      {kAwaitedTur, kAwaitedTur, {op::kLogSense, OnFailure::kIgnored, OnShort::kTaken}});
  calls.insert(calls.end(), passes.begin(), passes.end());
  calls.push_back({kTur, kIgnoredUnload, kIgnoredUnload, kTur, kIgnoredSelfTest, kTur});
  calls.emplace_back();
  return calls;
}

// The read/write test writes the pass that its read pass compares.
std::vector<Call> ReadWriteTestCalls() {
  return TapeTestCalls({WritePassCall(), ReadPassCall()}, true);
}

std::vector<Call> ReadCheckTestCalls() {
  return TapeTestCalls({ReadPassCall()}, false);
}

// ---- What is expected ----

// Why a call fails.
enum class Cause : uint8_t { kNone, kFault, kGone, kAttention };

struct Expected {
  std::vector<Cause> Calls;  // per call
};

bool Affects(const Fault& fault, const Command& command) {
  switch (fault.Kind) {
    case FaultKind::kFailsCommand:
    case FaultKind::kGoneAndBack:
      return true;
    case FaultKind::kShortTransfer:
      return command.Short == OnShort::kFails;
    case FaultKind::kOverLongTransfer:
      return command.Short != OnShort::kNoData;
  }
  return true;
}

bool HeedsUnitAttention(const Command& command) {
  return command.Opcode != op::kInquiry && command.Opcode != op::kRequestSense;
}

// The generic rule. |calls| in order; |at| counts the commands of a good run.
// A drive failing from command |at| on fails every call with a deciding
// command there or later (retries fail again). A drive gone at command |at|
// fails that command's call if it decides; the unit attention it comes back
// with then meets the next command the procedure sends that heeds one (the
// next call's first when the gone command ended its call), which fails its
// call if it decides and is not retried or awaited.
Expected Expect(const std::vector<Call>& calls, const Fault& fault, size_t at) {
  Expected expected{std::vector<Cause>(calls.size(), Cause::kNone)};
  size_t first = 0;  // index of the call's first command
  if (fault.Kind != FaultKind::kGoneAndBack) {
    for (size_t c = 0; c < calls.size(); first += calls[c].size(), ++c) {
      for (size_t i = 0; i < calls[c].size(); ++i) {
        const Command& command = calls[c][i];
        if (first + i >= at && command.Failure != OnFailure::kIgnored && Affects(fault, command)) {
          expected.Calls[c] = Cause::kFault;
        }
      }
    }
    return expected;
  }
  // The flat list of commands and their calls.
  std::vector<std::pair<size_t, const Command*>> flat;
  for (size_t c = 0; c < calls.size(); ++c) {
    for (const Command& command : calls[c])
      flat.emplace_back(c, &command);
  }
  // A command that is sent until it passes takes the unit attention itself.
  if (flat[at].second->Failure == OnFailure::kAwaited) return expected;
  const size_t gone = flat[at].first;
  size_t next = at + 1;
  if (flat[at].second->Failure != OnFailure::kIgnored) {
    expected.Calls[gone] = Cause::kGone;
    while (next < flat.size() && flat[next].first == gone)
      ++next;
  }
  while (next < flat.size() && !HeedsUnitAttention(*flat[next].second))
    ++next;
  if (next < flat.size() && flat[next].second->Failure == OnFailure::kDecides) {
    expected.Calls[flat[next].first] = Cause::kAttention;
  }
  return expected;
}

int32_t WordOf(Cause cause, const Fault& fault) {
  switch (cause) {
    case Cause::kNone:
      return 0;
    case Cause::kFault:
      return fault.ResultWord;
    case Cause::kGone:
      return kNoStatus;
    case Cause::kAttention:
      return kCheckCondition;
  }
  return 0;
}

// ---- The emulated drive and the program over it ----

// The drive under test at 0:0:5:0, held by the tape class driver, with a data
// tape of 32 KiB blocks (a test pass's 1 MiB), a filemark and short blocks.
constexpr char kMachine[] = R"(
[port 0]
driver = aic7xxx
[device 0:0:5:0]
kind = xr-dds
model = DDS4
claimed = yes
class = Tape0
loaded = work
[cartridge work]
content = 32 x 32768, filemark, 4 x 512
)";
constexpr DriveAddress kDrive{0, 5, 0};

const sim::Scenario& Machine() {
  static const sim::Scenario scenario = veltr_test::EmulatedStack::Parsed(kMachine);
  return scenario;
}

// An emulated device that records the operation code of every command.
class RecordingDevice final : public sim::ScsiDevice {
 public:
  RecordingDevice(std::unique_ptr<sim::ScsiDevice> device, std::vector<uint8_t>& opcodes)
      : device_(std::move(device)), opcodes_(opcodes) {}
  void Execute(const sim::CommandRequest& request, sim::CommandResult& result) override {
    opcodes_.push_back(request.Cdb.empty() ? 0 : request.Cdb[0]);
    device_->Execute(request, result);
  }
  std::array<uint8_t, 36> StandardInquiry() const override { return device_->StandardInquiry(); }

 private:
  std::unique_ptr<sim::ScsiDevice> device_;
  std::vector<uint8_t>& opcodes_;
};

// One case: the machine with |fault| (if any) on the drive, the program's
// procedures over it, a drive record of the drive's profile addressing it,
// and the power-on unit attention taken.
class Rig {
 public:
  explicit Rig(const std::optional<sim::FaultConfig>& fault)
      : path_(WithFault(fault),
              [this](const sim::DeviceConfig& config, platform::Clock& clock) {
                auto drive = std::make_unique<sim::XrDdsDrive>(config, clock);
                emulated = drive.get();
                return std::make_unique<RecordingDevice>(std::move(drive), opcodes);
              }),
        discovery(path_.transport, path_.clock, path_.prompts) {
    veltr::DriveRecord& drive = discovery.drive;
    drive.DrivePort = kDrive.Port;
    drive.DriveTarget = kDrive.Target;
    drive.DriveLun = kDrive.Lun;
    drive.CommandTimeout = 60;
    drive.ExerciseBufferKiB = 64;  // one buffer command per pass
    drive.DdsGenerationCode = 4;
    drive.HasSerialNumber = 1;
    drive.CountersByDiagnostic = 1;
    veltr::SetFieldText(drive.ProfileVendor, "XR");
    veltr::SetFieldText(drive.ProductCode, sim::FindXrModel("DDS4")->ProductCode);
    (void)commands().TestUnitReady();
    opcodes.clear();
  }

  TapeCommands& commands() { return discovery.commands; }
  veltr::ScsiTransport& transport() { return path_.transport; }
  veltr_test::ScriptedPrompts& prompts() { return path_.prompts; }
  platform::VirtualClock& clock() { return path_.clock; }

  // The commands the program sent after set-up, by operation code.
  std::vector<uint8_t> opcodes;
  sim::XrDdsDrive* emulated = nullptr;

 private:
  static sim::Scenario WithFault(const std::optional<sim::FaultConfig>& fault) {
    sim::Scenario scenario = Machine();
    if (fault.has_value()) scenario.Devices[0].Xr.Faults.push_back(*fault);
    return scenario;
  }

  veltr_test::RequestPath path_;

 public:
  veltr_test::DiscoveryRig discovery;
};

// ---- The rows ----

// What a procedure showed of each of its calls: passed (its result, or the
// value it was shown with), failed (its failure result or substitute), or
// nothing; the result word where the procedure returns one; and documented
// outputs that disagree with the result.
struct Observed {
  std::vector<std::optional<bool>> Passed;
  std::optional<int32_t> ResultWord;
  std::vector<std::string> Problems;
  // Values a call passed with that differ from a good drive's. Only a short
  // transfer may cause that: the request path reports no residue, so the
  // program takes what came as all there is.
  std::vector<std::string> Differs;
};

struct Row {
  std::string Name;
  std::vector<Call> Calls;
  std::function<Observed(Rig&)> Run;
  // The expectation when the generic rule does not fit the procedure:
  // whether each call passes, given the fault and the command it hits.
  std::function<std::vector<bool>(const Fault&, size_t)> Override = nullptr;
  // Turns the calls' verdicts into what the procedure shows (a rule of the
  // procedure's own that joins them).
  std::function<void(std::vector<bool>&)> Shown = nullptr;
};

Observed One(bool passed) {
  return Observed{{passed}, std::nullopt, {}};
}

Observed Status(int32_t word) {
  return Observed{{word == 0}, word, {}};
}

Observed Status(const veltr::CommandOutcome& outcome) {
  return Status(outcome.Status);
}

// The support readers' shape: 0 passes, 1 fails; a 65535-byte reader leaves
// |size| alone when it fails.
Observed SupportReader(int (TapeCommands::*reader)(uint32_t&), Rig& rig, bool sizeOnSuccessOnly) {
  uint32_t size = 0xDEAD;
  const int result = (rig.commands().*reader)(size);
  Observed observed = One(result == veltr::kRoutinePassed);
  if (result != veltr::kRoutinePassed && result != veltr::kRoutineFailed) {
    observed.Problems.push_back("result " + std::to_string(result));
  }
  if (sizeOnSuccessOnly && result != veltr::kRoutinePassed && size != 0xDEAD) {
    observed.Problems.push_back("size set by a failed read");
  }
  return observed;
}

Observed Exercise(int (TapeCommands::*exercise)(veltr::ProgressSink&, veltr::MessagePump&),
                  Rig& rig) {
  veltr::ProgressCounter progress;
  const int result = (rig.commands().*exercise)(progress, rig.discovery.pump);
  Observed observed = One(result == veltr::kRoutinePassed);
  if (result != veltr::kRoutinePassed && result != veltr::kRoutineFailed) {
    observed.Problems.push_back("result " + std::to_string(result));
  }
  return observed;
}

Observed DriveCounter(Rig& rig, veltr::CounterWidth width, uint32_t address) {
  int32_t value = 12345;
  const bool read = rig.commands().ReadDriveCounter(kDrive, width, address, value);
  Observed observed = One(read);
  if (!read && value != -1) observed.Problems.push_back("a failed read gave a value");
  if (read && value < 0) observed.Problems.push_back("a read gave no value");
  return observed;
}

// A firmware image piece for the drive, in TransferBuffer; returns its length.
uint32_t LoadFirmwarePiece(Rig& rig) {
  const sim::XrModel& model = *sim::FindXrModel("DDS4");
  const auto pieces = sim::BuildFirmwareImage(
      {std::string(model.ProductCode), model.Generation, "1.20", 2000, 1, 3});
  std::copy(pieces[0].begin(), pieces[0].end(), rig.transport().TransferBuffer.begin());
  return static_cast<uint32_t>(pieces[0].size());
}

// UnloadTape: the tape is out when either unload went through. Persistent
// faults: the first unload (command 1) fails from command 0 or 1 on, and
// the second with it. A drive gone and back: at the first unload, the
// unit attention fails the second; at the test unit ready, it fails the
// first and the second goes through.
std::vector<bool> UnloadExpected(const Fault& fault, size_t at) {
  const bool firstFails = at <= 1 && fault.Kind == FaultKind::kFailsCommand;
  if (fault.Kind == FaultKind::kGoneAndBack) return {at != 1};
  return {!firstFails};
}

// ---- The bus scan ----

// Calls: the probe (the drive listed) and its identity and product code (the
// drive supported, by the profile table of the drive's record).
Observed ObserveScan(Rig& rig) {
  veltr_test::DiscoveryRig& discovery = rig.discovery;
  discovery.page.Profiles = veltr::DriveProfiles(std::vector<veltr::DriveRecord>{discovery.drive});
  discovery.scan.ScanBuses();
  const bool listed = discovery.Select(kDrive, veltr::EntryFlags::kDevice) ||
                      discovery.Select(kDrive, veltr::EntryFlags::kSupportedDrive);
  const bool supported = discovery.Select(kDrive, veltr::EntryFlags::kSupportedDrive);
  Observed observed{{listed, supported}, std::nullopt, {}, {}};
  if (supported != (discovery.scan.LastScan().SupportedDrives == 1)) {
    observed.Problems.push_back("the scan's count disagrees with its tree");
  }
  if (supported != discovery.page.MessageText.empty()) {
    observed.Problems.push_back("message '" + discovery.page.MessageText + "'");
  }
  if (!supported && discovery.display.troubleshooting.size() != 1) {
    observed.Problems.push_back("no troubleshooting for a scan without a supported drive");
  }
  return observed;
}

// ---- The capture ----

enum class CounterSource : uint8_t { kDiagnostic, kBuffer };

// The calls of the capture, in order: identity, self test, product code,
// serial number, diagnostic byte, servo revision, the counters, self test.
std::vector<Call> CaptureCalls(CounterSource source) {
  std::vector<Call> calls = {kIdentityCall, kSelfTestCall,       kProductCodeCall,
                             kSerialCall,   kDiagnosticByteCall, kServoCall};
  switch (source) {
    case CounterSource::kDiagnostic:
      for (size_t i = 0; i < veltr::kDiagnosticCounterCount; ++i) {
        calls.push_back(veltr::kUsageCounters[i].Width == veltr::CounterWidth::kThreeBytes
                            ? kThreeByteCounterCall
                            : kTwoByteCounterCall);
      }
      break;
    case CounterSource::kBuffer:
      calls.push_back({kReadBuffer});
      break;
  }
  calls.push_back(kSelfTestCall);
  return calls;
}

constexpr size_t kIdentityIndex = 0;
constexpr size_t kProductCodeIndex = 2;
constexpr size_t kSerialIndex = 3;
constexpr size_t kDiagnosticByteIndex = 4;
constexpr size_t kServoIndex = 5;
constexpr size_t kFirstCounterIndex = 6;

// What a capture shows, and a field's verdict: its value read from the drive
// (the good run's), or its substitute.
struct Shown {
  veltr::DriveRecord Drive;
  std::string Log;
  std::string Config;
};

std::string FileText(const char* name) {
  std::ifstream file(name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

Shown Capture(Rig& rig, CounterSource source) {
  veltr_test::InTemporaryFolder folder;
  veltr_test::DiscoveryRig& discovery = rig.discovery;
  discovery.drive.CountersByDiagnostic = source == CounterSource::kDiagnostic;
  discovery.drive.CountersByBuffer = source == CounterSource::kBuffer;
  discovery.page.Tree.AddAdapterEntry(DriveAddress{0, 7, 0}, "adapter", true);
  discovery.page.Tree.SelectEntry(discovery.page.Tree.AddDeviceEntry(kDrive, "drive", 1, true));
  const veltr::CaptureResult result = discovery.capture.CaptureDrive();
  EXPECT_EQ(result, veltr::CaptureResult::kCaptured);
  return Shown{discovery.drive, FileText(veltr::kTestLogFileName),
               FileText(veltr::kConfigFileName)};
}

// The value of the field that call |index| of the capture fills.
std::string FieldOf(const veltr::DriveRecord& drive, size_t index) {
  switch (index) {
    case kIdentityIndex:
      return std::string(veltr::FieldText(drive.DriveVendor)) + "/" +
             std::string(veltr::FieldText(drive.DriveProduct)) + "/" +
             std::string(veltr::FieldText(drive.DriveRevision));
    case kProductCodeIndex:
      return std::string(veltr::FieldText(drive.ProductCode));
    case kSerialIndex:
      return std::string(veltr::FieldText(drive.SerialNumber));
    case kDiagnosticByteIndex:
      return std::to_string(drive.DiagnosticByte);
    case kServoIndex:
      return std::string(veltr::FieldText(drive.ServoRevision));
    default:
      return "";
  }
}

// The substitute of each field the capture fills: an identity it could not
// read is empty; then "N/A" (string 371), 0, "No Servo", counters -1.
const std::map<size_t, std::string> kSubstitutes = {
    {kIdentityIndex, "//"},      {kProductCodeIndex, ""},   {kSerialIndex, "N/A"},
    {kDiagnosticByteIndex, "0"}, {kServoIndex, "No Servo"},
};

Observed ObserveCapture(Rig& rig, CounterSource source) {
  static const std::map<CounterSource, Shown> good = [] {
    std::map<CounterSource, Shown> runs;
    for (CounterSource s : {CounterSource::kDiagnostic, CounterSource::kBuffer}) {
      Rig clean(std::nullopt);
      runs.emplace(s, Capture(clean, s));
    }
    return runs;
  }();
  const Shown shown = Capture(rig, source);
  const Shown& reference = good.at(source);
  const std::vector<Call> calls = CaptureCalls(source);
  Observed observed;
  observed.Passed.assign(calls.size(), std::nullopt);
  const auto verdict = [&](size_t index, const std::string& value, const std::string& read,
                           const std::string& substitute) {
    observed.Passed[index] = value != substitute;
    if (value != read && value != substitute) {
      observed.Differs.push_back("call " + std::to_string(index) + " shows '" + value + "'");
    }
  };
  for (const auto& [index, substitute] : kSubstitutes) {
    verdict(index, FieldOf(shown.Drive, index), FieldOf(reference.Drive, index), substitute);
  }
  // The counters: each its own call, or all of them from buffer 3.
  for (size_t i = 0; i < veltr::kUsageCounterCount; ++i) {
    const size_t offset = veltr::kUsageCounters[i].RecordOffset;
    const bool fromBuffer = source == CounterSource::kBuffer;
    if (!fromBuffer && i >= veltr::kDiagnosticCounterCount) continue;  // never read
    const size_t index = kFirstCounterIndex + (fromBuffer ? 0 : i);
    const std::string value = std::to_string(veltr::UsageCounter(shown.Drive, offset));
    const std::string read = std::to_string(veltr::UsageCounter(reference.Drive, offset));
    const std::optional<bool> before = observed.Passed[index];
    verdict(index, value, read, "-1");
    if (fromBuffer && before.has_value() && before != observed.Passed[index]) {
      observed.Problems.push_back("counters of buffer 3 read in part");
    }
  }
  // The capture ends the same way whatever failed: the test log starts
  // afresh with its three lines, config.bin holds the record shown.
  const std::string inquiryLine =
      "Inquiry data: " + std::string(veltr::FieldText(shown.Drive.DriveVendor)) + " " +
      std::string(veltr::FieldText(shown.Drive.DriveProduct)) + " " +
      std::string(veltr::FieldText(shown.Drive.DriveRevision)) + " " +
      std::string(veltr::FieldText(shown.Drive.ProductCode)) + "\n";
  if (shown.Log.rfind("VELTR Version 1.0 Starting Test ", 0) != 0 ||
      shown.Log.find("\n" + inquiryLine + "\n") == std::string::npos ||
      std::count(shown.Log.begin(), shown.Log.end(), '\n') != 3) {
    observed.Problems.push_back("test log: " + shown.Log);
  }
  if (shown.Config.size() != sizeof(veltr::DriveRecord) ||
      std::memcmp(shown.Config.data(), &shown.Drive, sizeof(veltr::DriveRecord)) != 0) {
    observed.Problems.push_back("config.bin is not the record shown");
  }
  if (rig.discovery.driveSelected != 1) observed.Problems.push_back("no drive selected");
  return observed;
}

// Counters 1 to 14 from memory: a counter 3 read while counter 1 is unknown
// makes the record untrustworthy, and every counter is shown unknown.
void UntrustedCounters(std::vector<bool>& passed) {
  const size_t first = kFirstCounterIndex;
  const size_t third = kFirstCounterIndex + 2;
  if (passed[first] || !passed[third]) return;
  for (size_t i = 0; i < veltr::kDiagnosticCounterCount; ++i)
    passed[first + i] = false;
}

// ---- The procedures of the diagnostic tests, the firmware download and the
// drive log ----

// The services a procedure uses, over the rig's drive record and command set:
// a pass of 1 MiB in 32 KiB blocks, every generation's rate limit far above
// what the emulated drive reports.
struct ProcedureWorld {
  explicit ProcedureWorld(Rig& rig) : ProcedureWorld(rig, rig.prompts()) {}
  ProcedureWorld(Rig& rig, veltr::UserPrompts& prompts)
      : services{rig.transport(),   rig.commands(), rig.discovery.drive,   rig.discovery.run,
                 rig.discovery.log, prompts,        rig.discovery.strings, rig.discovery.pump,
                 rig.clock(),       rawAccess} {
    veltr::DriveRecord& drive = rig.discovery.drive;
    drive.TestDataMB = 1;
    drive.TestBlockSize = 32768;
    drive.BlockWatchSeconds = 60;
    for (float& limit : drive.ErrorRateLimit)
      limit = 1.0F;
  }

  // The emulated drives take every command: nothing to advise about.
  veltr::RawAccessFacts rawAccess{[] { return true; }, [] { return false; },
                                  [] { return std::string("veltr"); }};
  veltr::TestServices services;
  veltr::WatchdogHandle watchdog;
  veltr::MediaOperations media{services, watchdog};
};

// A media operation's result: Done passes; a failure must end in one of
// |failures|, never in a result that tells of something else (a wrong
// cartridge, a Stop).
Observed MediaOutcome(veltr::MediaResult result,
                      std::initializer_list<veltr::MediaResult> failures) {
  Observed observed = One(result == veltr::MediaResult::Done);
  if (result != veltr::MediaResult::Done &&
      std::find(failures.begin(), failures.end(), result) == failures.end()) {
    observed.Problems.push_back("result " + std::to_string(static_cast<int>(result)));
  }
  return observed;
}

// The rate the record holds before a procedure runs.
constexpr float kRateBefore = -1.0F;

// A pass's error rate and the tape's generation: fresh after Done (a rate of
// no data at all is not a number); after a failure, infinite (a failed
// measurement) or as before, and the generation left alone.

void CheckRate(Observed& observed, float rate, int32_t generation, int32_t before) {
  if (observed.Passed[0] == true) {
    if (std::isinf(rate) || rate < 0.0F)
      observed.Problems.push_back("rate " + std::to_string(rate));
    if (generation != 4) observed.Differs.push_back("generation " + std::to_string(generation));
  } else {
    if (generation != before) observed.Problems.push_back("a failure changed the generation");
    // Not measured (as it was before), or a failed measurement's.
    if (!std::isinf(rate) && rate != kRateBefore) {
      observed.Problems.push_back("a failure left the rate " + std::to_string(rate));
    }
  }
}

// A write pass, or a read pass (which may also end for want of data).
Observed ObservePass(Rig& rig, bool write) {
  ProcedureWorld world(rig);
  veltr::DriveRecord& drive = rig.discovery.drive;
  float& rate = write ? drive.WriteErrorRate : drive.ReadErrorRate;
  drive.MediumGeneration = 77;
  rate = kRateBefore;
  Observed observed =
      write ? MediaOutcome(world.media.WritePass(), {veltr::MediaResult::DriveError})
            : MediaOutcome(world.media.ReadPass(),
                           {veltr::MediaResult::DriveError, veltr::MediaResult::NotEnoughData});
  CheckRate(observed, rate, drive.MediumGeneration, 77);
  if (observed.Passed[0] == true && std::isnan(rate)) {
    observed.Problems.push_back("a pass that moved data gave no rate");
  }
  return observed;
}

Observed ObserveErrorRate(Rig& rig) {
  ProcedureWorld world(rig);
  veltr::DriveRecord& drive = rig.discovery.drive;
  drive.MediumGeneration = 77;
  drive.WriteErrorRate = kRateBefore;
  Observed observed = One(world.media.MeasureErrorRate(veltr::ErrorCounterPass::kAfterWrite));
  if (observed.Passed[0] == false && !std::isinf(drive.WriteErrorRate)) {
    observed.Problems.push_back("a failed measurement gave the rate " +
                                std::to_string(drive.WriteErrorRate));
  }
  CheckRate(observed, drive.WriteErrorRate, drive.MediumGeneration, 77);
  // Only a measured rate may pass the limit.
  if (world.media.WriteRateWithinLimit() != (observed.Passed[0] == true)) {
    observed.Problems.push_back("the rate's verdict disagrees with the measurement");
  }
  return observed;
}

// The connection test's page: what the technician is shown besides the step
// rows.
class ConnectionPage final : public veltr::TestPageDisplay {
 public:
  void RedrawNow() override {}
  void ShowBusy(bool) override {}
  void SetButtonText(int) override {}
  void ShowRunControls(bool) override {}
  void SetCloseEnabled(bool) override {}
  void RefreshNavigation() override {}
  void ShowTroubleshooting() override { ++troubleshooting; }
  veltr::ProgressSink& Progress() override { return progress; }

  int troubleshooting = 0;
  veltr::ProgressCounter progress;
};

// The connection test's calls: its opening self test, the identity, the two
// buffer exercises, the closing self test, and the verdict the page shows (no
// commands of its own). The test does not look at its self tests' results.
constexpr size_t kConnectionVerdictCall = 5;

Observed ObserveConnectionTest(Rig& rig) {
  veltr_test::InTemporaryFolder folder;
  ProcedureWorld world(rig);
  EXPECT_TRUE(rig.discovery.log.StartLogAt("templog.txt"));
  ConnectionPage page;
  veltr::ConnectionTest test(world.services, page);
  test.OnStartStop();
  const std::string log = FileText("templog.txt");

  const auto row = [&](size_t index) -> std::optional<bool> {
    const veltr::StepRow& step = test.Steps.Rows[index];
    if (step.Passed == step.Failed) return std::nullopt;  // not reached
    return step.Passed;
  };
  Observed observed;
  observed.Passed = {std::nullopt,
                     row(veltr::kIdentityRow),
                     row(veltr::kBufferWriteRow),
                     row(veltr::kBufferReadRow),
                     std::nullopt,
                     row(veltr::kConnectionVerdictRow)};
  const bool passed = test.ResultCode == veltr::kTestPassed;
  if (test.ResultCode != veltr::kTestPassed && test.ResultCode != veltr::kTestFailed) {
    observed.Problems.push_back("result code " + std::to_string(test.ResultCode));
  }
  if (observed.Passed[kConnectionVerdictCall] != passed) {
    observed.Problems.push_back("the verdict row disagrees with the result");
  }
  const bool passLine = log.find(veltr::kConnectionPassedLine) != std::string::npos;
  const bool failLine = log.find(veltr::kConnectionInquiryFailedLine) != std::string::npos ||
                        log.find(veltr::kConnectionBufferFailedLine) != std::string::npos;
  if (passLine != passed || failLine == passed) observed.Problems.push_back("test log: " + log);
  // A failure shows the bus's causes, but for the drive's own HARDWARE ERROR,
  // which the verdict puts down to the drive.
  const bool hardware = log.find("Sense: HARDWARE ERROR") != std::string::npos;
  const int dialogs = passed || hardware ? 0 : 1;
  if (page.troubleshooting != dialogs) {
    observed.Problems.push_back("troubleshooting shown " + std::to_string(page.troubleshooting) +
                                " times");
  }
  const int detail = test.Steps.Rows[veltr::kConnectionVerdictRow].StatusText;
  if (!passed && detail != (hardware ? veltr::res::IDS_CONNECT_FAILED_HARDWARE
                                     : veltr::res::IDS_CONNECT_FAILED_DETAIL)) {
    observed.Problems.push_back("verdict detail " + std::to_string(detail));
  }
  if (rig.discovery.run.TestInProgress != veltr::kNothingRunning) {
    observed.Problems.push_back("the test is still in progress");
  }
  return observed;
}

// The tape tests' answers: OK to the question before a write, so that a
// good run goes on to write; Cancel to every other question, so that a run a
// fault sends to the cleaning cartridge or a new tape ends there.
class TapeTestPrompts final : public veltr::UserPrompts {
 public:
  explicit TapeTestPrompts(std::string beforeWrite) : beforeWrite_(std::move(beforeWrite)) {}
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    ++shown;
    return text == beforeWrite_ ? veltr::IDOK : veltr::IDCANCEL;
  }

  int shown = 0;

 private:
  std::string beforeWrite_;
};

// What a tape test logs for each of its results.
struct TapeTestLines {
  const char* Passed;  // the start of the line of a read that passed
  const char* Failed;
  const char* Aborted;
  const char* Complete;
  // The read pass takes a READ that fails with a sense key of HARDWARE ERROR
  // or above for the end of the tape's data. The read/write test, which
  // reads back what it wrote, fails such a run with its own result code
  // (kTestNotEnoughData); the read check test asks for a tape with more data.
  bool TapeEndFails = false;
};

// A step row of a tape test's first attempt, and the call whose outcome it
// shows.
struct RowOfCall {
  size_t Row;
  size_t Call;
};

// A tape test on the loaded data tape: the first attempt's step rows and
// the verdict row (the last call), and what agrees with the verdict --
// ResultCode, the test log, the end of the run. A row the run never
// reached is not looked at.
template <typename Test>
Observed ObserveTapeTest(Rig& rig, size_t calls, std::initializer_list<RowOfCall> steps,
                         size_t verdictRow, const TapeTestLines& lines) {
  veltr_test::InTemporaryFolder folder;
  TapeTestPrompts prompts(rig.discovery.strings.String(veltr::res::IDS_PROMPT_BEFORE_WRITE));
  ProcedureWorld world(rig, prompts);
  EXPECT_TRUE(rig.discovery.log.StartLogAt("templog.txt"));
  ConnectionPage page;
  Test test(world.services, page);
  test.OnStartStop();
  const std::string log = FileText("templog.txt");

  Observed observed;
  observed.Passed.assign(calls, std::nullopt);
  for (const RowOfCall& step : steps) {
    const veltr::StepRow& row = test.Steps.Rows[step.Row];
    if (row.Passed != row.Failed) observed.Passed[step.Call] = row.Passed;
  }
  const veltr::StepRow& verdict = test.Steps.Rows[verdictRow];
  if (verdict.Passed == verdict.Failed) {
    observed.Problems.push_back("no verdict shown");
  } else {
    observed.Passed.back() = verdict.Passed;
  }
  const int32_t result = test.ResultCode;
  const bool tapeEnded = lines.TapeEndFails && result == veltr::kTestNotEnoughData;
  if (result != veltr::kTestPassed && result != veltr::kTestFailed &&
      result != veltr::kTestAborted && !tapeEnded) {
    observed.Problems.push_back("result code " + std::to_string(result));
  }
  if (verdict.Passed != (result == veltr::kTestPassed)) {
    observed.Problems.push_back("the verdict row disagrees with result code " +
                                std::to_string(result));
  }
  // A read that passed logs its line; the verdict logs a line of its own for
  // a failed or aborted run, and every run ends with the closing line.
  const auto logged = [&log](const char* text) { return log.find(text) != std::string::npos; };
  const auto line = [&log](const char* text) {
    return log.find("\n" + std::string(text) + "\n") != std::string::npos;
  };
  const bool failedLine = line(lines.Failed);
  const bool abortedLine = line(lines.Aborted);
  bool agrees = false;
  if (result == veltr::kTestPassed) {
    agrees = logged(lines.Passed) && !failedLine && !abortedLine;
  } else if (result == veltr::kTestAborted) {
    agrees = abortedLine && !failedLine;
  } else {
    agrees = failedLine && !abortedLine;
  }
  if (!agrees || !line(lines.Complete)) observed.Problems.push_back("test log: " + log);
  if (rig.discovery.run.TestInProgress != veltr::kNothingRunning || test.Running) {
    observed.Problems.push_back("the test is still in progress");
  }
  if (prompts.shown > 8) {
    observed.Problems.push_back(std::to_string(prompts.shown) + " questions asked");
  }
  return observed;
}

// A tape test's verdict: a pass only when every call that decides passed.
void TapeVerdict(std::vector<bool>& passed) {
  passed.back() = std::all_of(passed.begin(), passed.end() - 1, [](bool p) { return p; });
}

// The calls whose outcome a tape test's step rows show (TapeTestCalls): the
// read/write test's row 0 its self test, then the first tape's load and
// write, row 1 the read; the read check test's row 0 its self test, then the
// tape's load and read.
constexpr size_t kReadWriteSelfTestCall = 1;
constexpr size_t kReadWriteWriteCall = 3;
constexpr size_t kReadWriteReadCall = 4;
constexpr size_t kReadCheckSelfTestCall = 0;
constexpr size_t kReadCheckReadCall = 2;

// A tape test's verdict, and its step rows from the call |selfTest| on: a
// row passes only when the run got to it through passed calls.
std::function<void(std::vector<bool>&)> TapeShown(size_t selfTest) {
  return [selfTest](std::vector<bool>& passed) {
    TapeVerdict(passed);
    for (size_t c = selfTest + 1; c + 1 < passed.size(); ++c)
      passed[c] = passed[c] && passed[c - 1];
  };
}

// The download completes when every piece was taken and the drive came back.
void DownloadVerdict(std::vector<bool>& passed) {
  passed[1] = passed[0] && passed[1];
}

// The connection verdict: every step passed.
void ConnectionVerdict(std::vector<bool>& passed) {
  passed[kConnectionVerdictCall] = passed[1] && passed[2] && passed[3];
}

// The firmware download's page.
class DownloadPage final : public veltr::DownloadDisplay {
 public:
  void ClearStatus() override { rows.clear(); }
  void SetStatusRow(int row, const std::string& text) override { rows[row] = text; }
  void SetBusy(bool value) override { busy = value; }
  void ShowFields() override {}
  void Redraw() override {}
  void RefreshFrame() override {}

  std::map<int, std::string> rows;
  bool busy = false;
};

// Firmware for the drive in three pieces, with its list, in the current
// folder; returns the list's path.
std::string WriteFirmware() {
  const sim::XrModel& model = *sim::FindXrModel("DDS4");
  const auto pieces = sim::BuildFirmwareImage(
      {std::string(model.ProductCode), model.Generation, "1.20", 3000, 3, 1});
  std::ofstream list("DDS4.xr", std::ios::binary);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string name = "DDS4-" + std::to_string(i + 1) + ".bin";
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pieces[i].data()),
               static_cast<std::streamsize>(pieces[i].size()));
    list << name << "\r\n";
  }
  return "DDS4.xr";
}

struct DownloadWorld {
  explicit DownloadWorld(Rig& rig)
      : download({rig.transport(), rig.commands(), rig.discovery.drive, rig.discovery.run,
                  rig.clock(), rig.discovery.pump, rig.prompts(), rig.discovery.strings, progress,
                  page}) {}
  veltr::ProgressCounter progress;
  DownloadPage page;
  veltr::FirmwareDownload download;
};

// The download: the pieces (the drive restarts after the last), the wait for
// the restarted drive, and the closing self test (not looked at). The
// technician sees the outcome of the whole (shown as the wait's call): the
// status row and, after a failure, one message box.
Observed ObserveDownload(Rig& rig) {
  veltr_test::InTemporaryFolder folder;
  const std::string list = WriteFirmware();
  DownloadWorld world(rig);
  const veltr::DownloadOutcome outcome = world.download.DownloadFirmware(list);
  const bool completed = outcome == veltr::DownloadOutcome::kCompleted;
  Observed observed;
  observed.Passed = {std::nullopt, completed, std::nullopt, std::nullopt};
  if (completed && world.download.PiecesSent() != 3) {
    observed.Problems.push_back("completed after " + std::to_string(world.download.PiecesSent()) +
                                " pieces");
  }
  if (outcome == veltr::DownloadOutcome::kCancelled) observed.Problems.push_back("cancelled");
  const std::string imageRow = world.page.rows[veltr::kStatusImageRow];
  const std::string complete = rig.discovery.strings.String(veltr::res::IDS_DNLD_COMPLETE);
  if (imageRow.starts_with(complete) != completed) {
    observed.Problems.push_back("status row " + imageRow);
  }
  // The confirmation, and a failure's message.
  const size_t boxes = rig.prompts().shown.size();
  if (boxes != (completed ? 1U : 2U)) {
    observed.Problems.push_back(std::to_string(boxes) + " message boxes");
  }
  if (rig.discovery.run.TestInProgress != veltr::kNothingRunning || world.page.busy) {
    observed.Problems.push_back("the download did not end");
  }
  return observed;
}

Observed ObserveWaitForDriveReady(Rig& rig) {
  DownloadWorld world(rig);
  return One(world.download.WaitForDriveReady() == veltr::Readiness::kReady);
}

// The drive log, with every section and the extended logs: the blocks read
// from the drive, in file order, as calls.
constexpr veltr::TapeLogBlock kDriveLogBlocks[] = {
    veltr::TapeLogBlock::kControllerData,   veltr::TapeLogBlock::kVendorBuffer,
    veltr::TapeLogBlock::kTapeLogPage,      veltr::TapeLogBlock::kEventTracePage,
    veltr::TapeLogBlock::kErrorHistoryPage, veltr::TapeLogBlock::kMechanismPage,
    veltr::TapeLogBlock::kFirmwarePage,     veltr::TapeLogBlock::kTapeAlertPage,
};

veltr::TapeLogParse SaveDriveLog(Rig& rig, Observed* observed,
                                 veltr::DriveLogResult* result = nullptr) {
  veltr_test::InTemporaryFolder folder;
  veltr::DriveRecord& drive = rig.discovery.drive;
  std::fill(std::begin(drive.LogSections), std::end(drive.LogSections), uint8_t{1});
  // The controller data from buffer 3: one command rather than a read of
  // each word of the controller's memory.
  drive.CountersByDiagnostic = 0;
  drive.CountersByBuffer = 1;
  std::ofstream("templog.txt") << "Ambrovix Version 1.0 Starting Test\n";
  const veltr::DriveLogOutcome outcome = veltr::RetrieveDriveLog(
      {rig.commands(), rig.transport(), drive}, "templog.txt", "tapelog.bin", true);
  // Written through, whether or not the drive answered.
  if (observed != nullptr && outcome.Result != veltr::DriveLogResult::kWritten &&
      outcome.Result != veltr::DriveLogResult::kDriveGaveNothing) {
    observed->Problems.push_back("result " + std::to_string(static_cast<int>(outcome.Result)));
  }
  if (result != nullptr) *result = outcome.Result;
  const std::string file = FileText("tapelog.bin");
  return veltr::ParseTapeLog(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

// A page passes when the file holds the drive's answer and fails when it
// holds none, so that the file never shows a failed read as the drive's data.
// The controller data is read whatever its command answers: the block is
// there, of its length, in every case.
Observed ObserveDriveLog(Rig& rig) {
  static const veltr::TapeLogParse good = [] {
    Rig clean(std::nullopt);
    return SaveDriveLog(clean, nullptr);
  }();
  Observed observed;
  veltr::DriveLogResult result = veltr::DriveLogResult::kWritten;
  const veltr::TapeLogParse parse = SaveDriveLog(rig, &observed, &result);
  bool anyPage = false;
  if (parse.Problem.has_value()) observed.Problems.push_back(parse.Problem->Message);
  for (const veltr::TapeLogBlock block : kDriveLogBlocks) {
    const veltr::TapeLogBlockData* shown = veltr::FindBlock(parse.Contents, block);
    const veltr::TapeLogBlockData* read = veltr::FindBlock(good.Contents, block);
    if (shown == nullptr || read == nullptr) {
      observed.Problems.push_back("block " + std::to_string(static_cast<int>(block)) + " missing");
      observed.Passed.emplace_back(std::nullopt);
      continue;
    }
    if (block == veltr::TapeLogBlock::kControllerData) {
      observed.Passed.emplace_back(std::nullopt);
      if (shown->Data.size() != read->Data.size()) observed.Problems.push_back("controller data");
      continue;
    }
    // A page whose read failed is stored empty. A block of fixed length holds
    // what the drive sent, whatever its command ended with, and zeros for the
    // rest: never bytes the drive did not send for it.
    if (veltr::TapeLogBlockOf(block).Sizing == veltr::BlockSizing::kFixed) {
      observed.Passed.emplace_back(std::nullopt);
      const bool zeros =
          std::all_of(shown->Data.begin(), shown->Data.end(), [](uint8_t b) { return b == 0; });
      if (!zeros && shown->Data != read->Data) {
        observed.Differs.push_back("block " + std::to_string(static_cast<int>(block)) +
                                   " differs from the drive's");
      }
      continue;
    }
    observed.Passed.emplace_back(!shown->Data.empty());
    anyPage = anyPage || !shown->Data.empty();
    if (!shown->Data.empty() && shown->Data != read->Data) {
      observed.Differs.push_back("block " + std::to_string(static_cast<int>(block)) +
                                 " differs from the drive's");
    }
  }
  observed.Passed.emplace_back(std::nullopt);  // the closing self test
  // The user is told the drive gave nothing only when no page holds an
  // answer (the fixed blocks may hold a part of one).
  if (result == veltr::DriveLogResult::kDriveGaveNothing && anyPage) {
    observed.Problems.push_back("the drive gave nothing, but a page holds its answer");
  }
  return observed;
}

// ---- The table ----

std::vector<Row> MakeRows() {
  using R = Rig&;
  const auto strict = veltr::BlockLengthCheck::kStrict;
  const auto shorter = veltr::BlockLengthCheck::kAcceptShorter;
  std::vector<Row> rows = {
      // Tape motion and data: each returns CommandStatus.
      {"TestUnitReady",
       {{{op::kTestUnitReady, OnFailure::kDecides, OnShort::kNoData}}},
       [](R rig) { return Status(rig.commands().TestUnitReady()); }},
      {"Rewind",
       {{{op::kRewind, OnFailure::kDecides, OnShort::kNoData}}},
       [](R rig) { return Status(rig.commands().Rewind()); }},
      {"LocateToStart",
       {{{op::kLocate, OnFailure::kDecides, OnShort::kNoData}}},
       [](R rig) { return Status(rig.commands().LocateToStart()); }},
      {"WriteFilemarks",
       {{{op::kWriteFilemarks, OnFailure::kDecides, OnShort::kNoData}}},
       [](R rig) { return Status(rig.commands().WriteFilemarks()); }},
      // Half a block sent ends in ABORTED COMMAND, nothing written. (Its short
      // transfer case found the emulated drive writing the whole block from
      // half of it and reporting GOOD.)
      {"WriteData",
       {{{op::kWrite6, OnFailure::kDecides, OnShort::kFails}}},
       [](R rig) { return Status(rig.commands().WriteData(4096)); }},
      {"ReadDataStrict",
       {{{op::kRead6, OnFailure::kDecides, OnShort::kTaken}}},
       [strict](R rig) { return Status(rig.commands().ReadData(32768, strict)); }},
      // A block longer than asked for: CHECK CONDITION with ILI, accepted.
      {"ReadDataAcceptingALongerBlock",
       {{{op::kRead6, OnFailure::kDecides, OnShort::kTaken}}},
       [shorter](R rig) {
         const veltr::CommandOutcome read = rig.commands().ReadData(512, shorter);
         Observed observed = Status(read);
         if (observed.ResultWord == 0 && read.Residue != 512 - 32768) {
           observed.Problems.push_back("residue " + std::to_string(read.Residue));
         }
         return observed;
       }},
      {"ModeSense",
       {{{op::kModeSense6, OnFailure::kDecides, OnShort::kTaken}}},
       [](R rig) {
         const int result = rig.commands().ModeSense(veltr::ModePageControl::kCurrent, 0x0F).Result;
         Observed observed = One(result == 1);
         observed.ResultWord = rig.transport().CommandStatus;
         return observed;
       }},
      {"ModeSensePage0",
       {{{op::kModeSense6, OnFailure::kDecides, OnShort::kTaken}}},
       [](R rig) {
         rig.commands().ModeSensePage0();
         return Status(rig.transport().CommandStatus);
       }},
      // The compression page (28 bytes) lies in the first half of the mode
      // data; half of it selected is a parameter list length error.
      {"SetDataCompression",
       {{{op::kModeSense6, OnFailure::kDecides, OnShort::kTaken},
         {op::kModeSelect6, OnFailure::kDecides, OnShort::kFails}}},
       [](R rig) {
         rig.commands().SetDataCompression(false);
         return Status(rig.transport().CommandStatus);
       }},
      {"UnloadTape",
       {{kTur,
         {op::kLoadUnload, OnFailure::kIgnored, OnShort::kNoData},
         {op::kLoadUnload, OnFailure::kDecides, OnShort::kNoData}}},
       [](R rig) {
         const int32_t word = rig.commands().UnloadTape().Status;
         Observed observed = One(rig.emulated->Slot() != sim::XrDdsDrive::SlotState::kReady);
         if (rig.clock().TickCount() > 61'000) observed.Problems.push_back("waited too long");
         if (word == 0 && rig.emulated->Slot() == sim::XrDdsDrive::SlotState::kReady) {
           observed.Problems.push_back("passed with the tape in");
         }
         return observed;
       },
       UnloadExpected},
      // Diagnostics.
      {"RunSelfTest",
       {kSelfTestCall},
       [](R rig) { return One(rig.commands().RunSelfTest() == veltr::kRoutinePassed); }},
      {"WriteBufferExercise",
       {Joined({{kSelfTestCommand},
                Repeated({op::kWriteBuffer, OnFailure::kDecides, OnShort::kFails}, 25)})},
       [](R rig) { return Exercise(&TapeCommands::WriteBufferExercise, rig); }},
      {"ReadBufferExercise",
       {Joined({Repeated({op::kReadBuffer, OnFailure::kDecides, OnShort::kTaken}, 25),
                {kSelfTestCommand}})},
       [](R rig) { return Exercise(&TapeCommands::ReadBufferExercise, rig); }},
      {"ReadErrorCounters",
       {{kLogSense}},
       [](R rig) {
         return Status(rig.commands().ReadErrorCounters(veltr::ErrorCounterPass::kAfterWrite));
       }},
      {"ReadLogParameter13",
       {{kLogSense}},
       [](R rig) {
         uint32_t value = 0xDEAD;
         const int result = rig.commands().ReadLogParameter13(value);
         Observed observed = One(result == veltr::kRoutinePassed);
         if (result != veltr::kRoutinePassed && value != 0xDEAD) {
           observed.Problems.push_back("value set without the parameter");
         }
         return observed;
       }},
      // The words are read whatever the commands answer: no result.
      {"ReadDriveWords",
       {{{op::kSendDiagnostic, OnFailure::kIgnored, OnShort::kFails},
         {op::kReceiveDiagnosticResults, OnFailure::kIgnored, OnShort::kTaken},
         {op::kSendDiagnostic, OnFailure::kIgnored, OnShort::kFails},
         {op::kReceiveDiagnosticResults, OnFailure::kIgnored, OnShort::kTaken}}},
       [](R rig) {
         rig.commands().ReadDriveWords(0xF780, 0xF782);
         return One(true);
       }},
      // Support readers.
      {"ReadBuffer3",
       {{kReadBuffer}},
       [](R rig) {
         rig.commands().ReadBuffer3();
         return Status(rig.transport().CommandStatus);
       }},
      {"ReadVendorBuffer",
       {{kReadBuffer}},
       [](R rig) { return SupportReader(&TapeCommands::ReadVendorBuffer, rig, false); }},
      {"ReadTapeAlertLog",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadTapeAlertLog, rig, false); }},
      {"ReadLogPage33",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadLogPage33, rig, true); }},
      {"ReadLogPage32",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadLogPage32, rig, true); }},
      {"ReadLogPage3B",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadLogPage3B, rig, true); }},
      {"ReadLogPage3C",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadLogPage3C, rig, true); }},
      {"ReadLogPage3A",
       {{kLogSense}},
       [](R rig) { return SupportReader(&TapeCommands::ReadLogPage3A, rig, false); }},
      {"ReadCumulativeLogPage",
       {{{op::kLogSense, OnFailure::kDecides, OnShort::kTaken}}},
       [](R rig) { return Status(rig.commands().ReadCumulativeLogPage(0x02)); }},
      {"ReadUnitSerialPage",
       {{{op::kInquiry, OnFailure::kDecides, OnShort::kTaken}}},
       [](R rig) { return Status(rig.commands().ReadUnitSerialPage()); }},
      {"EmptyLogSection",
       {{}},
       [](R rig) { return SupportReader(&TapeCommands::EmptyLogSection, rig, false); }},
      // Firmware: half a piece fails its check.
      {"DownloadMicrocode",
       {{{op::kWriteBuffer, OnFailure::kDecides, OnShort::kFails}}},
       [](R rig) { return Status(rig.commands().DownloadMicrocode(LoadFirmwarePiece(rig))); }},
      // Given address.
      {"ReadIdentity",
       {kIdentityCall},
       [](R rig) {
         veltr::TapeCommands& commands = rig.commands();
         std::strcpy(commands.InquiryVendor.data(), "before");
         const int result = commands.ReadIdentity(kDrive);
         Observed observed = One(result == veltr::kIdentityRead);
         const std::string vendor = commands.InquiryVendor.data();
         if (result == veltr::kIdentityUnknown && vendor != "before") {
           observed.Problems.push_back("a failed read changed the identity");
         }
         if (result == veltr::kIdentityRead && vendor != "XR      ") {
           observed.Problems.push_back("vendor '" + vendor + "'");
         }
         return observed;
       }},
      {"QueryDeviceType",
       {kIdentityCall},
       [](R rig) {
         int type = 99;
         const int result = rig.transport().QueryDeviceType(0, kDrive.Target, 0, &type);
         Observed observed = One(result == 1);
         if (type != (result == 1 ? 1 : -1)) {
           observed.Problems.push_back("type " + std::to_string(type));
         }
         return observed;
       }},
      {"ReadProductCode",
       {kProductCodeCall},
       [](R rig) {
         std::string text = "before";
         const bool read = rig.commands().ReadProductCode(kDrive, text);
         Observed observed = One(read);
         if (read != (text == sim::FindXrModel("DDS4")->ProductCode)) {
           observed.Problems.push_back("text '" + text + "'");
         }
         return observed;
       }},
      {"ReadServoRevision",
       {kServoCall},
       [](R rig) {
         std::string text = "before";
         const bool read = rig.commands().ReadServoRevision(kDrive, text);
         Observed observed = One(read);
         if (!read && !text.empty()) observed.Problems.push_back("text '" + text + "'");
         if (read && text != sim::FindXrModel("DDS4")->ServoRevision) {
           observed.Differs.push_back("servo revision '" + text + "'");
         }
         return observed;
       }},
      // A short answer is taken: the serial number is cut short.
      {"ReadSerialNumber",
       {kSerialCall},
       [](R rig) {
         std::string serial = "before";
         const bool read = rig.commands().ReadSerialNumber(kDrive, serial);
         Observed observed = One(read);
         if (!read && serial != "before") observed.Problems.push_back("serial set");
         if (read && serial != "xxx" + std::string(sim::FindXrModel("DDS4")->Serial)) {
           observed.Differs.push_back("serial '" + serial + "'");
         }
         return observed;
       }},
      {"ReadDiagnosticByte",
       {kDiagnosticByteCall},
       [](R rig) {
         uint8_t byte = 0xEE;
         const bool read = rig.commands().ReadDiagnosticByte(kDrive, byte);
         Observed observed = One(read);
         if (!read && byte != 0xEE) observed.Problems.push_back("byte set");
         return observed;
       }},
      {"ReadDriveCounterOfThreeBytes",
       {kThreeByteCounterCall},
       [](R rig) { return DriveCounter(rig, veltr::CounterWidth::kThreeBytes, 0xF780); }},
      {"ReadDriveCounterOfTwoBytes",
       {kTwoByteCounterCall},
       [](R rig) { return DriveCounter(rig, veltr::CounterWidth::kTwoBytes, 0xF79B); }},
      // The bus scan: the drive is listed once it answers the probe, and
      // supported once its identity and product code are read too.
      {"ScanBuses",
       {{{op::kInquiry, OnFailure::kDecides, OnShort::kTaken}}, {kInquiry, kProductCodeInquiry}},
       [](R rig) { return ObserveScan(rig); },
       nullptr,
       [](std::vector<bool>& passed) { passed[1] = passed[1] && passed[0]; }},
      // The drive capture: each call a step whose value the identity pages
      // show, or its substitute.
      {"CaptureDriveWithCountersFromMemory", CaptureCalls(CounterSource::kDiagnostic),
       [](R rig) { return ObserveCapture(rig, CounterSource::kDiagnostic); }, nullptr,
       UntrustedCounters},
      {"CaptureDriveWithCountersFromBuffer3", CaptureCalls(CounterSource::kBuffer),
       [](R rig) { return ObserveCapture(rig, CounterSource::kBuffer); }},
      // The test media operations: Done, or the failure the test reports.
      {"WaitForMedia",
       {{kAwaitedTur}},
       [](R rig) {
         ProcedureWorld world(rig);
         return MediaOutcome(world.media.WaitForMedia(veltr::MediaExpectation::ExpectReady),
                             {veltr::MediaResult::DriveError});
       }},
      {"WritePass", {WritePassCall()}, [](R rig) { return ObservePass(rig, true); }},
      {"ReadPass", {ReadPassCall()}, [](R rig) { return ObservePass(rig, false); }},
      {"MeasureErrorRate", {kErrorRateCommands}, [](R rig) { return ObserveErrorRate(rig); }},
      // The connection test: the step rows and the verdict row, the test
      // log's lines and the troubleshooting dialog.
      {"ConnectionTest",
       {kSelfTestCall,
        kIdentityCall,
        Joined({{kSelfTestCommand},
                Repeated({op::kWriteBuffer, OnFailure::kDecides, OnShort::kFails}, 25)}),
        Joined({Repeated({op::kReadBuffer, OnFailure::kDecides, OnShort::kTaken}, 25),
                {kSelfTestCommand}}),
        kSelfTestCall,
        {}},
       [](R rig) { return ObserveConnectionTest(rig); },
       nullptr,
       ConnectionVerdict},
      // The tape tests on the loaded data tape, every question but the one
      // before a write answered Cancel: the first attempt's step rows, the
      // verdict row, ResultCode and the test log.
      {"ReadWriteTest", ReadWriteTestCalls(),
       [](R rig) {
         return ObserveTapeTest<veltr::ReadWriteTest>(
             rig, ReadWriteTestCalls().size(), {{0, kReadWriteWriteCall}, {1, kReadWriteReadCall}},
             veltr::kReadWriteVerdictRow,
             {"Read Write test passed - ", "Read Write test failed",
              "Read Write test aborted by user", "Read Write test complete", true});
       },
       nullptr, TapeShown(kReadWriteSelfTestCall)},
      {"ReadCheckTest", ReadCheckTestCalls(),
       [](R rig) {
         return ObserveTapeTest<veltr::ReadCheckTest>(
             rig, ReadCheckTestCalls().size(), {{0, kReadCheckReadCall}},
             veltr::kReadCheckVerdictRow,
             {"Read Check test passed ", "Read Check test failed",
              "Read Check test aborted by user", "Read Check test complete"});
       },
       nullptr, TapeShown(kReadCheckSelfTestCall)},
      // The firmware download and its wait for the restarted drive.
      // The revision read after it is shown, not judged, when it cannot be
      // read.
      {"DownloadFirmware",
       {Repeated({op::kWriteBuffer, OnFailure::kDecides, OnShort::kFails}, 3),
        Readiness(3),  // the drive restarts for two attempts
        {{op::kInquiry, OnFailure::kIgnored, OnShort::kTaken}},
        kSelfTestCall},
       [](R rig) { return ObserveDownload(rig); },
       nullptr,
       DownloadVerdict},
      {"WaitForDriveReady", {Readiness(1)}, [](R rig) { return ObserveWaitForDriveReady(rig); }},
      // The drive log: what a block holds of a failed read.
      {"RetrieveDriveLog",
       {{{op::kReadBuffer, OnFailure::kIgnored, OnShort::kTaken}},
        {kReadBuffer},
        {kLogSense},
        {kLogSense},
        {kLogSense},
        {kLogSense},
        {kLogSense},
        {kLogSense},
        kSelfTestCall},
       [](R rig) { return ObserveDriveLog(rig); }},
  };
  return rows;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = MakeRows();
  return rows;
}

std::vector<uint8_t> OpcodesOf(const std::vector<Call>& calls) {
  std::vector<uint8_t> opcodes;
  for (const Call& call : calls) {
    for (const Command& command : call)
      opcodes.push_back(command.Opcode);
  }
  return opcodes;
}

std::string CaseName(const Fault& fault, size_t at) {
  return fault.Name + " at command " + std::to_string(at);
}

// Checks |observed| against what |row| documents: per call whether it
// passes, and the result word of a failure's cause.
void CheckOutcome(const Row& row, const Observed& observed, const std::vector<bool>& passes,
                  const std::vector<int32_t>& words, bool shortTransfer) {
  for (const std::string& problem : observed.Problems)
    ADD_FAILURE() << problem;
  if (!shortTransfer) {
    for (const std::string& difference : observed.Differs)
      ADD_FAILURE() << difference;
  }
  ASSERT_EQ(observed.Passed.size(), passes.size());
  for (size_t c = 0; c < passes.size(); ++c) {
    if (!observed.Passed[c].has_value()) continue;
    EXPECT_EQ(*observed.Passed[c], passes[c]) << "call " << c << " of " << row.Name;
  }
  if (observed.ResultWord.has_value() && words.size() == 1) {
    EXPECT_EQ(*observed.ResultWord, words[0]) << "result word";
  }
}

class FaultMatrix : public testing::TestWithParam<size_t> {
 protected:
  const Row& row() const { return Rows()[GetParam()]; }
};

// On a good drive the procedure passes and sends exactly its commands.
TEST_P(FaultMatrix, GoodDrive) {
  Rig rig(std::nullopt);
  const Observed observed = row().Run(rig);
  EXPECT_EQ(rig.opcodes, OpcodesOf(row().Calls));
  const std::vector<bool> passes(row().Calls.size(), true);
  CheckOutcome(row(), observed, passes, std::vector<int32_t>(passes.size(), 0), false);
}

TEST_P(FaultMatrix, EveryFaultAtEveryCommand) {
  const size_t commands = OpcodesOf(row().Calls).size();
  for (const Fault& fault : Faults()) {
    for (size_t at = 0; at < commands; ++at) {
      SCOPED_TRACE(CaseName(fault, at));
      sim::FaultConfig config = fault.Config;
      config.Device = sim::DeviceAddress{kDrive.Port, 0, kDrive.Target, kDrive.Lun};
      config.After = 1 + at;  // the power-on unit attention's test unit ready first
      config.Times = fault.Kind == FaultKind::kGoneAndBack ? 1 : sim::kFaultAlways;
      Rig rig(config);
      const Observed observed = row().Run(rig);

      std::vector<bool> passes;
      std::vector<int32_t> words;
      if (row().Override) {
        passes = row().Override(fault, at);
        words.assign(passes.size(), 0);
        for (size_t c = 0; c < passes.size(); ++c)
          words[c] = passes[c] ? 0 : fault.ResultWord;
      } else {
        const Expected expected = Expect(row().Calls, fault, at);
        for (const Cause cause : expected.Calls) {
          passes.push_back(cause == Cause::kNone);
          words.push_back(WordOf(cause, fault));
        }
      }
      if (row().Shown) row().Shown(passes);
      CheckOutcome(row(), observed, passes, words, fault.Kind == FaultKind::kShortTransfer);
      if (HasFailure()) return;  // one case tells enough
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, testing::Range<size_t>(0, Rows().size()),
                         [](const testing::TestParamInfo<size_t>& row) {
                           return Rows()[row.param].Name;
                         });

}  // namespace
