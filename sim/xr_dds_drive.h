// The emulated XR DDS tape drive (generations 1 to 4): a state machine over
// the drive's slot (empty, cartridge ejected in the mouth, loading, ready,
// cleaning), the tape in it, an emulated operator who inserts queued
// cartridges, the drive's counters, logs, buffers and firmware, and injected
// faults. Every delay runs on the injected clock. See docs/emulator.md.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"
#include "sim/sense.h"
#include "sim/tape_medium.h"
#include "sim/xr_dds_models.h"

namespace sim {

// The usage counters (1 to 15 in the drive's documentation, 0 to 14 here).
namespace usage_counter {
inline constexpr size_t kPowerOnMinutes = 0;
inline constexpr size_t kPowerCycles = 1;
inline constexpr size_t kTapeMotionMinutes = 2;
inline constexpr size_t kLoadsTapeType1 = 5;  // types 1..4 are counters 6..9
inline constexpr size_t kCleanings = 9;
inline constexpr size_t kLoads = 10;
inline constexpr size_t kLoadsTapeType5 = 14;
}  // namespace usage_counter

// Where the drive's memory holds each usage counter (counter 15 is not in
// memory) and where buffer 3 holds them; the width in memory.
struct UsageCounterPlace {
  uint16_t MemoryAddress;  // 0: not in memory
  uint8_t MemoryBytes;     // 2 or 3, big-endian
  uint16_t BufferOffset;   // in buffer 3, 3 bytes big-endian
};
inline constexpr std::array<UsageCounterPlace, kUsageCounterCount> kUsageCounterPlaces{{
    {0xF780, 3, 0xA1},
    {0xF783, 3, 0xA4},
    {0xF786, 3, 0xA7},
    {0xF789, 3, 0xB9},
    {0xF78C, 3, 0xBC},
    {0xF78F, 3, 0xBF},
    {0xF792, 3, 0xC5},
    {0xF795, 3, 0xCB},
    {0xF798, 3, 0xD1},
    {0xF79B, 2, 0xDD},
    {0xF79D, 2, 0xE3},
    {0xF79F, 2, 0xE0},
    {0xF7A1, 3, 0xE6},
    {0xF7A4, 2, 0xE9},
    {0, 0, 0xD7},
}};

// Sizes of the drive's buffers.
inline constexpr size_t kExerciseBufferSize = 0x20000;  // buffer 0 (data)
inline constexpr size_t kVendorBufferSize = 0x400;      // buffer 1 (vendor)
inline constexpr size_t kCounterBufferSize = 2048;      // buffer 3 (data, read-only)
inline constexpr uint16_t kVendorDataOffset = 0x290;    // 112 bytes of vendor data in buffer 1
inline constexpr size_t kVendorDataLength = 112;

// The error-rate units: the drive counts groups of data; LOG SENSE pages
// 34h/35h give groups processed since load, then corrected and retried
// errors counted per K units of a group (K = 128 on DDS-1/2 media, 192 on
// DDS-3/4).
inline constexpr uint64_t kGroupBytesDds12 = 128 * 1024;
inline constexpr uint64_t kGroupBytesDds34 = 384 * 1024;
inline constexpr double kUnitsPerGroupDds12 = 128.0;
inline constexpr double kUnitsPerGroupDds34 = 192.0;

// The drive's data buffer: with pacing on, a host may write this much ahead
// of the tape, and the drive reads this much ahead of the host.
inline constexpr uint64_t kPaceBufferBytes = 4 * 1024 * 1024;

// The error rates the drive shows (errors per unit).
inline constexpr double kBaseErrorRate = 2.0e-4;     // clean head, good tape
inline constexpr double kDirtyHeadErrorRate = 0.02;  // added at full dirt, with dirt squared
inline constexpr double kWornTapeErrorRate = 0.01;   // added to the retries of a worn tape
// Head dirt: 0 after cleaning, 1 when the head needs cleaning now; grows by
// 1 every kDirtBytes of tape read or written.
inline constexpr double kDirtBytes = 256.0 * 1024 * 1024 * 1024;
inline constexpr double kCleanNowDirt = 0.75;
inline constexpr double kCleanPeriodicDirt = 0.5;

class XrDdsDrive final : public ScsiDevice {
 public:
  enum class SlotState : uint8_t {
    kEmpty,     // no cartridge
    kEjected,   // a cartridge sits ejected in the mouth (not loaded)
    kLoading,   // a data cartridge is being loaded
    kReady,     // a data cartridge is loaded and ready
    kCleaning,  // a cleaning cartridge runs
  };

  // A drive as |config| describes it (kind xr-dds), on |clock|, which must
  // outlive it. A loaded cartridge is ready at once; a power-on unit
  // attention is pending.
  XrDdsDrive(const DeviceConfig& config, platform::Clock& clock);

  // Runs one command; see docs/emulator.md for what each command does.
  void Execute(const CommandRequest& request, CommandResult& result) override;
  // Returns the first 36 bytes of the standard INQUIRY data.
  std::array<uint8_t, 36> StandardInquiry() const override;
  // A drive that waits for a rescan after a firmware download
  // (FirmwareRestart::kAfterRescan) finishes its restart once it has one.
  void BusRescanned() override;

  // Returns the state of the slot as of the last command.
  [[nodiscard]] SlotState Slot() const { return slot_; }
  // Returns the name of the cartridge in the drive or its mouth; empty when
  // there is none.
  [[nodiscard]] std::string CartridgeName() const;
  // Returns the model the drive plays.
  [[nodiscard]] const XrModel& Model() const { return *model_; }
  // Returns the head dirt: 0 clean, 1 or more dirty.
  [[nodiscard]] double HeadDirt() const { return headDirt_; }
  // Returns the rate at which the drive moves data to and from the tape, in
  // bytes per second; 0 when it moves data at once.
  [[nodiscard]] uint64_t PaceBytesPerSecond() const { return paceBytesPerSecond_; }
  // Returns the tape in the drive or its mouth; null when there is none.
  [[nodiscard]] const TapeMedium* Medium() const {
    return cartridge_.has_value() ? &cartridge_->Medium : nullptr;
  }

 private:
  struct Cartridge {
    CartridgeConfig Config;
    TapeMedium Medium;
    uint64_t GroupsWritten = 0;  // over its life
    uint64_t GroupsRead = 0;
  };
  // Error counters of one direction since the cartridge was loaded.
  struct ErrorStats {
    uint64_t Bytes = 0;
    uint64_t Groups = 0;
    double Corrected = 0;
    double Retried = 0;
  };
  // Error counters of one direction since power-on (the standard write and
  // read error counter pages 02h and 03h), cleared by LOG SELECT only.
  struct ErrorTotals {
    uint64_t Bytes = 0;
    double Corrected = 0;
    double Retried = 0;
    uint64_t Uncorrected = 0;  // blocks the drive gave up on
  };
  struct ActiveFault {
    FaultConfig Config;
    uint64_t Seen = 0;
    uint64_t Hits = 0;
  };
  struct Download {
    uint8_t NextIndex = 0;
    uint8_t Count = 0;
    std::string Revision;
  };
  struct DriveEvent {
    uint32_t Minute = 0;
    uint8_t Code = 0;
    uint32_t Detail = 0;
  };
  enum class Direction : uint8_t { kWrite, kRead };
  // What a command needs of the medium before it runs.
  enum class MediumNeed : uint8_t { kNone, kReady, kReadable, kWritable };

  // One command on its way through the drive.
  struct Command {
    const CommandRequest& Request;
    CommandResult& Result;
    std::span<const uint8_t> Cdb;  // exactly the opcode's CDB length
    uint64_t Now = 0;
    uint64_t Started = 0;  // when the command arrived
  };
  using Handler = void (XrDdsDrive::*)(Command&);
  struct OpcodeEntry {
    Handler Run = nullptr;
    uint8_t CdbLength = 0;
    MediumNeed Need = MediumNeed::kNone;
    bool IgnoresUnitAttention = false;  // INQUIRY and REQUEST SENSE
    bool RunsWhileRestarting = false;
  };
  static const std::array<OpcodeEntry, 256>& OpcodeTable();

  // Time: brings every timed change up to |now|, in the order they fall due.
  void CatchUp(uint64_t now);
  void FinishSlotChange(uint64_t at);
  void FinishRestart(uint64_t at);
  void OperatorInserts(uint64_t at);
  void NoticeWaiting(uint64_t now);
  void BeginLoad(uint64_t at, bool announce);
  void Eject(uint64_t now);
  void AddMotion(uint64_t now);
  void RecordEvent(uint64_t now, uint8_t code, uint32_t detail);

  // Checks before a command runs; each returns false after failing it.
  // ApplyFaults sets |transfer| when a transfer fault hit the command.
  bool ApplyFaults(Command& c, std::optional<TransferFault>& transfer);
  // Runs the command past the fault checks: unit attentions, a restart, the
  // medium, then the command itself.
  void Run(Command& c, const OpcodeEntry& entry);
  bool ReportUnitAttention(Command& c);
  bool CheckMedium(Command& c, MediumNeed need);

  // Sense: every failure goes through Respond.
  void Respond(Command& c, const FixedSense& sense);
  void Fail(Command& c, SenseKey key, AdditionalSense code);
  void FailInCdb(Command& c, uint16_t byte, std::optional<uint8_t> bit = std::nullopt);
  void FailInParameters(Command& c, uint16_t byte, std::optional<uint8_t> bit = std::nullopt);
  void FailWithInformation(Command& c, SenseKey key, AdditionalSense code, int64_t information,
                           bool filemark, bool endOfMedium, bool incorrectLength);
  // Returns the parameter list a data-out command carries: |length| bytes,
  // or nullopt after failing with PARAMETER LIST LENGTH ERROR when the host
  // sent fewer.
  std::optional<std::span<const uint8_t>> ParameterList(Command& c, size_t length);

  // Commands (xr_dds_drive.cpp: the medium).
  void TestUnitReady(Command& c);
  void Rewind(Command& c);
  void RequestSense(Command& c);
  void ReadBlockLimits(Command& c);
  void Read(Command& c);
  void Write(Command& c);
  void WriteFilemarks(Command& c);
  void Space(Command& c);
  void LoadUnload(Command& c);
  void PreventAllowMediumRemoval(Command& c);
  void Locate(Command& c);
  void ReadPosition(Command& c);
  // Commands (xr_dds_pages.cpp: identity, mode and log pages).
  void Inquiry(Command& c);
  void ModeSense(Command& c);
  void ModeSelect(Command& c);
  void LogSense(Command& c);
  void LogSelect(Command& c);
  // Commands (xr_dds_service.cpp: buffers, firmware and diagnostics).
  void ReadBuffer(Command& c);
  void WriteBuffer(Command& c);
  void SendDiagnostic(Command& c);
  void ReceiveDiagnosticResults(Command& c);

  // Time a command takes. Each returns false when the request's time-out
  // ended the command first (the result then says so and nothing was done).
  // Sleeps until tick |due|.
  bool WaitUntil(Command& c, double due);
  // Paces a transfer of |bytes| to or from the tape (docs/emulator.md).
  bool PaceTransfer(Command& c, Direction direction, uint64_t bytes);
  // Waits until the tape has written what the buffer holds; the tape then
  // stops (before it moves elsewhere or the buffer's data is flushed).
  bool DrainBuffer(Command& c);

  // Helpers of the commands.
  bool CheckWritable(Command& c);
  void WarnAtEarlyWarning(Command& c);
  void Account(Direction direction, uint64_t bytes);
  void DownloadPiece(Command& c, std::span<const uint8_t> piece);
  [[nodiscard]] bool HasReadyTape() const { return slot_ == SlotState::kReady; }
  [[nodiscard]] bool MediumCompatible() const;
  [[nodiscard]] uint64_t EarlyWarning() const;
  [[nodiscard]] uint64_t GroupBytes() const;
  [[nodiscard]] double UnitsPerGroup() const;
  [[nodiscard]] uint8_t DensityCode() const;
  [[nodiscard]] std::string CurrentRevision() const;
  [[nodiscard]] std::array<uint32_t, kUsageCounterCount> LiveCounters(uint64_t now) const;
  [[nodiscard]] uint64_t TapeAlertFlags() const;
  [[nodiscard]] std::vector<uint8_t> StandardInquiryData() const;
  [[nodiscard]] std::vector<uint8_t> VendorBuffer(uint64_t now) const;
  [[nodiscard]] std::vector<uint8_t> CounterBuffer(uint64_t now) const;
  [[nodiscard]] uint8_t MemoryByte(uint16_t address, uint64_t now) const;
  // Returns buffer 0, zeros until written.
  std::vector<uint8_t>& ExerciseBuffer();

  platform::Clock& clock_;
  const XrModel* model_;
  // Identity.
  std::string vendor_;
  std::string product_;
  std::string revision_;
  std::string pendingRevision_;  // brought by a download, shown after the restart
  std::string productCode_;
  std::string servoRevision_;
  std::string serial_;
  uint8_t diagnosticByte_;
  // The slot, the cartridge in the drive or its mouth, and the operator.
  SlotState slot_ = SlotState::kEmpty;
  std::optional<Cartridge> cartridge_;
  uint64_t slotUntil_ = 0;  // when loading or cleaning ends
  bool announceLoad_ = false;
  bool preventRemoval_ = false;
  std::deque<Cartridge> queue_;
  std::vector<Cartridge> shelf_;  // ejected and taken away when not cycling
  uint64_t operatorDelay_;
  bool cycle_;
  std::optional<uint64_t> corruptBlock_;  // READ changes this object's data
  std::optional<uint64_t> operatorDue_;
  // A cleaning cartridge that did not clean, reported once to the next
  // command that needs a tape.
  std::optional<AdditionalSense> cleaningFailed_;
  // Firmware.
  std::optional<Download> download_;
  std::optional<uint64_t> restartUntil_;  // kNoRestartEnd: until a rescan, or for good
  uint64_t restartMilliseconds_;
  uint64_t cleanMilliseconds_;  // a cleaning cartridge's run
  uint64_t loadMilliseconds_;   // a data cartridge's load
  FirmwareRestart restartKind_;
  std::optional<uint64_t> restartAfterRescan_;  // where a rescan lets the restart end
  // Unit attentions waiting for the next command, oldest first.
  std::deque<AdditionalSense> unitAttentions_;
  // Mode parameters.
  bool compression_ = true;
  bool bufferedMode_ = true;
  // Wear, logs and counters.
  double headDirt_ = 0;
  ErrorStats writeStats_;
  ErrorStats readStats_;
  ErrorTotals writeTotals_;
  ErrorTotals readTotals_;
  uint64_t groupsWrittenSincePowerOn_ = 0;
  uint64_t groupsReadSincePowerOn_ = 0;
  uint64_t faultHits_ = 0;
  uint64_t unloads_ = 0;
  uint64_t latchedAlerts_ = 0;  // TapeAlert flags n at bit n-1, until read
  std::array<uint32_t, kUsageCounterCount> counters_;
  uint64_t powerOnTick_;
  uint64_t motionMilliseconds_ = 0;
  uint64_t readySince_ = 0;
  std::deque<DriveEvent> events_;
  // Buffers and diagnostics.
  std::vector<uint8_t> exerciseBuffer_;  // empty until first used
  std::vector<uint8_t> diagnosticPage_;  // the answer to the last SEND DIAGNOSTIC
  std::vector<ActiveFault> faults_;
  // A device-gone fault hit the last command: the drive comes back with a
  // unit attention at the next command that reaches it.
  bool gone_ = false;
  // Pacing: 0 bytes per second moves data at once. tapeDone_ is the tick at
  // which the tape has moved all data so far.
  uint64_t paceBytesPerSecond_ = 0;
  double tapeDone_ = 0;
};

}  // namespace sim
